// Runs a built program as a user would, in a scratch directory, and captures
// what it prints.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support.h"

namespace fs = std::filesystem;

struct run_result {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    std::string out;
    std::string err;
};

inline std::string program_path(const std::string& name)
{
    return std::string(KELVORO_BIN_DIR) + "/" + name;
}

inline std::string slurp_fd(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    return s;
}

// Runs `path` with argv[0] = `argv0` and the given arguments inside `dir`;
// a nonzero `address_space` limits the program's virtual memory to that many
// bytes (as `ulimit -v` does), so that its large allocations fail, and a
// nonzero `file_size` the size of the files it writes (as `ulimit -f`), so
// that its writes fail as on a full disk. `while_running`, if given, is
// called with the program's process id as soon as it has started.
inline run_result run_program(const std::string& path, const std::string& argv0,
                              const std::vector<std::string>& args, const fs::path& dir,
                              uint64_t address_space = 0, uint64_t file_size = 0,
                              const std::function<void(pid_t)>& while_running = {})
{
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        if (address_space != 0) {
            struct rlimit limit = {address_space, address_space};
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(127);
        }
        if (file_size != 0) {
            struct rlimit limit = {file_size, file_size};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(127);
        }
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        std::vector<char*> argv;
#ifdef KELVORO_EMULATOR
        // A cross build: the programs run under the same user-mode emulator
        // as the tests, which is told the program's argv[0].
        static const char* const emulator[] = {KELVORO_EMULATOR};
        for (const char* e : emulator)
            argv.push_back(const_cast<char*>(e));
        argv.push_back(const_cast<char*>("-0"));
        argv.push_back(const_cast<char*>(argv0.c_str()));
        argv.push_back(const_cast<char*>(path.c_str()));
#else
        argv.push_back(const_cast<char*>(argv0.c_str()));
#endif
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
#ifdef KELVORO_EMULATOR
        execvp(argv[0], argv.data());
#else
        execv(path.c_str(), argv.data());
#endif
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (while_running)
        while_running(pid);
    run_result r;
    r.out = slurp_fd(out_pipe[0]);  // the programs print little: no deadlock on stderr
    r.err = slurp_fd(err_pipe[0]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus))
        r.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus))
        r.signal = WTERMSIG(wstatus);
    return r;
}

inline bytes read_file(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& p, const bytes& b)
{
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A fresh directory, removed with everything in it at the end of the test.
class scratch_dir {
public:
    scratch_dir()
    {
        std::string tmpl = (fs::temp_directory_path() / "kelvoro-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            std::abort();
        path_ = tmpl;
    }
    ~scratch_dir()
    {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

    // The names of the regular files and directories in it, sorted.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(path_))
            v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }

private:
    fs::path path_;
};
