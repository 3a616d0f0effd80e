// tirvale-watch --json: one JSON object a line for each change, for
// programs that read the watch's output.
#pragma once

#include <tirvale/record/record_validate.h>

#include <cstdint>
#include <string>

// {"ms":…,"flags":"M+C","hotspot":[x,y],"mask":[cx,cy] or null,
//  "colour":[cx,cy,bits] or null,"cbRecord":…,"checksum":"0x1234",
//  "tcr":"path" or null}, with no newline. tcr names the file that holds
// this shape (written now or at its first sighting); empty gives null.
std::string ChangeJson(unsigned long long ms, const tirvale::RecordHeader &header, uint16_t checksum,
                       const std::wstring &tcr);
