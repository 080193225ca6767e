// Fuzz target: any bytes, encoded and decoded again by one program. The file
// must carry the length in its header, and decoding must restore every byte
// and read exactly the stream that encoding wrote, no more.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::bytes file = fuzz::compress({data, size});
    FUZZ_CHECK(file.size() >= compressed_file::header_size);
    FUZZ_CHECK(compressed_file::header_length(file) == size);

    uint64_t consumed = 0;
    fuzz::bytes restored = fuzz::decompress(file, consumed);
    FUZZ_CHECK(restored.size() == size);
    FUZZ_CHECK(size == 0 || std::memcmp(restored.data(), data, size) == 0);
    FUZZ_CHECK(consumed == file.size());
    return 0;
}
