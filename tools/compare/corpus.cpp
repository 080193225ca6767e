/*
 * Turns path arguments into a list of distinct files, measures them, and compares files by their
 * bytes or by a hash. collect_inputs does only cheap checks and leaves size and bound at 0;
 * scan_file gets both from one full read. File contents pass through 1 MiB buffers, so memory use
 * does not grow with the file. Failures surface differently: collect_inputs adds lines to a list,
 * scan_file throws, and an empty optional means equal files from difference but an unreadable file
 * from fingerprint_of.
 */
#include "tools/compare/corpus.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>

#include "tools/compare/process.h"
#include "tools/samples/samples.h"

namespace compare {

namespace {

constexpr size_t chunk = 1 << 20;

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

file_ptr open_for_reading(const fs::path& path) { return file_ptr(std::fopen(path.c_str(), "rb")); }

std::string reason(int error) { return std::strerror(error); }

// Checks one file named by the user or found in a directory; empty when fine.
std::string problem_with(const std::string& name, const fs::path& path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a regular file passes the next test.
    if (::stat(path.c_str(), &st) != 0)
        return name + ": " + reason(errno);
    if (!S_ISREG(st.st_mode))
        return name + ": not a regular file";
    if (static_cast<uint64_t>(st.st_size) >= size_limit)
        return name + ": " + std::to_string(st.st_size) +
               " bytes; the programs take files of less than 4294967296 bytes (2^32)";
    // The temporary handle closes again at once; this only proves that the file opens.
    if (!open_for_reading(path))
        return name + ": cannot be read: " + reason(errno);
    return "";
}

}  // namespace

double entropy_bound_bits(const std::array<uint64_t, 256>& counts)
{
    uint64_t n = 0;
    for (uint64_t c : counts)
        n += c;
    double bits = 0;
    // A zero count must be skipped, since n / 0 would turn the sum into NaN. Counts 3 and 1 give 3
    // × log2(4/3) + 1 × log2(4), about 3.25 bits; an empty file or one repeated byte value gives
    // 0.
    for (uint64_t c : counts)
        if (c > 0)
            bits += static_cast<double>(c) * std::log2(static_cast<double>(n) / static_cast<double>(c));
    return bits;
}

source_file scan_file(const std::string& name, const fs::path& path)
{
    file_ptr f = open_for_reading(path);
    if (!f)
        throw std::runtime_error(name + ": cannot be read: " + reason(errno));
    std::array<uint64_t, 256> counts{};
    std::vector<uint8_t> buffer(chunk);
    uint64_t size = 0;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f.get())) > 0) {
        for (size_t i = 0; i < n; ++i)
            ++counts[buffer[i]];
        size += n;
        check_interrupt();
    }
    // fread returns 0 at the end and on an error alike, so only ferror tells a short read from a
    // whole file.
    if (std::ferror(f.get()))
        throw std::runtime_error(name + ": read error");
    // Tested again on the bytes really read, as the file may have grown since collect_inputs
    // looked at it.
    if (size >= size_limit)
        throw std::runtime_error(name + ": 2^32 bytes or more");
    return source_file{name, path, size, entropy_bound_bits(counts)};
}

