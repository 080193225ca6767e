// A file that a run writes, which is replaced only by a complete result.
//
// A regular target (or one that does not exist yet) is written into a new
// temporary file beside it, in the same directory, which takes the target's
// place by a rename only when every write, the flush to the disk and the
// close have succeeded. Until then the target is untouched: a failure, or
// SIGINT, SIGTERM or SIGHUP during the run, removes the temporary file and
// leaves the target as it was, or absent.
//
//  * A new target gets the permissions that creating it would have given
//    (0666 less the umask); a replaced one keeps its permission bits, owner
//    and group.
//  * A symbolic link is followed: the file it points to is replaced, and the
//    link stays.
//  * A target with more than one hard link is replaced under this name only;
//    its other names keep the earlier content. Writing it in place would keep
//    the link, but a failed write would then spoil every name at once.
//  * A target that cannot be replaced is refused, as one that cannot be
//    created: an existing target that is not writable, any target in a
//    directory that allows no new file (even when the target itself is
//    writable), and a target whose owner and group the new file cannot be
//    given (the group's permissions would then apply to another group). Such
//    a file could only be written in place, and a failure would spoil it.
//  * A target that is not a regular file (/dev/null, a terminal, a FIFO, a
//    device) cannot be replaced: it is opened and written in place, as any
//    program writes it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

class target_file {
public:
    target_file() = default;
    target_file(const target_file&) = delete;
    target_file& operator=(const target_file&) = delete;
    // Without a completed commit: removes the temporary file.
    ~target_file();

    // Prepares to write `name`: makes the temporary file, or opens a
    // non-regular target. False when the target cannot be written.
    bool open(const char* name);
    // Writes all of `data`. False when a write fails.
    bool write(std::span<const uint8_t> data);
    // Flushes and closes the file and puts it in the target's place. False
    // when any of that fails; the target is then as it was.
    bool commit();

private:
    void discard();

    int fd_ = -1;
    int slot_ = -1;      // the temporary file's entry in the list of files to remove
    std::string temp_;   // the temporary file; empty when written in place
    std::string final_;  // the file that the temporary file replaces
    unsigned mode_ = 0;  // the permission bits it gets
    bool written_ = true;
};
