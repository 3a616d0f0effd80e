// tirvale-watch --json: one JSON object a line for each change, for
// programs that read the watch's output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// {"ms":…, the record's fields (record_json.h: cbRecord, wFlags, flags,
// hotspot, mask, colour, checksum), "tcr":"path" or null, "tcs":"path" or
// null}, with no newline. record holds size bytes as the watch hands them
// over. tcr and tcs name the files that hold this shape, its record and its
// whole shape (written now or at its first sighting); empty gives null.
std::string ChangeJson(unsigned long long ms, const uint8_t *record, size_t size, const std::wstring &tcr,
                       const std::wstring &tcs = std::wstring());
