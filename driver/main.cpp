// The main routine shared by every program of the suite: command line, files,
// memory streams, the length header, and the timed call of the build's model.
//
// Compressed file: the source length as 4 bytes, least significant first,
// then the coder's stream. Nothing names the model or coder that wrote it.
//
// Every message goes to standard output. A failure prints one message and the
// usage text and ends with exit status -1; a completed run ends with 0.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "IOLIB/io_ramd.h"
#include "driver/program.h"
#include "driver/timing.h"

namespace {

constexpr uint64_t max_source = 0xFFFFFFFF;  // the header holds 32 bits
constexpr size_t header_size = 4;
// Room beyond 2 x in_size, so that the short sources whose stream is longer
// than twice their length need no growth of out_buf.
constexpr size_t out_margin = 64;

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

// A failure after the target was created: the emptied target is removed, so
// that no file passes for a result.
int fail_leaving_no_target(std::FILE* target, const char* target_name, const char* message)
{
    struct stat st;
    bool regular = ::fstat(fileno(target), &st) == 0 && S_ISREG(st.st_mode);
    std::fclose(target);
    if (regular)
        std::remove(target_name);
    return fail(message);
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
    // target is created, because creating it empties an existing file.
    struct stat source_stat;
    if (::fstat(fileno(source), &source_stat) != 0 || !S_ISREG(source_stat.st_mode))
        return fail("Source file is not a regular file\n");
    uint64_t source_size = static_cast<uint64_t>(source_stat.st_size);
    if (source_size > max_source)
        return fail("Source file is too large: the limit is 4294967295 bytes\n");
    if (decoding && source_size < header_size)
        return fail("Source file is too short to be a compressed file\n");
    if (same_file(source_stat, target_name))
        return fail("Source and target are the same file\n");

    std::FILE* target = std::fopen(target_name, "wb");
    if (!target)
        return fail("Cannot create target file\n");

    in_size = source_size;
    in_buf = allocate(in_size);
    if (!in_buf)
        return fail("Not enough memory for the source file\n");
    if (std::fread(in_buf, 1, static_cast<size_t>(in_size), source) != in_size)
        return fail("Cannot read source file\n");

    if (!decoding) {
        out_size = 2 * in_size + out_margin;
        out_buf = allocate(out_size);
        if (!out_buf)
            return fail("Not enough memory for the compressed file\n");
        std::printf("Encoding...");
        std::fflush(stdout);
        put_dword(static_cast<uint32_t>(in_size));
        if (timing_mode != 0)
            tsc_delta = read_cycle_counter();
        encode_file();
        if (timing_mode != 0)
            tsc_delta = read_cycle_counter() - tsc_delta;
        if (out_overflow)
            return fail("\rNot enough memory for the compressed file\n");
        if (coding_failed)
            return fail_leaving_no_target(target, target_name, "\rCannot compress the source file\n");
        std::printf("\rEncoded Successfully.\n");
    } else {
        std::printf("Decoding...");
        std::fflush(stdout);
        out_size = get_dword();
        out_buf = allocate(out_size);
        if (!out_buf)
            return fail("\rNot enough memory for the restored file\n");
        if (timing_mode != 0)
            tsc_delta = read_cycle_counter();
        decode_file();
        if (timing_mode != 0)
            tsc_delta = read_cycle_counter() - tsc_delta;
        if (coding_failed)
            return fail_leaving_no_target(target, target_name,
                                          "\rThe compressed file is damaged and cannot be restored\n");
        std::printf("\rDecoded Successfully.\n");
    }

    timing_report();

    bool written = std::fwrite(out_buf, 1, static_cast<size_t>(out_pos), target) == out_pos;
    std::fclose(source);
    written = (std::fclose(target) == 0) && written;
    if (!written)
        return fail("Cannot write target file\n");
    return 0;
}
