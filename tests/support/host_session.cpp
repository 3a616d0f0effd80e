// Sessions and the named block, on the fake desktop: every process runs in a
// session (1 unless set), and OpenSessionSection hands out one zeroed block
// per session and name, the same memory to every process of that session,
// as a named section in Local\ does. A section someone else made first
// (SquatSection) is refused, as the real one refuses an object that this
// user did not make at ordinary integrity or above. Processes have an
// integrity level (medium unless set), and labelled sections
// (OpenLabelledSection) keep the rules Windows enforces for mandatory
// labels, which Wine stores but does not enforce.
#include "host_internal.h"

#include "platform/session_section.h"

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace hostdesk {
namespace {

// Page-aligned memory that the system zeroes on first touch, as a section's
// pages are: a block that is mostly room costs only the pages used.
struct Unmap {
    size_t bytes;
    void operator()(void *p) const { munmap(p, bytes); }
};

struct Section {
    std::unique_ptr<void, Unmap> memory{nullptr, Unmap{0}};
    size_t bytes = 0;
    size_t views = 0;
    bool foreign = false;
    DWORD label = SECURITY_MANDATORY_MEDIUM_RID;
};

struct Sessions {
    std::mutex mu;
    std::map<DWORD, DWORD> sessionOf;  // pid -> session
    std::map<DWORD, DWORD> integrityOf;  // pid -> mandatory level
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

DWORD IntegrityOf(Sessions &all, DWORD pid) {
    auto it = all.integrityOf.find(pid);
    return it == all.integrityOf.end() ? DWORD{SECURITY_MANDATORY_MEDIUM_RID} : it->second;
}

}  // namespace

void SetProcessSession(DWORD pid, DWORD session) {
    Sessions &all = All();
    std::lock_guard<std::mutex> lock(all.mu);
    all.sessionOf[pid] = session;
}

void SetProcessIntegrity(DWORD pid, DWORD level) {
    Sessions &all = All();
    std::lock_guard<std::mutex> lock(all.mu);
    all.integrityOf[pid] = level;
}

void SquatSection(DWORD session, const wchar_t *name) {
    Sessions &all = All();
    std::lock_guard<std::mutex> lock(all.mu);
    Section &s = all.sections[{session, name}];
    s.foreign = true;
}

size_t SectionPagesTouched(const void *view, size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pages = (bytes + page - 1) / page;
    std::vector<unsigned char> in(pages);
    if (mincore(const_cast<void *>(view), bytes, in.data()) != 0) return 0;
    size_t n = 0;
    for (unsigned char c : in) n += c & 1;
    return n;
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
    all.integrityOf.clear();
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

DWORD ProcessIntegrityLevel() {
    hostdesk::Sessions &all = hostdesk::All();
    std::lock_guard<std::mutex> lock(all.mu);
    return hostdesk::IntegrityOf(all, hostdesk::internal::CurrentPid());
}

namespace hostdesk {
namespace {

// What both kinds of section share: one per session and name, zeroed when
// made, refused when someone else made it or it is too small. A labelled
// one (level non-zero) follows Windows' rules for mandatory labels: its
// maker's label is at most its own level; a process below the label gets
// no write access (no write up) but may read; and the library's own check,
// that this user made it at level or above, refuses the rest. An unlabelled
// one counts as medium.
SessionSection Open(Op op, const wchar_t *name, size_t bytes, bool create, bool *created, DWORD level,
                    bool map = true) {
    const internal::Inside inside;
    *created = false;
    if (internal::EnterOp(op)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    Sessions &all = All();
    std::lock_guard<std::mutex> lock(all.mu);
    const DWORD pid = internal::CurrentPid();
    const DWORD own = IntegrityOf(all, pid);
    auto it = all.sections.find({SessionOf(all, pid), name});
    if (it == all.sections.end()) {
        if (!create) {
            SetLastError(2);  // ERROR_FILE_NOT_FOUND
            return {};
        }
        if (level > own) {
            SetLastError(ERROR_ACCESS_DENIED);
            return {};
        }
        Section s;
        void *p = mmap(nullptr, bytes ? bytes : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            SetLastError(8);  // ERROR_NOT_ENOUGH_MEMORY
            return {};
        }
        s.memory = std::unique_ptr<void, Unmap>(p, Unmap{bytes ? bytes : 1});
        s.bytes = bytes;
        if (level) s.label = level;
        it = all.sections.emplace(std::make_pair(SessionOf(all, pid), std::wstring(name)), std::move(s)).first;
        *created = true;
    }
    Section &s = it->second;
    if (s.foreign || (level && ((create && own < s.label) || s.label < level))) {
        *created = false;
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    if (s.bytes < bytes) {
        SetLastError(ERROR_INVALID_DATA);
        return {};
    }
    ++s.views;
    // The handle names the section for CloseSessionSection; a hold has it
    // without a view.
    return {map ? s.memory.get() : nullptr, reinterpret_cast<HANDLE>(&s)};
}

}  // namespace
}  // namespace hostdesk

SessionSection OpenLabelledSection(const wchar_t *name, size_t bytes, DWORD level, bool create, bool *created) {
    return hostdesk::Open(hostdesk::Op::OpenLabelledSection, name, bytes, create, created, level);
}

SessionSection OpenSessionSection(const wchar_t *name, size_t bytes, bool create, bool *created) {
    return hostdesk::Open(hostdesk::Op::OpenSessionSection, name, bytes, create, created, 0);
}

SessionSection HoldSessionSection(const wchar_t *name, size_t bytes) {
    bool created = false;
    return hostdesk::Open(hostdesk::Op::HoldSessionSection, name, bytes, true, &created, 0, false);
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
