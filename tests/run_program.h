// Runs a built program as a user would, in a scratch directory, and captures
// what it prints.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support.h"
#include "tools/compare/process.h"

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
    compare::process_options options;
    options.address_space = address_space;
    options.file_size = file_size;
    options.separate_error = true;
    options.output_limit = SIZE_MAX;
#ifdef KELVORO_EMULATOR
    // A cross build: the programs run under the same user-mode emulator as
    // the tests, which is told the program's argv[0].
    static const std::vector<std::string> emulator = {KELVORO_EMULATOR};
    std::optional<fs::path> runner = compare::find_in_path(emulator[0]);
    if (!runner)
        return {};
    std::vector<std::string> line(emulator.begin() + 1, emulator.end());
    line.insert(line.end(), {"-0", argv0, path});
    line.insert(line.end(), args.begin(), args.end());
    compare::child_process child(*runner, line, dir, options);
#else
    options.argv0 = argv0;
    compare::child_process child(path, args, dir, options);
#endif
    if (while_running)
        while_running(child.pid());
    compare::process_result p = child.wait();
    run_result r;
    r.status = p.exit_status;
    r.signal = p.signal;
    r.out = std::move(p.output);
    r.err = std::move(p.error);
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
