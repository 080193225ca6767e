// One model of the table alone (model_kernels.h): compiled once per model,
// with KELVORO_MODEL naming it and KELVORO_KERNEL_ENTRY the object that the
// benchmark's list of models names.
#include KELVORO_MODEL_HEADER

#include "bench/model_kernels.h"

extern const model_kernels::kernel KELVORO_KERNEL_ENTRY;
const model_kernels::kernel KELVORO_KERNEL_ENTRY = {
    KELVORO_KERNEL_NAME, &KELVORO_MODEL::encode_file<model_kernels::recorder>,
    &KELVORO_MODEL::encode_file<model_kernels::folder>, &KELVORO_MODEL::decode_file<model_kernels::replayer<true>>,
    &KELVORO_MODEL::decode_file<model_kernels::replayer<false>>};
