// tirvale-watch --json: one JSON object a line for each change, for
// programs that read the watch's output.
#pragma once

#include "shape_summary.h"

#include <string>

// {"ms":…,"flags":"M+C","hotspot":[x,y],"mask":[cx,cy] or null,
//  "colour":[cx,cy,bits] or null,"cbRecord":…,"checksum":"0x1234",
//  "tcr":"path" or null}, with no newline. tcr names the file that holds
// this shape (written now or at its first sighting); empty gives null.
std::string ChangeJson(unsigned long long ms, const ShapeSummary &shape, const std::wstring &tcr);
