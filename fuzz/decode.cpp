// Fuzz target: any bytes, decoded as a compressed file of one program.
// Whatever the stream holds, the decoder must produce exactly the header's
// number of bytes, read only forwards inside its input and write only inside
// its output.
#include "fuzz/harness.h"

namespace {

// Decoding time grows with the header's length, and a run must stay fast. Lengths up to 2^16 are
// kept, enough for the first rescale of every model (o0c_v0's comes after
// 65281 bytes, the others' after 4079 to 8161); a larger header, which almost
// every mutation of the top bytes gives, is folded to at most 4096. Longer
// damaged streams are decoded by the test suite.
constexpr uint32_t kept_length = 1u << 16;
constexpr uint32_t folded_length = 4096;

uint32_t capped(uint32_t header)
{
    return header <= kept_length ? header : header % (folded_length + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < compressed_file::header_size)  // the driver refuses such a file
        return 0;
    fuzz::bytes file(data, data + size);
    const uint32_t length = capped(static_cast<uint32_t>(compressed_file::header_length(file)));
    auto header = compressed_file::header(length);
    std::copy(header.begin(), header.end(), file.begin());

    uint64_t consumed = 0;
    fuzz::bytes restored = fuzz::decompress(file, consumed);
    FUZZ_CHECK(restored.size() == length);
    FUZZ_CHECK(consumed <= file.size());
    return 0;
}
