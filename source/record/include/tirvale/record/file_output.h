// Writing an output file without ever destroying what the path names.
#pragma once

#include <tirvale/record/file_path.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tirvale {

// Writes bytes to path. A regular file (or a path that does not exist yet)
// is replaced whole: the bytes go to a new file beside it, which is renamed
// over it once complete, so a failed write leaves the old file as it was and
// removes only the file made here. The new file keeps the old one's
// permissions (and owner and group where the system lets us give them); a
// file we may not write is refused, not replaced. A symbolic link, or a
// chain of them, is followed to its end and that file replaced or created;
// the links stay. Anything else that exists there
// (a device, a pipe) is written in place and never removed, whatever
// happens. On failure returns false with the reason in *error (when not
// null), which names the path in UTF-8.
bool WriteFileSafely(const FilePath &path, const std::vector<uint8_t> &bytes, std::string *error);

}  // namespace tirvale