std::vector<source_file> collect_inputs(const std::vector<std::string>& arguments,
                                        std::vector<std::string>& problems)
{
    std::vector<source_file> files;
    std::set<fs::path> seen;
    auto add = [&](const std::string& name, const fs::path& path) {
        std::string problem = problem_with(name, path);
        if (!problem.empty()) {
            problems.push_back(problem);
            return;
        }
        std::error_code ec;
        fs::path absolute = fs::absolute(path, ec);
        fs::path canonical = fs::weakly_canonical(absolute, ec);
        // The canonical path is the key, so "a" and "./a" or a link to the same file count once,
        // under the name given first. If it cannot be formed, the absolute path serves.
        if (!seen.insert(ec ? absolute : canonical).second)
            return;  // the same file named twice is coded once
        files.push_back(source_file{name, absolute, 0, 0});
    };
    for (const std::string& argument : arguments) {
        fs::path path(argument);
        std::error_code ec;
        // A missing path is no directory either, so it goes to add, which reports it.
        if (!fs::is_directory(path, ec)) {
            add(argument, path);
            continue;
        }
        std::vector<fs::path> found;
        fs::recursive_directory_iterator it(path, ec), end;
        for (; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec))
                found.push_back(it->path());
        // An error partway drops the whole directory instead of passing on a partial list.
        if (ec) {
            problems.push_back(argument + ": cannot be read: " + ec.message());
            continue;
        }
        if (found.empty()) {
            problems.push_back(argument + ": directory holds no files");
            continue;
        }
        // Directory iteration has no specified order; sorting makes the list repeatable.
        std::sort(found.begin(), found.end());
        for (const fs::path& p : found)
            add(p.generic_string(), p);
    }
    return files;
}

std::optional<std::string> difference(const fs::path& expected, const fs::path& actual)
{
    file_ptr a = open_for_reading(expected);
    file_ptr b = open_for_reading(actual);
    if (!a || !b)
        return std::string("cannot be read back: ") + reason(errno);
    std::vector<uint8_t> x(chunk), y(chunk);
    uint64_t offset = 0;
    for (;;) {
        size_t n = std::fread(x.data(), 1, x.size(), a.get());
        size_t m = std::fread(y.data(), 1, y.size(), b.get());
        size_t common = std::min(n, m);
        // Only the first `common` bytes are compared, as the shorter read leaves old data behind
        // them.
        auto [p, q] = std::mismatch(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(common),
                                    y.begin());
        if (p != x.begin() + static_cast<std::ptrdiff_t>(common))
            return "first difference at byte " + std::to_string(offset + (p - x.begin()));
        offset += common;
        if (n != m) {
            // One file ended: count what the other still holds.
            std::FILE* longer = n > m ? a.get() : b.get();
            // With 10 bytes expected and 7 equal ones present, offset is 7 and rest 3, which gives
            // "7 bytes where the source has 10".
            uint64_t rest = std::max(n, m) - common;
            size_t k;
            while ((k = std::fread(x.data(), 1, x.size(), longer)) > 0)
                rest += k;
            uint64_t expected_size = n > m ? offset + rest : offset;
            uint64_t actual_size = n > m ? offset : offset + rest;
            return std::to_string(actual_size) + " bytes where the source has " +
                   std::to_string(expected_size);
        }
        if (n == 0)
            return std::nullopt;
        check_interrupt();
    }
}

std::optional<fingerprint> fingerprint_of(const fs::path& path)
{
    file_ptr f = open_for_reading(path);
    if (!f)
        return std::nullopt;
    fingerprint p;
    p.hash = 0xcbf29ce484222325;
    std::vector<uint8_t> x(chunk);
    size_t n;
    while ((n = std::fread(x.data(), 1, x.size(), f.get())) > 0) {
        // The xor comes before the multiplication, as FNV-1a requires, and the product wraps
        // modulo 2^64. An empty file keeps the starting hash with size 0.
        for (size_t i = 0; i < n; ++i)
            p.hash = (p.hash ^ x[i]) * 0x100000001b3;
        p.size += n;
        check_interrupt();
    }
    if (std::ferror(f.get()))
        return std::nullopt;
    return p;
}

std::vector<sample> default_samples()
{
    using samples::kind;
    std::vector<sample> set;
    set.push_back({"text.txt", samples::make(kind::text, 640 * 1024)});
    set.push_back({"binary.bin", samples::make(kind::code, 512 * 1024)});
    set.push_back({"skewed.bin", samples::make(kind::skewed, 512 * 1024)});
    set.push_back({"random.bin", samples::make(kind::uniform, 1024 * 1024)});
    set.push_back({"runs.bin", samples::make(kind::runs, 512 * 1024)});
    set.push_back({"tiny.txt", samples::make(kind::text, 4)});
    return set;
}

}  // namespace compare
