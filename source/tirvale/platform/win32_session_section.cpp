// The session section on Windows: a named file mapping in Local\ with an
// explicit owner, access list and integrity label.
#include "session_section.h"

#include "integrity_level.h"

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

// Made by a process of this user at integrity minLevel or above: owned by
// this user (the creator names itself owner), and labelled minLevel or
// higher. An object without a label counts as medium, as the platform treats
// it. A process can neither give its object a label above its own level nor
// take another user's SID as owner.
bool MadeByThisUser(HANDLE mapping, PSID user, DWORD minLevel) {
    PSID owner = nullptr;
    PACL sacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(mapping, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION, &owner,
                        nullptr, nullptr, &sacl, &sd) != ERROR_SUCCESS)
        return false;
    bool ok = owner && EqualSid(owner, user);
    bool labelled = false;
    for (DWORD i = 0; ok && sacl && i < sacl->AceCount; ++i) {
        ACE_HEADER *ace = nullptr;
        if (!GetAce(sacl, i, reinterpret_cast<void **>(&ace)) || ace->AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE) continue;
        PSID label = &reinterpret_cast<SYSTEM_MANDATORY_LABEL_ACE *>(ace)->SidStart;
        const DWORD rid = *GetSidSubAuthority(label, *GetSidSubAuthorityCount(label) - 1u);
        ok = rid >= minLevel;
        labelled = true;
    }
    if (!labelled && minLevel > SECURITY_MANDATORY_MEDIUM_RID) ok = false;
    LocalFree(sd);
    return ok;
}

// Opens or makes a section. label: the SDDL of its mandatory label ACE;
// minLevel: the least label an existing one must carry to be trusted;
// writable: the view (and the open) ask for write access.
SessionSection OpenSection(const wchar_t *name, size_t bytes, bool create, bool *created, const wchar_t *label,
                           DWORD minLevel, bool writable, bool map = true) {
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
        // for anyone else; the label says what lesser processes may not do.
        wchar_t sddl[320];
        std::swprintf(sddl, sizeof sddl / sizeof sddl[0], L"O:%lsD:P(A;;GA;;;%ls)(A;;GA;;;SY)S:%ls", userText,
                      userText, label);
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
        mapping = OpenFileMappingW(FILE_MAP_READ | (writable ? FILE_MAP_WRITE : 0) | READ_CONTROL, FALSE, fullName);
    }
    LocalFree(userText);
    if (!mapping) return {};
    // A section this call did not make is trusted only if this user made it.
    if (existed && !MadeByThisUser(mapping, user, minLevel)) {
        CloseHandle(mapping);
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    if (!map) {
        *created = !existed;
        return {nullptr, mapping};
    }
    void *view = MapViewOfFile(mapping, FILE_MAP_READ | (writable ? FILE_MAP_WRITE : 0), 0, 0, bytes);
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

}  // namespace

SessionSection OpenSessionSection(const wchar_t *name, size_t bytes, bool create, bool *created) {
    // Medium, no write up and no read up: lesser processes neither write
    // the block nor read it.
    return OpenSection(name, bytes, create, created, L"(ML;;NWNR;;;ME)", SECURITY_MANDATORY_MEDIUM_RID, true);
}

SessionSection HoldSessionSection(const wchar_t *name, size_t bytes) {
    bool created = false;
    return OpenSection(name, bytes, true, &created, L"(ML;;NWNR;;;ME)", SECURITY_MANDATORY_MEDIUM_RID, true, false);
}

DWORD ProcessIntegrityLevel() { return ReadIntegrityLevel(); }

SessionSection OpenLabelledSection(const wchar_t *name, size_t bytes, DWORD level, bool create, bool *created) {
    // No write up only: processes below the level read it (the hooks in
    // medium processes must, for an elevated controller) and cannot write.
    wchar_t label[48];
    if (std::swprintf(label, sizeof label / sizeof label[0], L"(ML;;NW;;;S-1-16-%lu)", level) < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    return OpenSection(name, bytes, create, created, label, level, create);
}

void CloseSessionSection(SessionSection section) {
    if (section.view) UnmapViewOfFile(section.view);
    if (section.mapping) CloseHandle(section.mapping);
}
