// The one header that picks the platform for the code inside the tree: the
// Windows API itself when built for Windows, and on the host the fake
// desktop's declarations of the same operations under the same names
// (host_types.h here, implemented in tests/support), over which the logic is
// tested. Code never includes windows.h itself and never branches on _WIN32
// in its body; the public headers, which a user's program includes, include
// windows.h plainly and leave its macros to the user.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include "host_types.h"
#endif
