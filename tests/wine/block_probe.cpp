// block_probe: what other processes may do to the session's shared block,
// run under Wine by the harness. It reaches into the block as no
// application would, through the library's internal layout.
//
//   block_probe squat owner|label QUITFILE
//                              makes the session's block first, owned by
//                              Everyone or labelled low, and holds it until
//                              QUITFILE exists
//   block_probe labels         the descriptors of the session's block and of
//                              the running controller's steering section, as
//                              the platform stores them: owner, label level
//                              and policy
//   block_probe die-holding-lock
//                              takes the capture lock as a capture does and
//                              ends by TerminateProcess without releasing
//                              it: what a process killed inside a capture
//                              leaves behind
#include "test_util.h"

#include <aclapi.h>
#include <sddl.h>

#include "shared_block.h"
#include <tirvale/tirvale.h>

#include <cstddef>
#include <cwchar>

namespace {

// The owner and integrity label the platform reports for an object.
std::string DescribeSecurity(HANDLE object) {
    PSID owner = nullptr;
    PACL sacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD error = GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION,
                                        &owner, nullptr, nullptr, &sacl, &sd);
    if (error != ERROR_SUCCESS) return "GetSecurityInfo error " + std::to_string(error);
    std::string text = "owner ";
    char *sid = nullptr;
    if (owner && ConvertSidToStringSidA(owner, &sid)) {
        text += sid;
        LocalFree(sid);
    } else {
        text += "none";
    }
    text += ", label ";
    bool labelled = false;
    for (DWORD i = 0; sacl && i < sacl->AceCount; ++i) {
        ACE_HEADER *ace = nullptr;
        if (!GetAce(sacl, i, reinterpret_cast<void **>(&ace)) || ace->AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE) continue;
        PSID label = &reinterpret_cast<SYSTEM_MANDATORY_LABEL_ACE *>(ace)->SidStart;
        text += "0x" + [](DWORD v) { char b[16]; std::snprintf(b, sizeof b, "%04lX", v); return std::string(b); }(
                           *GetSidSubAuthority(label, *GetSidSubAuthorityCount(label) - 1u));
        labelled = true;
    }
    if (!labelled) text += "none";
    LocalFree(sd);
    return text;
}

std::string UserSidText() {
    HANDLE token = nullptr;
    BYTE buffer[128];
    DWORD got = 0;
    std::string text;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return text;
    char *sid = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &got) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid, &sid)) {
        text = sid;
        LocalFree(sid);
    }
    CloseHandle(token);
    return text;
}

// What a squatter does: makes the session's block before any controller,
// with a descriptor the library must not trust. "owner": owned by Everyone
// (not this user); "label": owned by this user but labelled low, as a
// sandboxed process of this user would leave it.
int Squat(const std::string &kind, const char *quitFile) {
    const std::string user = UserSidText();
    std::string sddl;
    if (kind == "owner") sddl = "O:WDD:P(A;;GA;;;WD)";
    else if (kind == "label") sddl = "O:" + user + "D:P(A;;GA;;;WD)S:(ML;;NW;;;LW)";
    else Fail("squat owner|label");
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        Fail("cannot read the descriptor %s (error %lu)", sddl.c_str(), GetLastError());
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, sizeof(SharedBlock),
                                        L"Local\\" TIRVALE_BLOCK_NAME);
    const DWORD error = GetLastError();
    LocalFree(sd);
    if (!mapping) Fail("CreateFileMapping failed (error %lu)", error);
    if (error == ERROR_ALREADY_EXISTS) Fail("the block existed before the squatter");
    Line("SQUAT %s sddl=%s user=%s reported: %s", kind.c_str(), sddl.c_str(), user.c_str(),
         DescribeSecurity(mapping).c_str());
    Line("READY squat");
    for (int i = 0; i < 2400 && GetFileAttributesA(quitFile) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
    CloseHandle(mapping);
    Line("SQUAT released");
    return 0;
}

