// A stand-in for a program of the suite, for testing kelvoro-compare: it takes
// the same command line ([e|d] [/t|/r] SourceFile [TargetFile]), "compresses"
// by storing the source behind the 4-byte length header, and saves a cycle
// count to rkgraph.tim with /r. KELVORO_FAKE_MODE picks one fault:
//   faithful      none: a correct, if useless, program
//   wrong-bytes   decoding flips one bit of the middle byte
//   short         decoding drops the last byte
//   decode-fails  decoding ends with exit status 255
//   crash         decoding ends by SIGABRT
//   no-timing     no rkgraph.tim is written
//   hang          writes its process id to KELVORO_FAKE_PID_FILE, then waits
//                 until it is killed
//   unsteady      every compression after the first (the one that finds
//                 KELVORO_FAKE_PID_FILE, which the first one writes) changes
//                 the last byte of its compressed file
// With KELVORO_FAKE_ONLY set, only the program of that name (as it is called,
// without its directory) has the fault; under any other name it is faithful.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

bytes read_all(const char* name)
{
    std::ifstream f(name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_all(const char* name, const bytes& b)
{
    std::ofstream f(name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    const char* env = std::getenv("KELVORO_FAKE_MODE");
    std::string mode = env ? env : "faithful";
    if (const char* only = std::getenv("KELVORO_FAKE_ONLY")) {
        std::string self = argv[0];
        if (self.substr(self.rfind('/') + 1) != only)
            mode = "faithful";
    }
    bool decoding = false, save_timing = false;
    int arg = 1;
    for (; arg < argc; ++arg) {
        std::string a = argv[arg];
        if (a == "e" || a == "d")
            decoding = a == "d";
        else if (a == "/t" || a == "/r")
            save_timing = a == "/r";
        else
            break;
    }
    if (arg >= argc)
        return 255;
    const char* source = argv[arg];
    const char* target = arg + 1 < argc ? argv[arg + 1] : decoding ? "kelvoro.unp" : "kelvoro.ari";

    if (mode == "hang") {
        if (const char* pid_file = std::getenv("KELVORO_FAKE_PID_FILE")) {
            std::string pid = std::to_string(::getpid());
            std::string partial = std::string(pid_file) + ".partial";
            write_all(partial.c_str(), bytes(pid.begin(), pid.end()));
            std::rename(partial.c_str(), pid_file);
        }
        for (;;)
            ::pause();
    }

    bytes in = read_all(source);
    bytes out;
    if (!decoding) {
        auto n = static_cast<uint32_t>(in.size());
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<unsigned char>(n >> (8 * i)));
        out.insert(out.end(), in.begin(), in.end());
    } else {
        if (mode == "decode-fails")
            return 255;
        if (mode == "crash")
            std::abort();
        if (in.size() >= 4)
            out.assign(in.begin() + 4, in.end());
        if (mode == "wrong-bytes" && !out.empty())
            out[out.size() / 2] ^= 0x01;
        if (mode == "short" && !out.empty())
            out.pop_back();
    }
    if (mode == "unsteady" && !decoding) {
        if (const char* marker = std::getenv("KELVORO_FAKE_PID_FILE")) {
            if (std::ifstream(marker))
                out.back() ^= 0x01;
            else
                write_all(marker, {});
        }
    }
    std::printf(decoding ? "Decoded Successfully.\n" : "Encoded Successfully.\n");
    if (save_timing && mode != "no-timing") {
        uint64_t cycles = 1000 + 3 * in.size();
        bytes tim;
        for (int i = 0; i < 8; ++i)
            tim.push_back(static_cast<unsigned char>(cycles >> (8 * i)));
        write_all("rkgraph.tim", tim);
    }
    write_all(target, out);
    return 0;
}
