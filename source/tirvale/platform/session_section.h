// The memory that every process of one interactive session shares with the
// others that load the library: a named section in the session's own
// namespace, writable only by processes of the user who made it, at ordinary
// integrity or above.
//
// A section flagged shared in the image would be one copy for the whole
// machine (every session, user and integrity level that maps the DLL file),
// so the block lives in a named object instead. The name is in Local\, which
// the platform keeps per session.
#pragma once

#include "win_ops.h"

#include <cstddef>

struct SessionSection {
    void *view = nullptr;     // the mapped block, null when there is none
    HANDLE mapping = nullptr;
};

// Opens this session's section called name (create: makes it when there is
// none yet) and maps bytes of it. *created says whether this call made it:
// a new section is all zero. Gives no view, with GetLastError set, when the
// section cannot be had, when it exists but was not made by this user at
// ordinary integrity or above (a lesser process may have made it first, to
// steer every process that opens it), or when it is smaller than bytes.
SessionSection OpenSessionSection(const wchar_t *name, size_t bytes, bool create, bool *created);

// Makes or opens this session's section called name as OpenSessionSection
// does, under the same trust rules, but maps none of it: the handle alone
// keeps the section, and what it holds, for as long as this process lives
// or until it is closed. No view either way; no mapping, with GetLastError
// set, when it cannot be had. Whoever maps it later checks its size.
SessionSection HoldSessionSection(const wchar_t *name, size_t bytes);

// The mandatory integrity level of this process: the last sub-authority of
// its label's SID (0x2000 medium, 0x3000 high, 0x4000 system). Medium when
// the token cannot be read, which is what an unlabelled process counts as.
DWORD ProcessIntegrityLevel();

// A section of this session that processes below `level` may read but never
// write: labelled at that level with the platform's no-write-up policy,
// which the kernel enforces at every open. With create it is made when there
// is none (level must not be above this process's own: the platform refuses
// a label above its maker) and mapped writable; without, it is opened and
// mapped for reading only. Either way it is refused (no view,
// ERROR_ACCESS_DENIED) unless this user made it with a label of level or
// above, so a lesser process cannot plant one first.
SessionSection OpenLabelledSection(const wchar_t *name, size_t bytes, DWORD level, bool create, bool *created);

// Unmaps and closes a section from OpenSessionSection or OpenLabelledSection.
void CloseSessionSection(SessionSection section);
