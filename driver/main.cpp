// The main routine shared by every program of the suite: command line, files,
// the timed call of the build's model, and every message.
//
// Every message goes to standard output. A failure prints one message and the
// usage text and ends with exit status -1; a completed run ends with 0. A
// failed or interrupted run leaves the target as it was (driver/target_file.h).
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "IOLIB/io_ramd.h"
#include "driver/compressed_file.h"
#include "driver/program.h"
#include "driver/target_file.h"
#include "driver/timing.h"

namespace {

const char* program_name = "";

void usage()
{
    std::printf("Usage:\n");
    std::printf("  %s [e|d] [/t|/r] SourceFile [TargetFile]\n", program_name);
    std::printf("  /t - Show the number of CPU clocks spent by coding\n");
    std::printf("  /r - As previous, but yet more save it into file\n");
}

int fail(const char* message)
{
    std::fputs(message, stdout);
    usage();
    return -1;
}

bool same_file(const struct stat& a, const char* name)
{
    struct stat b;
    return ::stat(name, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

uint8_t* allocate(uint64_t size)
{
    // malloc(0) may give a null pointer; a buffer always has at least a byte.
    return static_cast<uint8_t*>(std::malloc(size ? static_cast<size_t>(size) : 1));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 0 && argv[0])
        program_name = argv[0];
    std::printf("KELVORO v1.03\n");
    std::printf("Includes: %s, %s, %s\n", iolib_component, coder_component, model_component);

    bool decoding = false;
    int arg = 1;
    for (; arg < argc; ++arg) {
        const char* a = argv[arg];
        if (std::strcmp(a, "e") == 0)
            decoding = false;
        else if (std::strcmp(a, "d") == 0)
            decoding = true;
        else if (std::strcmp(a, "/t") == 0)
            timing_mode = 1;
        else if (std::strcmp(a, "/r") == 0)
            timing_mode = 2;
        else
            break;
    }
    if (arg >= argc) {
        usage();
        return -1;
    }
    const char* source_name = argv[arg];
    const char* target_name =
        arg + 1 < argc ? argv[arg + 1] : decoding ? "kelvoro.unp" : "kelvoro.ari";

    std::FILE* source = std::fopen(source_name, "rb");
    if (!source)
        return fail("Cannot open source file\n");

    // Everything that can be said about the source is checked before the
    // target is opened.
    struct stat source_stat;
    if (::fstat(fileno(source), &source_stat) != 0 || !S_ISREG(source_stat.st_mode))
        return fail("Source file is not a regular file\n");
    uint64_t source_size = static_cast<uint64_t>(source_stat.st_size);
    if (source_size > compressed_file::max_source)
        return fail("Source file is too large: the limit is 4294967295 bytes\n");
    if (decoding && source_size < compressed_file::header_size)
        return fail("Source file is too short to be a compressed file\n");
    if (same_file(source_stat, target_name))
        return fail("Source and target are the same file\n");

    // Until the commit at the end, the target is as it was.
    target_file target;
    if (!target.open(target_name))
        return fail("Cannot create target file\n");

    // Lives until the end of the run, past the pass that reads it.
    std::unique_ptr<uint8_t, void (*)(void*)> source_buf(allocate(source_size), std::free);
    if (!source_buf)
        return fail("Not enough memory for the source file\n");
    if (std::fread(source_buf.get(), 1, static_cast<size_t>(source_size), source) != source_size)
        return fail("Cannot read source file\n");
    std::fclose(source);
    const std::span<const uint8_t> input(source_buf.get(), static_cast<size_t>(source_size));

    compressed_file::pass pass;
    if (!decoding) {
        if (!pass.start_encoding(input))
            return fail("Not enough memory for the compressed file\n");
        std::printf("Encoding...");
        std::fflush(stdout);
        if (timing_mode != 0) {
            // The first pages of the compressed file are written now, so that
            // one of up to 4 MiB is not first faulted in inside the count;
            // the whole buffer (twice the source) would raise the peak memory
            // by as much, this by 4 MiB at most.
            constexpr uint64_t touched_ahead = uint64_t(4) << 20;
            std::memset(out_buf + out_pos, 0, static_cast<size_t>(std::min(out_size - out_pos, touched_ahead)));
            tsc_delta = read_cycle_counter();
        }
        encode_file();
        if (timing_mode != 0)
            tsc_delta = read_cycle_counter() - tsc_delta;
        if (!pass.complete())
            return fail("\rNot enough memory for the compressed file\n");
        if (coding_failed)
            return fail("\rCannot compress the source file\n");
        std::printf("\rEncoded Successfully.\n");
    } else {
        std::printf("Decoding...");
        std::fflush(stdout);
        if (!pass.start_decoding(input))
            return fail("\rNot enough memory for the restored file\n");
        // Decoding writes every byte of out_buf: touched now, its pages are
        // not first faulted in inside the count.
        if (timing_mode != 0) {
            std::memset(out_buf, 0, static_cast<size_t>(out_size));
            tsc_delta = read_cycle_counter();
        }
        decode_file();
        if (timing_mode != 0)
            tsc_delta = read_cycle_counter() - tsc_delta;
        if (coding_failed)
            return fail("\rThe compressed file is damaged and cannot be restored\n");
        std::printf("\rDecoded Successfully.\n");
    }

    timing_report();

    if (!target.write(pass.result()) || !target.commit())
        return fail("Cannot write target file\n");
    return 0;
}
