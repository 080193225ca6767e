/*
 * Measures a model's ideal code length by running its own encoding loop over the data with a coder
 * that only tallies. The memory streams and the tally are shared by the whole process, so calls
 * must not overlap.
 */
#include "tools/compare/model_cost.h"

#include <cmath>
#include <vector>

#include "IOLIB/io_ramd.h"
#include "kelvoro_program_headers.inc"
#include "tools/compare/programs.h"

namespace compare {

namespace {

template <void (*Encode)()>
model_cost run_model(std::span<const uint8_t> data)
{
    // The cost coder writes nothing: the output stream stays empty.
    in_buf = const_cast<uint8_t*>(data.data());
    in_size = data.size();
    in_pos = 0;
    out_buf = nullptr;
    out_size = out_pos = 0;
    out_overflow = false;
    Encode();
    // Lets go of the caller's data, which need not outlive this call.
    in_buf = nullptr;
    in_size = in_pos = 0;
    return cost_coder::tally;
}

struct model_entry {
    std::string model;
    model_cost (*run)(std::span<const uint8_t>);
};

}  // namespace

const double* cost_coder::log2_table()
{
    static const std::vector<double> table = [] {
        // 65537 entries make 65536 a valid index. Entry 0 stays 0, as log2(0) is not finite.
        std::vector<double> t(65537);
        for (size_t x = 1; x < t.size(); ++x)
            t[x] = std::log2(static_cast<double>(x));
        return t;
    }();
    return table.data();
}

std::optional<model_cost> cost_of(const std::string& model, std::span<const uint8_t> data)
{
#define KELVORO_PROGRAM(name, coder, model) \
    {component_name(model::component), &run_model<model::encode_file<cost_coder>>},
    static const std::vector<model_entry> models = {
#include "kelvoro_programs.inc"
    };
#undef KELVORO_PROGRAM
    // A model built with several coders is listed several times; the first match serves.
    for (const model_entry& m : models)
        if (m.model == model)
            return m.run(data);
    return std::nullopt;
}

}  // namespace compare
