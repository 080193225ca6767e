#include "tools/compare/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "driver/signals_held.h"

extern char** environ;

namespace compare {

namespace {

volatile std::sig_atomic_t pending_signal = 0;

void record_signal(int signal) { pending_signal = signal; }

// SIGPIPE too: a closed standard error or output must not end the tool
// before it has removed its scratch directory.
constexpr int caught_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// How often a child that has closed its outputs but not yet exited is looked at.
constexpr auto exit_poll = std::chrono::milliseconds(5);

using clock = std::chrono::steady_clock;

[[noreturn]] void system_failure(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void close_fd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Kills the child and collects it.
void kill_and_collect(pid_t pid)
{
    ::kill(pid, SIGKILL);
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}


// Our environment with `changes` (NAME=value) applied.
std::vector<std::string> environment_with(const std::vector<std::string>& changes)
{
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = std::any_of(changes.begin(), changes.end(), [&](const std::string& c) {
            return name_of(c) == name_of(entry);
        });
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), changes.begin(), changes.end());
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> p;
    for (std::string& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// The time left until `deadline`, for ppoll; null without a deadline.
const timespec* time_left(const std::optional<clock::time_point>& deadline, timespec& ts,
                          clock::duration cap = clock::duration::max())
{
    if (!deadline && cap == clock::duration::max())
        return nullptr;
    clock::duration left = deadline ? std::max(*deadline - clock::now(), clock::duration::zero()) : cap;
    left = std::min(left, cap);
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    return &ts;
}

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

child_process::child_process(const fs::path& program, const std::vector<std::string>& args,
                             const fs::path& directory, const process_options& options)
    : options_(options)
{
    // Everything the child needs is prepared before fork: between fork and
    // exec only async-signal-safe calls are made.
    std::string path = program.string();
    std::string dir = directory.string();
    std::vector<std::string> argv_text = {options.argv0.empty() ? path : options.argv0};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text = environment_with(options.environment);
    std::vector<char*> argv = pointers(argv_text), envp = pointers(env_text);
    struct rlimit memory = {options.address_space, options.address_space};
    struct rlimit files = {options.file_size, options.file_size};

    // The interrupting signals stay blocked from here until the child has
    // been collected, except inside ppoll, which unblocks them atomically: a
    // signal that arrives at any moment is either seen by a check or ends the
    // ppoll, so the tool never sleeps on a child after an interruption.
    signals_held block(caught_signals);
    check_interrupt();

    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0)
        system_failure("cannot make a pipe");
    if (options.separate_error && ::pipe2(err, O_CLOEXEC) != 0) {
        int saved = errno;
        close_fd(out[0]);
        close_fd(out[1]);
        errno = saved;
        system_failure("cannot make a pipe");
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        int saved = errno;
        for (int* fd : {&out[0], &out[1], &err[0], &err[1]})
            close_fd(*fd);
        errno = saved;
        system_failure("cannot start a process");
    }
    if (pid_ == 0) {
        // Handlers are reset by exec, but the signal mask is inherited.
        ::sigprocmask(SIG_SETMASK, &block.previous(), nullptr);
        int null_fd = ::open("/dev/null", O_RDONLY);
        int err_target = err[1] >= 0 ? err[1] : out[1];
        if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(out[1], 1) < 0 ||
            ::dup2(err_target, 2) < 0 || ::chdir(dir.c_str()) != 0 ||
            (memory.rlim_cur != 0 && ::setrlimit(RLIMIT_AS, &memory) != 0) ||
            (files.rlim_cur != 0 && ::setrlimit(RLIMIT_FSIZE, &files) != 0))
            ::_exit(127);
        ::execve(path.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    close_fd(out[1]);
    close_fd(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
}

child_process::~child_process()
{
    close_fd(out_fd_);
    close_fd(err_fd_);
    if (pid_ > 0)
        kill_and_collect(pid_);
}

process_result child_process::wait()
{
    process_result result;
    signals_held block(caught_signals);
    std::optional<clock::time_point> deadline;
    if (options_.timeout_seconds > 0)
        deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                      std::chrono::duration<double>(options_.timeout_seconds));
    auto abandon_if_interrupted = [&] {
        if (pending_signal == 0)
            return;
        close_fd(out_fd_);
        close_fd(err_fd_);
        kill_and_collect(pid_);
        pid_ = -1;
        check_interrupt();
    };
    auto out_of_time = [&] {
        if (!deadline || clock::now() < *deadline)
            return false;
        ::kill(pid_, SIGKILL);
        result.timed_out = true;
        return true;
    };

    // The outputs, until the child closes them or its time runs out.
    char buffer[4096];
    while (out_fd_ >= 0 || err_fd_ >= 0) {
        abandon_if_interrupted();
        if (out_of_time())
            break;
        struct pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
        std::string* sinks[2] = {&result.output, &result.error};
        int* fd_of[2] = {&out_fd_, &err_fd_};
        timespec ts;
        int ready = ::ppoll(fds, 2, time_left(deadline, ts), &block.previous());
        if (ready < 0 && errno != EINTR)
            system_failure("cannot wait for a process");
        if (ready <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                size_t room = options_.output_limit - std::min(options_.output_limit, sinks[i]->size());
                sinks[i]->append(buffer, std::min(room, static_cast<size_t>(n)));
            } else if (n == 0 || errno != EINTR) {
                close_fd(*fd_of[i]);
            }
        }
    }
    close_fd(out_fd_);
    close_fd(err_fd_);

    // Its end: at once after a kill, otherwise within its time.
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid_, &status, result.timed_out ? 0 : WNOHANG);
        if (done == pid_)
            break;
        if (done < 0 && errno != EINTR)
            system_failure("cannot wait for a process");
        if (result.timed_out)
            continue;
        abandon_if_interrupted();
        if (out_of_time())
            continue;
        timespec ts;
        ::ppoll(nullptr, 0, time_left(deadline, ts, exit_poll), &block.previous());
    }
    pid_ = -1;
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
