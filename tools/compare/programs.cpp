/*
 * Builds the list of known programs, once, on the first call, by expanding the build's two tables
 * with a macro for each kind of row.
 */
#include "tools/compare/programs.h"

#include "kelvoro_program_headers.inc"

namespace compare {

std::string component_name(const std::string& component)
{
    // Cuts after the last slash; a name without one comes back whole.
    size_t slash = component.rfind('/');
    return slash == std::string::npos ? component : component.substr(slash + 1);
}

const std::vector<program_info>& known_programs()
{
#define KELVORO_PROGRAM(name, coder, model) \
    {name, component_name(model::component), component_name(coder::component), "", false},
#define KELVORO_REFERENCE_PROGRAM(name, label) {name, "", "", label, true},
    static const std::vector<program_info> programs = {
#include "kelvoro_programs.inc"
#include "kelvoro_reference_programs.inc"
    };
#undef KELVORO_REFERENCE_PROGRAM
#undef KELVORO_PROGRAM
    return programs;
}

}  // namespace compare
