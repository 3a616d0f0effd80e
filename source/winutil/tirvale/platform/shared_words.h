// Whole-word loads and stores of memory that other threads and processes
// use at the same time, without a lock. Compiler-specific, so it lives with
// the platform layer.
#pragma once

// Words that threads read and write at the same time without a lock go
// through these, so that each access is one whole-word load or store that
// the compiler may neither split, merge nor repeat. On x86 they are the same
// plain moves. TIRVALE_Enable stores fArmed with release and the hook tests it
// under the capture lock with acquire: whatever the controlling application
// read of the record before re-arming is then read before the next capture
// rewrites it.
#if defined(_MSC_VER) && !defined(__clang__)
// MSVC's volatile accesses on x86 are whole-word, acquire on load and
// release on store.
template <class T> inline T LoadWord(const T &word) { return *static_cast<const volatile T *>(&word); }
template <class T> inline void StoreWord(T &word, T value) { *static_cast<volatile T *>(&word) = value; }
template <class T> inline T LoadAcquire(const T &word) { return LoadWord(word); }
template <class T> inline void StoreRelease(T &word, T value) { StoreWord(word, value); }
#else
template <class T> inline T LoadWord(const T &word) { return __atomic_load_n(&word, __ATOMIC_RELAXED); }
template <class T> inline void StoreWord(T &word, T value) { __atomic_store_n(&word, value, __ATOMIC_RELAXED); }
template <class T> inline T LoadAcquire(const T &word) { return __atomic_load_n(&word, __ATOMIC_ACQUIRE); }
template <class T> inline void StoreRelease(T &word, T value) { __atomic_store_n(&word, value, __ATOMIC_RELEASE); }
#endif
