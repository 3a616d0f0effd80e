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
#include "steering.h"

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
    for (const auto &v : g_process.steeringViews) {
        // The level again after the view: a slot whose level could not be
        // opened may be taken for another level meanwhile (level stored
        // before view), and its view must not pass for this level's.
        if (LoadWord(v.level) != level) continue;
        const Steering *s = LoadAcquire(v.view);
        if (s && LoadWord(v.level) == level) return s;
    }
    // Below the hook's own level the section may have been made by a lesser
    // process than this one; below medium by a sandboxed one.
    const DWORD own = OwnIntegrity();
    if (level < own || level < SECURITY_MANDATORY_MEDIUM_RID) return nullptr;
    if (InterlockedCompareExchange(&g_process.lSteeringBusy, 1, 0) != 0) return nullptr;
    // Under the busy flag the slots change only here. This level's slot if
    // it has one; else a free slot, else one whose level could not be
    // opened: the block's level is any writer's to name, and levels that
    // name no section must not use up the slots that a controller's real
    // level needs. A reused slot keeps its failure's tick, so that a writer
    // cycling through levels costs at most one open a kSteeringRetryMs.
    ProcessState::SteeringView *slot = nullptr;
    ProcessState::SteeringView *spare = nullptr;
    for (auto &v : g_process.steeringViews) {
        if (v.level == level) {
            slot = &v;
            break;
        }
        if (!v.level && (!spare || spare->level)) spare = &v;
        if (!spare && !v.view) spare = &v;
    }
    if (!slot && spare) {
        slot = spare;
        StoreWord(slot->level, level);
    }
    const Steering *result = slot ? slot->view : nullptr;
    const DWORD failed = slot ? slot->dwFailedTick : 0;
    if (slot && !result && (!failed || GetTickCount() - (failed & ~1u) >= kSteeringRetryMs)) {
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
