// Sessions and the named block, on the fake desktop: every process runs in a
// session (1 unless set), and OpenSessionSection hands out one zeroed block
// per session and name, the same memory to every process of that session,
// as a named section in Local\ does. A section someone else made first
// (SquatSection) is refused, as the real one refuses an object that this
// user did not make at ordinary integrity or above.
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
        void *p = mmap(nullptr, bytes ? bytes : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            SetLastError(8);  // ERROR_NOT_ENOUGH_MEMORY
            return {};
        }
        s.memory = std::unique_ptr<void, hostdesk::Unmap>(p, hostdesk::Unmap{bytes ? bytes : 1});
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
