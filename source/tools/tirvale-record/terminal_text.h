// Text that tirvale-record prints: names and messages made safe for a
// terminal, and its error lines.
#pragma once

#include <string>

namespace record_tool {

// Text for a terminal. A file name may hold any byte, and its control
// characters (C0, DEL, C1) would be taken as commands: they, and bytes that
// are not UTF-8, are shown as \xNN.
std::string Shown(const std::string &text);

// "tirvale-record: TEXT" on stderr, the text shown safely.
void Error(const std::string &text);

}  // namespace record_tool