// The owner, and the level and policy of each mandatory label, of a named
// section; checks the owner is this user and the label is `level` with
// exactly the policy `policy` (no-write-up 1, no-read-up 2).
int CheckLabel(const wchar_t *name, const char *what, DWORD level, DWORD policy) {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ | READ_CONTROL, FALSE, name);
    if (!mapping) {
        Line("LABEL %s missing error=%lu", what, GetLastError());
        return 1;
    }
    PSID owner = nullptr;
    PACL sacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD error = GetSecurityInfo(mapping, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION,
                                        &owner, nullptr, nullptr, &sacl, &sd);
    CloseHandle(mapping);
    if (error != ERROR_SUCCESS) {
        Line("LABEL %s GetSecurityInfo error=%lu", what, error);
        return 1;
    }
    char *ownerText = nullptr;
    const std::string user = UserSidText();
    const bool ownerOk = owner && ConvertSidToStringSidA(owner, &ownerText) && user == ownerText;
    if (ownerText) LocalFree(ownerText);
    int labels = 0;
    DWORD gotLevel = 0, gotPolicy = 0;
    for (DWORD i = 0; sacl && i < sacl->AceCount; ++i) {
        ACE_HEADER *ace = nullptr;
        if (!GetAce(sacl, i, reinterpret_cast<void **>(&ace)) || ace->AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE) continue;
        auto *label = reinterpret_cast<SYSTEM_MANDATORY_LABEL_ACE *>(ace);
        PSID sid = &label->SidStart;
        gotLevel = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1u);
        gotPolicy = label->Mask;
        ++labels;
    }
    LocalFree(sd);
    const bool ok = ownerOk && labels == 1 && gotLevel == level && gotPolicy == policy;
    Line("LABEL %s owner=%s labels=%d level=0x%04lX policy=0x%lX want level=0x%04lX policy=0x%lX %s", what,
         ownerOk ? "user" : "other", labels, gotLevel, gotPolicy, level, policy, ok ? "ok" : "WRONG");
    return ok ? 0 : 1;
}

// The block keeps lesser processes out altogether (medium, no write up, no
// read up); the steering section of a controller at level L lets every
// process read it and none below L write it (L, no write up).
int Labels() {
    HANDLE token = nullptr;
    BYTE buffer[64];
    DWORD got = 0;
    DWORD level = SECURITY_MANDATORY_MEDIUM_RID;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        if (GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &got)) {
            PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL *>(buffer)->Label.Sid;
            level = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1u);
        }
        CloseHandle(token);
    }
    Line("LEVEL this=0x%04lX", level);
    wchar_t steering[64];
    std::swprintf(steering, 64, L"Local\\%ls-%04lx", TIRVALE_STEERING_NAME, static_cast<unsigned long>(level));
    int rc = CheckLabel(L"Local\\" TIRVALE_BLOCK_NAME, "block", SECURITY_MANDATORY_MEDIUM_RID,
                        SYSTEM_MANDATORY_LABEL_NO_WRITE_UP | SYSTEM_MANDATORY_LABEL_NO_READ_UP);
    rc |= CheckLabel(steering, "steering", level, SYSTEM_MANDATORY_LABEL_NO_WRITE_UP);
    return rc;
}

// The lock is a word of the shared block, which this process maps too; its
// place follows from the record's, which the library hands out.
int DieHoldingLock() {
    uint8_t *record = reinterpret_cast<uint8_t *>(TIRVALE_CursorCapture());
    SharedBlock *block = reinterpret_cast<SharedBlock *>(record - offsetof(SharedBlock, cursorRecord));
    const DWORD now = GetTickCount();
    const LONG was = InterlockedCompareExchange(reinterpret_cast<volatile LONG *>(&block->lCaptureLock),
                                                static_cast<LONG>(now | 1u), 0);
    Line("LOCK tick=%lu was=%ld", now, static_cast<long>(was));
    if (was != 0) return 1;
    TerminateProcess(GetCurrentProcess(), 9);
    return 1;
}

// A capture that disarmed the watch for its report and died before it could
// post the notification: the watch is left disarmed with nothing on its way.
int DieDisarmed() {
    uint8_t *record = reinterpret_cast<uint8_t *>(TIRVALE_CursorCapture());
    SharedBlock *block = reinterpret_cast<SharedBlock *>(record - offsetof(SharedBlock, cursorRecord));
    const LONG was = InterlockedExchange(reinterpret_cast<volatile LONG *>(&block->fArmed), 0);
    Line("DISARMED tick=%lu was=%ld", GetTickCount(), static_cast<long>(was));
    TerminateProcess(GetCurrentProcess(), 9);
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "die-holding-lock") return DieHoldingLock();
    if (mode == "die-disarmed") return DieDisarmed();
    if (mode == "labels") return Labels();
    if (mode == "squat" && argc == 4) return Squat(argv[2], argv[3]);
    std::fputs("usage: block_probe squat owner|label QUITFILE | labels | die-holding-lock | die-disarmed\n", stderr);
    return 2;
}
