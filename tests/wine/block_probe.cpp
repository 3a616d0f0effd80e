// block_probe: what other processes may do to the session's shared block,
// run under Wine by the harness. It reaches into the block as no
// application would, through the library's internal layout.
//
//   block_probe squat owner|label QUITFILE
//                              makes the session's block first, owned by
//                              Everyone or labelled low, and holds it until
//                              QUITFILE exists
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

}  // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "die-holding-lock") return DieHoldingLock();
    if (mode == "squat" && argc == 4) return Squat(argv[2], argv[3]);
    std::fputs("usage: block_probe squat owner|label QUITFILE | die-holding-lock\n", stderr);
    return 2;
}
