// One program of the suite: the model and coder that the build's table names
// for it (KELVORO_MODEL and KELVORO_CODER), composed into its coding routines.
#include KELVORO_CODER_HEADER
#include KELVORO_MODEL_HEADER

#include "driver/program.h"

const char* const iolib_component = "IOLIB/io_ramd";
const char* const coder_component = KELVORO_CODER::component;
const char* const model_component = KELVORO_MODEL::component;

void encode_file() { KELVORO_MODEL::encode_file<KELVORO_CODER>(); }
void decode_file() { KELVORO_MODEL::decode_file<KELVORO_CODER>(); }
