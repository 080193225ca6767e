// Child processes and interruption, for kelvoro-compare and for the tests
// that run the programs as a user would.
//
// Programs are started with fork and exec, never through a shell, in a
// directory of the caller's choosing, with standard input from /dev/null and
// standard output and error captured. SIGINT, SIGTERM, SIGHUP and SIGPIPE,
// once catch_interrupts() has been called, only set a flag; whoever waits
// notices it, kills its child and throws `interrupted`, so that the scratch
// directory is removed on the way out.
#pragma once

#include <sys/types.h>

#include <cstdint>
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

struct process_options {
    std::string argv0;                     // the child's argv[0]; empty: the program's path
    std::vector<std::string> environment;  // NAME=value, each replacing or adding to ours
    uint64_t address_space = 0;            // the child's RLIMIT_AS in bytes; 0: unlimited
    uint64_t file_size = 0;                // the child's RLIMIT_FSIZE in bytes; 0: unlimited
    double timeout_seconds = 0;            // killed after this long; 0: no limit
    bool separate_error = false;           // standard error apart from standard output
    size_t output_limit = 64 * 1024;       // bytes kept of each output; the rest is read and dropped
};

struct process_result {
    int exit_status = -1;    // the exit status, or -1 when the child did not exit
    int signal = 0;          // the signal that ended it, or 0
    bool timed_out = false;  // killed when its time ran out
    std::string output;      // standard output, with standard error unless kept apart
    std::string error;       // standard error, when kept apart
};

// One started program. A program that cannot be started ends with exit
// status 127. A child not waited for is killed and collected on destruction.
class child_process {
public:
    child_process(const fs::path& program, const std::vector<std::string>& args,
                  const fs::path& directory, const process_options& options = {});
    ~child_process();
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    pid_t pid() const { return pid_; }

    // Reads the child's outputs until it has ended (or its time has run
    // out, when it is killed) and collects it.
    process_result wait();

private:
    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1;
    process_options options_;
};

inline process_result run_process(const fs::path& program, const std::vector<std::string>& args,
                                  const fs::path& directory, const process_options& options = {})
{
    return child_process(program, args, directory, options).wait();
}

// The first executable called `name` in the directories of PATH.
std::optional<fs::path> find_in_path(const std::string& name);

// The directory that holds the running executable.
fs::path own_directory(const char* argv0);

}  // namespace compare
