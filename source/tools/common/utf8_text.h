// UTF-8 as the tools read it: one decoder of well-formed sequences, and wide
// text (wmain's arguments, Windows paths) to UTF-8 and back for the libraries
// that take UTF-8, CLI11 and the JSON writer. wchar_t is UTF-16 on Windows
// and UTF-32 elsewhere; both are read. A lone surrogate becomes U+FFFD: it
// has no UTF-8 form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tool_common {

// The length of the well-formed UTF-8 sequence at text[i] (shortest form, no
// surrogates, at most U+10FFFF) with its code point in *cp, or 0.
size_t Utf8At(const std::string &text, size_t i, uint32_t *cp);

std::string Utf8FromWide(const std::wstring &text);
std::wstring WideFromUtf8(const std::string &text);

}  // namespace tool_common
