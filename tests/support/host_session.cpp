// Sessions and the named block, on the fake desktop: every process runs in a
// session (1 unless set), and OpenSessionSection hands out one zeroed block
// per session and name, the same memory to every process of that session,
// as a named section in Local\ does. A section someone else made first
// (SquatSection) is refused, as the real one refuses an object that this
// user did not make at ordinary integrity or above.
#include "host_internal.h"

#include "platform/session_section.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace hostdesk {
namespace {

struct Section {
    std::unique_ptr<uint64_t[]> memory;  // 8-byte aligned, as a mapped view is page aligned
    size_t bytes = 0;
    size_t views = 0;
    bool foreign = false;
};

struct Sessions {
    std::mutex mu;
    std::map<DWORD, DWORD> sessionOf;  // pid -> session
    std::map<std::pair<DWORD, std::wstring>, Section> sections;
};

Sessions &All() {
    static Sessions all;
    return all;
}

DWORD SessionOf(Sessions &all, DWORD pid) {
    auto it = all.sessionOf.find(pid);
    return it == all.sessionOf.end() ? 1 : it->second;
}

}  // namespace

void SetProcessSession(DWORD pid, DWORD session) {
    Sessions &all = All();
    std::lock_guard<std::mutex> lock(all.mu);
    all.sessionOf[pid] = session;
}

void SquatSection(DWORD session, const wchar_t *name) {
    Sessions &all = All();
    std::lock_guard<std::mutex> lock(all.mu);
    Section &s = all.sections[{session, name}];
    s.foreign = true;
}

size_t LiveSections() {
    Sessions &all = All();
    std::lock_guard<std::mutex> lock(all.mu);
    size_t n = 0;
    for (const auto &entry : all.sections) n += entry.second.views > 0 && !entry.second.foreign;
    return n;
}

namespace internal {
DWORD SessionOfProcess(DWORD pid) {
    Sessions &all = All();
    std::lock_guard<std::mutex> lock(all.mu);
    return SessionOf(all, pid);
}

void ResetSessions() {
    Sessions &all = All();
    std::lock_guard<std::mutex> lock(all.mu);
    all.sessionOf.clear();
    all.sections.clear();
}
}  // namespace internal

}  // namespace hostdesk

BOOL ProcessIdToSessionId(DWORD dwProcessId, DWORD *pSessionId) {
    const hostdesk::internal::Inside inside;
    if (hostdesk::internal::EnterOp(hostdesk::Op::ProcessIdToSessionId) || !pSessionId) return FALSE;
    hostdesk::Sessions &all = hostdesk::All();
    std::lock_guard<std::mutex> lock(all.mu);
    *pSessionId = hostdesk::SessionOf(all, dwProcessId);
    return TRUE;
}

SessionSection OpenSessionSection(const wchar_t *name, size_t bytes, bool create, bool *created) {
    const hostdesk::internal::Inside inside;
    *created = false;
    if (hostdesk::internal::EnterOp(hostdesk::Op::OpenSessionSection)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    hostdesk::Sessions &all = hostdesk::All();
    std::lock_guard<std::mutex> lock(all.mu);
    const DWORD session = hostdesk::SessionOf(all, hostdesk::internal::CurrentPid());
    auto it = all.sections.find({session, name});
    if (it == all.sections.end()) {
        if (!create) {
            SetLastError(2);  // ERROR_FILE_NOT_FOUND
            return {};
        }
        hostdesk::Section s;
        s.memory.reset(new uint64_t[(bytes + 7) / 8]());
        s.bytes = bytes;
        it = all.sections.emplace(std::make_pair(session, std::wstring(name)), std::move(s)).first;
        *created = true;
    }
    hostdesk::Section &s = it->second;
    if (s.foreign) {
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    if (s.bytes < bytes) {
        SetLastError(ERROR_INVALID_DATA);
        return {};
    }
    ++s.views;
    // The handle names the section for CloseSessionSection.
    return {s.memory.get(), reinterpret_cast<HANDLE>(&s)};
}

void CloseSessionSection(SessionSection section) {
    if (!section.mapping) return;
    hostdesk::Sessions &all = hostdesk::All();
    std::lock_guard<std::mutex> lock(all.mu);
    for (auto it = all.sections.begin(); it != all.sections.end(); ++it) {
        if (reinterpret_cast<HANDLE>(&it->second) != section.mapping) continue;
        // The last view gone, the section goes too, as a named section does.
        if (--it->second.views == 0) all.sections.erase(it);
        return;
    }
}
