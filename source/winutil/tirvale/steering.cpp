// Where a notification goes: the window and message, kept in a section
// labelled at the controller's own integrity level, apart from the block
// that every process of the user at medium integrity may write.
//
// What Windows enforces: a process below an object's mandatory label gets
// no write access to it when the label carries no-write-up, whatever the
// access list grants. So a medium process can read an elevated controller's
// steering but never change it. The hook trusts a steering section only if
// this user made it with a label at least the level the block names and at
// least the hook's own process's level: on Windows a hook is loaded only
// into processes at or below its installer's level, so its installer's
// steering always passes, and one planted by a lesser process never does
// in a process above that lesser one.
#include "shared_block.h"

#include <cwchar>

namespace {

// The section's name for one level: the steering name and the level in hex.
bool SteeringName(DWORD level, wchar_t (&name)[48]) {
    return std::swprintf(name, sizeof name / sizeof name[0], L"%ls-%04lx", TIRVALE_STEERING_NAME,
                         static_cast<unsigned long>(level)) > 0;
}

}  // namespace

DWORD OwnIntegrity() {
    DWORD level = LoadWord(g_process.dwIntegrity);
    if (!level) {
        level = ProcessIntegrityLevel();
        StoreWord(g_process.dwIntegrity, level);
    }
    return level;
}

Steering *ControllerSteering() {
    if (Steering *s = LoadAcquire(g_process.ownSteering)) return s;
    if (LoadWord(g_process.fSteeringRefused)) return nullptr;
    wchar_t name[48];
    if (!SteeringName(OwnIntegrity(), name)) return nullptr;
    bool created = false;
    const SessionSection section = OpenLabelledSection(name, sizeof(Steering), OwnIntegrity(), true, &created);
    if (!section.view) {
        StoreWord(g_process.fSteeringRefused, true);
        return nullptr;
    }
    Steering *s = static_cast<Steering *>(section.view);
    if (Steering *other = CompareExchangePointer(&g_process.ownSteering, s, static_cast<Steering *>(nullptr))) {
        CloseSessionSection(section);  // another thread of this process was first
        return other;
    }
    g_process.ownSteeringSection = section;
    return s;
}

const Steering *HookSteering(SharedBlock &b) {
    const DWORD level = LoadWord(b.dwSteeringLevel);
    ProcessState::SteeringView *slot = nullptr;
    for (auto &v : g_process.steeringViews) {
        if (LoadWord(v.level) == level) {
            if (const Steering *s = LoadAcquire(v.view)) return s;
            slot = &v;
            break;
        }
    }
    // Below the hook's own level the section may have been made by a lesser
    // process than this one; below medium by a sandboxed one.
    const DWORD own = OwnIntegrity();
    if (level < own || level < SECURITY_MANDATORY_MEDIUM_RID) return nullptr;
    if (InterlockedCompareExchange(&g_process.lSteeringBusy, 1, 0) != 0) return nullptr;
    const Steering *result = nullptr;
    if (!slot) {
        // A free slot, or one whose level could not be had: a block that
        // names one made-up level after another must not use up the slots.
        for (auto &v : g_process.steeringViews) {
            if (!LoadWord(v.level) || !LoadWord(v.view)) {
                slot = &v;
                StoreWord(v.level, level);
                StoreWord(v.dwFailedTick, DWORD{0});
                break;
            }
        }
    }
    const DWORD failed = slot ? LoadWord(slot->dwFailedTick) : 0;
    if (slot && (!failed || GetTickCount() - (failed & ~1u) >= kSteeringRetryMs)) {
        wchar_t name[48];
        bool created = false;
        const SessionSection section = SteeringName(level, name)
                                           ? OpenLabelledSection(name, sizeof(Steering), level, false, &created)
                                           : SessionSection{};
        if (section.view) {
            slot->section = section;
            result = static_cast<const Steering *>(section.view);
            StoreRelease(slot->view, result);
        } else {
            StoreWord(slot->dwFailedTick, static_cast<DWORD>(GetTickCount() | 1u));
        }
    }
    InterlockedExchange(&g_process.lSteeringBusy, 0);
    return result;
}

void CloseSteering() {
    for (auto &v : g_process.steeringViews) {
        if (v.view) CloseSessionSection(v.section);
        v = {};
    }
    if (g_process.ownSteering) CloseSessionSection(g_process.ownSteeringSection);
    g_process.ownSteering = nullptr;
    g_process.ownSteeringSection = {};
}
