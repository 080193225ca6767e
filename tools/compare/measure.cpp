/*
 * Runs one program on one file, one round at a time, and records either cycle counts or the first
 * fault. A round links the source into the work directory, encodes it, and decodes the result only
 * if encoding went well, since decoding reads the packed file just written. Both steps start the
 * program through the same helper, which takes the cycle count from the timing file left behind. A
 * fault is stored in the measurement, and from then on further rounds return at once.
 */
#include "tools/compare/measure.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "driver/compressed_file.h"
#include "tools/compare/process.h"

namespace compare {

namespace {

const char* const source_name = "source";
const char* const packed_name = "packed";
const char* const restored_name = "restored";
const char* const timing_name = "rkgraph.tim";

// Returns fewer bytes than `limit` when the file is shorter, and none when it cannot be opened;
// callers have to look at the size.
bytes read_prefix(const fs::path& path, size_t limit)
{
    std::ifstream f(path, std::ios::binary);
    bytes b(limit);
    f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(limit));
    b.resize(static_cast<size_t>(f.gcount()));
    return b;
}

// The last non-empty line of what a program printed, for a failure message.
std::string last_line(const std::string& output)
{
    // For "a\nb\n\n" `end` is 2, the b, and the line break before it is at 1, so the result is
    // "b".
    size_t end = output.find_last_not_of("\r\n");
    if (end == std::string::npos)
        return "";
    size_t start = output.find_last_of("\r\n", end);
    start = start == std::string::npos ? 0 : start + 1;
    return output.substr(start, end - start + 1);
}

// One run of the program; on success the cycle count it saved, otherwise
// the reason it is no good in `fault`.
uint64_t run_once(const fs::path& program, const std::vector<std::string>& args,
                  const fs::path& work, double timeout_seconds, std::string& fault)
{
    // Encoding and decoding share the directory within a round. Without this, a decoder that saved
    // no count would be credited with the encoder's.
    fs::remove(work / timing_name);
    process_options options;
    options.timeout_seconds = timeout_seconds;
    process_result r = run_process(program, args, work, options);
    // Tested before the exit status, so that a run killed for its time is reported as such and not
    // as a death by signal.
    if (r.timed_out) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", timeout_seconds);
        fault = std::string("timed out: killed after ") + limit + " s";
        return 0;
    }
    if (r.exit_status != 0) {
        fault = r.signal != 0 ? "killed by signal " + std::to_string(r.signal)
                              : "exit status " + std::to_string(r.exit_status);
        std::string said = last_line(r.output);
        if (!said.empty())
            fault += " (it said: " + said + ")";
        return 0;
    }
    std::error_code ec;
    if (!fs::is_regular_file(work / timing_name, ec) || fs::file_size(work / timing_name, ec) != 8) {
        fault = "no 8-byte cycle count in rkgraph.tim";
        return 0;
    }
    bytes tim = read_prefix(work / timing_name, 8);
    uint64_t cycles = 0;
    // The count is stored lowest byte first, so the loop goes from the last byte down. Bytes 0x10,
    // 0x27 and six zeros give 0x27 and then 0x2710, which is 10000.
    for (size_t i = tim.size(); i-- > 0;)
        cycles = cycles << 8 | tim[i];
    return cycles;
}

}  // namespace

pair_runs::pair_runs(const source_file& source, const std::string& program, const fs::path& program_path)
    : source_path_(source.path), program_path_(program_path)
{
    m_.file = source.name;
    m_.program = program;
    m_.source_bytes = source.size;
    m_.bound_bits = source.bound_bits;
}

// Setting a result other than ok is what makes failed() true and so ends the pair.
void pair_runs::fail(check result, const std::string& what)
{
    m_.result = result;
    m_.message = what;
}

void pair_runs::run(int round, double timeout_seconds, const fs::path& work)
{
    if (failed())
        return;
    // A destructor does the emptying so that it happens after a fault or an exception too.
    // Otherwise the next pair would find "source" taken and could not make its link. Removing the
    // link leaves the source itself untouched.
    struct cleanup {
        const fs::path& dir;
        ~cleanup()
        {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(dir, ec))
                fs::remove_all(entry.path(), ec);
        }
    } empty_work{work};

    fs::create_symlink(source_path_, work / source_name);
    encode(round, timeout_seconds, work);
    if (!failed())
        decode(timeout_seconds, work);
}

void pair_runs::encode(int round, double timeout_seconds, const fs::path& work)
{
    std::string fault;
    uint64_t cycles = run_once(program_path_, {"/r", source_name, packed_name}, work, timeout_seconds, fault);
    // The compression's figures stand only while every round compresses alike.
    m_.encoded = false;
    if (!fault.empty())
        return fail(check::failed, "encoding: " + fault);
    std::error_code ec;
    if (!fs::is_regular_file(work / packed_name, ec))
        return fail(check::failed, "encoding: exit status 0 but no compressed file written");
    std::optional<fingerprint> packed = fingerprint_of(work / packed_name);
    if (!packed)
        return fail(check::failed, "encoding: the compressed file cannot be read back");
    // Round 0 must come first, as it sets the fingerprint that later rounds are held to. The
    // header is checked only here, because a later file has to match this one anyway.
    if (round == 0) {
        bytes header = read_prefix(work / packed_name, compressed_file::header_size);
        // The size is tested first, so the length is not taken from an incomplete header.
        if (header.size() < compressed_file::header_size ||
            compressed_file::header_length(header) != m_.source_bytes)
            return fail(check::failed, "the compressed file does not begin with the source length");
        first_ = *packed;
        m_.compressed_bytes = packed->size;
    } else if (*packed != first_) {
        std::string how = packed->size != first_.size ? std::to_string(packed->size) + " bytes where run 1 wrote " +
                                                             std::to_string(first_.size)
                                                       : "as long, with other bytes";
        return fail(check::failed,
                    "encoding run " + std::to_string(round + 1) + " wrote another compressed file than run 1: " + how);
    }
    m_.encode_cycles.push_back(cycles);
    // A fault in decode() leaves this true, so the size and cycles of a sound compression are kept
    // even when restoring fails.
    m_.encoded = true;
}

void pair_runs::decode(double timeout_seconds, const fs::path& work)
{
    std::string fault;
    uint64_t cycles = run_once(program_path_, {"d", "/r", packed_name, restored_name}, work, timeout_seconds, fault);
    if (!fault.empty())
        return fail(check::failed, "decoding: " + fault);
    std::error_code ec;
    if (!fs::is_regular_file(work / restored_name, ec))
        return fail(check::failed, "decoding: exit status 0 but no restored file written");
    // Compares with the source by its own path, not through the link in `work`, which the program
    // could have replaced.
    if (auto d = difference(source_path_, work / restored_name))
        return fail(check::mismatch, "the restored file differs from the source: " + *d);
    // Added only after the comparison, so a wrong restoration contributes no cycle count.
    m_.decode_cycles.push_back(cycles);
}

}  // namespace compare
