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
// MSVC gives volatile accesses acquire and release semantics only on x86 and
// x64 (/volatile:ms, its default there). On ARM64 they are plain accesses,
// and the hand-over of the record would rest on nothing.
#if !defined(_M_IX86) && !defined(_M_X64)
#error "tirvale's shared words need acquire and release ordering; with MSVC only x86 and x64 builds give it to volatile"
#endif
template <class T> inline T LoadWord(const T &word) { return *static_cast<const volatile T *>(&word); }
template <class T> inline void StoreWord(T &word, T value) { *static_cast<volatile T *>(&word) = value; }
template <class T> inline T LoadAcquire(const T &word) { return LoadWord(word); }
template <class T> inline void StoreRelease(T &word, T value) { StoreWord(word, value); }
// Read after an interlocked operation, which is a full barrier on x86 and x64.
template <class T> inline T LoadSeqCst(const T &word) { return LoadWord(word); }
template <class T> inline T *CompareExchangePointer(T **slot, T *value, T *expected) {
    return static_cast<T *>(_InterlockedCompareExchangePointer(reinterpret_cast<void *volatile *>(slot), value, expected));
}
#else
// GCC and Clang: real atomics, right on every architecture.
template <class T> inline T LoadWord(const T &word) { return __atomic_load_n(&word, __ATOMIC_RELAXED); }
template <class T> inline void StoreWord(T &word, T value) { __atomic_store_n(&word, value, __ATOMIC_RELAXED); }
template <class T> inline T LoadAcquire(const T &word) { return __atomic_load_n(&word, __ATOMIC_ACQUIRE); }
template <class T> inline void StoreRelease(T &word, T value) { __atomic_store_n(&word, value, __ATOMIC_RELEASE); }
// A load in the one total order of interlocked operations: after a store
// made with one, it sees what the other side stored before its own.
template <class T> inline T LoadSeqCst(const T &word) { return __atomic_load_n(&word, __ATOMIC_SEQ_CST); }
// Stores value if *slot holds expected; returns what *slot held before
// (expected when the store was made).
template <class T> inline T *CompareExchangePointer(T **slot, T *value, T *expected) {
    __atomic_compare_exchange_n(slot, &expected, value, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    return expected;
}
#endif
