/*
 * Turns the text of /proc/cpuinfo into a short description of the processor. The text is split at
 * colons into keys and values, and only the first processor's block is used. Anything absent or
 * unreadable stays empty instead of raising an error, so the description shrinks to what is known.
 */
#include "tools/compare/machine.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace compare {

namespace {

// Gives a number only when the entire string is one from 0 to 1000000, a range that fits an int;
// "7B" stops at the B and gives none.
std::optional<int> whole_number(const std::string& s)
{
    // strtol would read an empty string as 0 and leave `end` on the terminator, which looks like
    // success.
    if (s.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || v < 0 || v > 1000000)
        return std::nullopt;
    return static_cast<int>(v);
}

std::string trimmed(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t");
    size_t b = s.find_last_not_of(" \t\r");
    // A line holding only "\r" gives a = 0 and b = npos; npos - 0 + 1 wraps to 0, so the result is
    // empty and the line counts as blank.
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

}  // namespace

std::string machine_info::description() const
{
    std::string numbers;
    if (family)
        numbers = "family " + std::to_string(*family);
    if (model)
        numbers += (numbers.empty() ? "" : ", ") + std::string("model ") + std::to_string(*model);
    if (numbers.empty())
        return model_name;
    return model_name.empty() ? numbers : model_name + " (" + numbers + ")";
}

machine_info parse_cpuinfo(const std::string& text)
{
    machine_info m;
    std::istringstream in(text);
    std::string line;
    bool name_seen = false, family_seen = false, model_seen = false;
    while (std::getline(in, line)) {
        if (trimmed(line).empty()) {
            if (name_seen || family_seen || model_seen)
                break;  // the end of the first processor's block
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = trimmed(line.substr(0, colon)), value = trimmed(line.substr(colon + 1));
        // Keys are compared in full, so "model" does not also catch "model name".
        if (key == "model name" && !name_seen) {
            m.model_name = value;
            name_seen = true;
        } else if (key == "cpu family" && !family_seen) {
            m.family = whole_number(value);
            family_seen = true;
        } else if (key == "model" && !model_seen) {
            m.model = whole_number(value);
            model_seen = true;
        }
    }
    return m;
}

machine_info this_machine()
{
    // If the file cannot be opened the text is empty, and so is every field of the result.
    std::ifstream f("/proc/cpuinfo");
    return parse_cpuinfo(std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()));
}

}  // namespace compare
