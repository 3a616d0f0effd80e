// The system's own sentence for a Windows error code, for the watch's error
// lines ("cannot load tirvale.dll (Windows error 126: The specified module
// could not be found.)").
#pragma once

#include <string>

// The message text in the user's language, without its trailing line end;
// empty when the system has none for the code.
std::wstring SystemMessage(unsigned long code);
