// Child processes and interruption for kelvoro-compare.
//
// Programs are started with fork and exec, never through a shell, in a
// directory of the caller's choosing, with standard input from /dev/null and
// standard output and error captured. SIGINT, SIGTERM, SIGHUP and SIGPIPE
// only set a flag; whoever waits notices it, kills its child and throws `interrupted`,
// so that the scratch directory is removed on the way out.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace compare {

namespace fs = std::filesystem;

// Thrown when one of the interrupting signals arrived.
struct interrupted {
    int signal;
};

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE set the pending flag (without restarting
// system calls, so that a blocked read or wait returns).
void catch_interrupts();

// Throws `interrupted` when one of the signals has arrived.
void check_interrupt();

// Ends the process by `signal` with its default action, as if the tool had
// never caught it, so that the caller (a shell, make) sees the interruption.
[[noreturn]] void die_by_signal(int signal);

struct process_result {
    int exit_status = -1;  // the exit status, or -1 when the child did not exit
    int signal = 0;        // the signal that ended it, or 0
    std::string output;    // standard output and error, interleaved (first 64 KiB)
};

// Runs `program` with argv[0] = `program` and then `args`, in `directory`.
// A program that cannot be started ends with exit status 127.
process_result run_process(const fs::path& program, const std::vector<std::string>& args,
                           const fs::path& directory);

// The first executable called `name` in the directories of PATH.
std::optional<fs::path> find_in_path(const std::string& name);

// The directory that holds the running executable.
fs::path own_directory(const char* argv0);

}  // namespace compare
