#include "watch_json.h"

#include "record_json.h"
#include "utf8_text.h"

std::string ChangeJson(unsigned long long ms, const uint8_t *record, size_t size, const std::wstring &tcr,
                       const std::wstring &tcs) {
    TirvaleRecordLayout layout;
    TIRVALE_LocateRecord(record, size, &layout);
    nlohmann::ordered_json j;
    j["ms"] = ms;
    tool_common::AddRecordFields(&j, record, layout);
    j["tcr"] = nullptr;
    if (!tcr.empty()) j["tcr"] = tool_common::Utf8FromWide(tcr);
    j["tcs"] = nullptr;
    if (!tcs.empty()) j["tcs"] = tool_common::Utf8FromWide(tcs);
    return tool_common::JsonLine(j);
}
