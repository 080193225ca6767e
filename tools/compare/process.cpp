#include "tools/compare/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace compare {

namespace {

volatile std::sig_atomic_t pending_signal = 0;

void record_signal(int signal) { pending_signal = signal; }

// SIGPIPE too: a closed standard error or output must not end the tool
// before it has removed its scratch directory.
constexpr int caught_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr size_t output_limit = 64 * 1024;

[[noreturn]] void system_failure(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Kills the child and collects it; used when the run is being abandoned.
void abandon(pid_t pid)
{
    ::kill(pid, SIGKILL);
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Blocks the caught signals for its lifetime; `previous` is the mask before.
struct signal_block {
    sigset_t previous;
    bool active = true;
    signal_block()
    {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int signal : caught_signals)
            sigaddset(&blocked, signal);
        ::sigprocmask(SIG_BLOCK, &blocked, &previous);
    }
    // Unblocks; a signal that came meanwhile is handled before this returns.
    void release()
    {
        if (active)
            ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        active = false;
    }
    ~signal_block() { release(); }
    signal_block(const signal_block&) = delete;
    signal_block& operator=(const signal_block&) = delete;
};

}  // namespace

void catch_interrupts()
{
    struct sigaction action {};
    action.sa_handler = record_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read or wait returns EINTR
    for (int signal : caught_signals)
        ::sigaction(signal, &action, nullptr);
}

void check_interrupt()
{
    if (pending_signal != 0)
        throw interrupted{pending_signal};
}

void die_by_signal(int signal)
{
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}

process_result run_process(const fs::path& program, const std::vector<std::string>& args,
                           const fs::path& directory)
{
    // Everything the child needs is prepared before fork: between fork and
    // exec only async-signal-safe calls are made.
    std::string path = program.string();
    std::string dir = directory.string();
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    argv.push_back(path.data());
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The interrupting signals stay blocked while the child runs, except
    // inside ppoll, which unblocks them atomically: a signal that arrives at
    // any moment is either seen by the check below or ends the ppoll, so the
    // tool never sleeps on a child after an interruption.
    signal_block block;
    check_interrupt();

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        system_failure("cannot make a pipe");
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        system_failure("cannot start a process");
    }
    if (pid == 0) {
        // Handlers are reset by exec, but the signal mask is inherited.
        ::sigprocmask(SIG_SETMASK, &block.previous, nullptr);
        int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(pipe_fds[1], 1) < 0 ||
            ::dup2(pipe_fds[1], 2) < 0 || ::chdir(dir.c_str()) != 0)
            ::_exit(127);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);

    process_result result;
    char buffer[4096];
    for (;;) {
        struct pollfd readable = {pipe_fds[0], POLLIN, 0};
        int ready = ::ppoll(&readable, 1, nullptr, &block.previous);
        if (pending_signal != 0) {
            ::close(pipe_fds[0]);
            abandon(pid);
            check_interrupt();
        }
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n > 0) {
            size_t room = output_limit - std::min(output_limit, result.output.size());
            result.output.append(buffer, std::min(room, static_cast<size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;  // end of output: the child has exited or closed it
    }
    ::close(pipe_fds[0]);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            system_failure("cannot wait for a process");
    }
    block.release();
    // A Ctrl-C reaches the child too: its death is the interruption, not a
    // failure of the program.
    check_interrupt();
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

std::optional<fs::path> find_in_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return std::nullopt;
    std::string dirs = path;
    size_t start = 0;
    for (;;) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        if (!dir.empty()) {
            fs::path candidate = fs::path(dir) / name;
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos)
            return std::nullopt;
        start = end + 1;
    }
}

fs::path own_directory(const char* argv0)
{
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty())
        self = fs::absolute(argv0 ? argv0 : ".", ec);
    return self.parent_path();
}

}  // namespace compare
