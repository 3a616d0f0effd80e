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

// The shared block lives in a data section that the loader maps once for all
// processes. GNU ld ignores SECTIONS lines in a .def file, so GCC needs the
// attribute; MSVC needs the section declared before __declspec(allocate).
// The host build has one process and needs neither.
#if defined(_WIN32) && defined(_MSC_VER)
#pragma section("ShareDat", read, write, shared)
#define TIRVALE_SHARED_SECTION __declspec(allocate("ShareDat"))
#elif defined(_WIN32) && defined(__GNUC__)
#define TIRVALE_SHARED_SECTION __attribute__((section("ShareDat"), shared))
#elif defined(_WIN32)
#error "tirvale needs a compiler that can place data in a shared section (GCC/MinGW or MSVC)"
#else
#define TIRVALE_SHARED_SECTION
#endif
