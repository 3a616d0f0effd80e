// Internal to the fake desktop: what its files share with each other. Tests
// use host_desktop.h.
#pragma once

#include "host_desktop.h"

namespace hostdesk {
namespace internal {

// Counts a call of op, runs its action and tells whether it is to fail.
bool EnterOp(Op op);
// The fake process the calling thread runs in.
DWORD CurrentPid();
// Marks the calling thread as inside a desktop operation while it lives.
struct Inside {
    Inside();
    ~Inside();
    Inside(const Inside &) = delete;
    Inside &operator=(const Inside &) = delete;
};
// Called by Reset.
void ResetSessions();
// The session a process runs in (1 unless set).
DWORD SessionOfProcess(DWORD pid);

}  // namespace internal
}  // namespace hostdesk
