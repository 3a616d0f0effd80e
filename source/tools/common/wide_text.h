// Wide text (wmain's arguments, Windows paths) to UTF-8 and back, for the
// libraries that take UTF-8: CLI11 and the JSON writer. wchar_t is UTF-16 on
// Windows and UTF-32 elsewhere; both are read. A lone surrogate becomes
// U+FFFD: it has no UTF-8 form.
#pragma once

#include <string>

namespace tool_common {

std::string Utf8FromWide(const std::wstring &text);
std::wstring WideFromUtf8(const std::string &text);

}  // namespace tool_common
