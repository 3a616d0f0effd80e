// The session section on Windows: a named file mapping in Local\ with an
// explicit owner, access list and integrity label.
#include "session_section.h"

#include <aclapi.h>
#include <sddl.h>

#include <cwchar>

namespace {

// The user of this process, as a string SID for the descriptor.
bool UserSid(wchar_t **text, PSID *sid, BYTE *buffer, DWORD size) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD got = 0;
    const BOOL ok = GetTokenInformation(token, TokenUser, buffer, size, &got);
    CloseHandle(token);
    if (!ok) return false;
    *sid = reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid;
    return ConvertSidToStringSidW(*sid, text) != FALSE;
}

// Made by a process of this user at ordinary integrity or above: owned by
// this user (the creator names itself owner), and labelled medium or higher.
// An object without a label counts as medium, as the platform treats it. A
// process at low integrity can neither give its object a higher label nor
// take another user's SID as owner.
bool MadeByThisUser(HANDLE mapping, PSID user) {
    PSID owner = nullptr;
    PACL sacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(mapping, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION, &owner,
                        nullptr, nullptr, &sacl, &sd) != ERROR_SUCCESS)
        return false;
    bool ok = owner && EqualSid(owner, user);
    for (DWORD i = 0; ok && sacl && i < sacl->AceCount; ++i) {
        ACE_HEADER *ace = nullptr;
        if (!GetAce(sacl, i, reinterpret_cast<void **>(&ace)) || ace->AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE) continue;
        PSID label = &reinterpret_cast<SYSTEM_MANDATORY_LABEL_ACE *>(ace)->SidStart;
        const DWORD rid = *GetSidSubAuthority(label, *GetSidSubAuthorityCount(label) - 1u);
        ok = rid >= SECURITY_MANDATORY_MEDIUM_RID;
    }
    LocalFree(sd);
    return ok;
}

}  // namespace

SessionSection OpenSessionSection(const wchar_t *name, size_t bytes, bool create, bool *created) {
    *created = false;
    wchar_t fullName[96];
    if (std::swprintf(fullName, sizeof fullName / sizeof fullName[0], L"Local\\%ls", name) < 0) {
        SetLastError(ERROR_INVALID_NAME);
        return {};
    }
    BYTE userBuffer[128];
    PSID user = nullptr;
    wchar_t *userText = nullptr;
    if (!UserSid(&userText, &user, userBuffer, sizeof userBuffer)) return {};

    HANDLE mapping = nullptr;
    bool existed = true;
    if (create) {
        // Owned by this user; full access for this user and the system, none
        // for anyone else; a medium label that keeps lesser processes from
        // writing and from reading.
        wchar_t sddl[256];
        std::swprintf(sddl, sizeof sddl / sizeof sddl[0], L"O:%lsD:P(A;;GA;;;%ls)(A;;GA;;;SY)S:(ML;;NWNR;;;ME)",
                      userText, userText);
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr)) {
            LocalFree(userText);
            return {};
        }
        SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
        mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, static_cast<DWORD>(bytes), fullName);
        existed = mapping && GetLastError() == ERROR_ALREADY_EXISTS;
        LocalFree(sd);
    } else {
        // READ_CONTROL too: the owner and label are checked below.
        mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE | READ_CONTROL, FALSE, fullName);
    }
    LocalFree(userText);
    if (!mapping) return {};
    // A section this call did not make is trusted only if this user made it.
    if (existed && !MadeByThisUser(mapping, user)) {
        CloseHandle(mapping);
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    void *view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, bytes);
    MEMORY_BASIC_INFORMATION region;
    if (!view || !VirtualQuery(view, &region, sizeof region) || region.RegionSize < bytes) {
        const DWORD error = view ? ERROR_INVALID_DATA : GetLastError();
        if (view) UnmapViewOfFile(view);
        CloseHandle(mapping);
        SetLastError(error);
        return {};
    }
    *created = !existed;
    return {view, mapping};
}

void CloseSessionSection(SessionSection section) {
    if (section.view) UnmapViewOfFile(section.view);
    if (section.mapping) CloseHandle(section.mapping);
}
