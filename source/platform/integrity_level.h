// The mandatory integrity level of this process, read from its token: the one
// reading, which the DLL (for its steering) and the component (for the
// message filter an elevated controller needs) both use. Windows only.
#pragma once

#include "win_api.h"

#if defined(_WIN32)
// The last sub-authority of the token's label SID (0x2000 medium, 0x3000
// high, 0x4000 system). Medium when the token cannot be read, which is what
// an unlabelled process counts as. Allocates nothing.
inline DWORD ReadIntegrityLevel() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return SECURITY_MANDATORY_MEDIUM_RID;
    BYTE buffer[64];
    DWORD got = 0;
    DWORD level = SECURITY_MANDATORY_MEDIUM_RID;
    if (GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &got)) {
        PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL *>(buffer)->Label.Sid;
        const UCHAR count = *GetSidSubAuthorityCount(sid);
        if (count) level = *GetSidSubAuthority(sid, count - 1u);
    }
    CloseHandle(token);
    return level;
}
#endif
