#include "whole_number.h"

namespace tool_common {

bool ParseWholeNumber(const std::string &text, unsigned long long min, unsigned long long max,
                      unsigned long long *value) {
    if (text.empty() || text.size() > 20) return false;
    unsigned long long v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (digit > max || v > (max - digit) / 10) return false;
        v = v * 10 + digit;
    }
    if (v < min) return false;
    *value = v;
    return true;
}

}  // namespace tool_common
