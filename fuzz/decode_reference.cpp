// Fuzz target: any bytes, decoded as a compressed file of one reference
// program (the library coder KELVORO_REFERENCE_CODER). The program must
// either refuse the file or restore exactly the header's number of bytes,
// and the library must stay inside the two buffers it is given. The library
// is not instrumented by the sanitizers, so both buffers end right at a page
// that may not be touched: a read past the input or a write past the output
// faults at once.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "driver/htscodecs_coding.h"
#include "fuzz/check.h"

namespace {

// As in the decode targets of the table: lengths up to 2^16 are kept, larger
// headers folded to at most 4096, so that a run stays fast.
constexpr uint32_t kept_length = 1u << 16;
constexpr uint32_t folded_length = 4096;

uint32_t capped(uint32_t header)
{
    return header <= kept_length ? header : header % (folded_length + 1);
}

// n bytes that end where an inaccessible page begins.
class guarded_buffer {
public:
    explicit guarded_buffer(size_t n)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        span_ = (n + page - 1) / page * page + page;
        void* base = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        FUZZ_CHECK(base != MAP_FAILED);
        base_ = static_cast<uint8_t*>(base);
        FUZZ_CHECK(mprotect(base_ + span_ - page, page, PROT_NONE) == 0);
        data_ = base_ + span_ - page - n;
    }
    ~guarded_buffer() { munmap(base_, span_); }
    guarded_buffer(const guarded_buffer&) = delete;
    guarded_buffer& operator=(const guarded_buffer&) = delete;

    uint8_t* data() const { return data_; }

private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t span_ = 0;
};

uint32_t header_of(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)  // no complete header: the driver refuses such a file
        return 0;
    const uint32_t length = capped(header_of(data));
    guarded_buffer file(size);
    std::memcpy(file.data(), data, size);
    for (int k = 0; k < 4; ++k)
        file.data()[k] = static_cast<uint8_t>(length >> (8 * k));
    guarded_buffer restored(length);

    // The streams as the driver leaves them for decode_file.
    in_buf = file.data();
    in_size = size;
    in_pos = 4;
    out_buf = restored.data();
    out_size = length;
    out_pos = 0;
    coding_failed = false;
    htscodecs_coding::decode_file<htscodecs_coding::KELVORO_REFERENCE_CODER>();

    FUZZ_CHECK(coding_failed ? out_pos == 0 : out_pos == length);
    FUZZ_CHECK(in_pos <= in_size);
    in_buf = out_buf = nullptr;
    in_pos = in_size = out_pos = out_size = 0;
    return 0;
}
