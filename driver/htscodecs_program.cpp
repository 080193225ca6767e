// One reference program: a coder of the htscodecs library at one order, named
// by the build's list of reference programs (KELVORO_REFERENCE_CODER and
// KELVORO_REFERENCE_ORDER), in place of a model and a range coder.
#include "driver/htscodecs_coding.h"

#include "driver/program.h"

using coder = htscodecs_coding::KELVORO_REFERENCE_CODER;
constexpr int order = KELVORO_REFERENCE_ORDER;

const char* const iolib_component = "IOLIB/io_ramd";
const char* const coder_component = coder::component;
const char* const model_component = htscodecs_coding::order_component<order>;

void encode_file() { htscodecs_coding::encode_file<coder, order>(); }
void decode_file() { htscodecs_coding::decode_file<coder>(); }
