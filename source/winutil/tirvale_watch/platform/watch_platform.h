// The one place where the hook set (thread_hooks.h) learns which platform it
// is built for: the Windows operations under their own names, the real ones
// on Windows, the fake desktop's on the host (tests/support), where its
// decisions are tested.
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
