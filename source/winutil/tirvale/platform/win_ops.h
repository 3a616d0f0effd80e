// The one place where the library learns which platform it is built for.
// The logic includes only this header and calls the Windows operations under
// their own names; on Windows they are the real ones, on the host they are
// the fake desktop's (tests/support/host_desktop.cpp).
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
