// Whole-number options of the tools' command lines, on CLI11.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace tool_common {

// Digits only, from min to max. The library's own conversion goes through
// strtoull with base 0, which skips blanks, takes a sign ("-5" wraps to a
// huge count) and reads "010" as octal.
bool ParseWholeNumber(const std::string &text, unsigned long long min, unsigned long long max,
                      unsigned long long *value);

// An option NAME (CLI11's "-n,--count" form) that takes a whole number from
// min to max into *value; a bad one is a usage error that says what it takes,
// e.g. "takes a whole number of seconds up to 2147483".
template <typename T>
CLI::Option *AddWholeNumber(CLI::App &app, const std::string &name, T *value, unsigned long long min,
                            unsigned long long max, const std::string &takes, const std::string &help = "") {
    CLI::Option *option = app.add_option_function<std::string>(
        name,
        [value, min, max, takes, name](const std::string &text) {
            unsigned long long v = 0;
            if (!ParseWholeNumber(text, min, max, &v))
                throw CLI::ValidationError(name.substr(name.rfind(',') + 1), "takes " + takes + ", not '" + text + "'");
            *value = static_cast<T>(v);
        },
        help);
    return option->type_name("N");
}

}  // namespace tool_common
