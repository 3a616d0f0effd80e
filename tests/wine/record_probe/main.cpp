// record_probe: checks on records and on TIRVALE_CursorCreate, run under Wine
// by the harness. Each mode prints what it found and exits 0 when every check
// held, 1 when one failed.
//
//   record_probe match REF REC...  REC (a record the controller copied)
//                                  against REF (cursor_window --dump of the
//                                  cursor), for each pair
//   record_probe classify REF... -- REC...
//                                  each REC matches one of the REFs, and no
//                                  two records in a row match the same one
//   record_probe roundtrip REC...  TIRVALE_CursorCreate on a copy of each REC
//                                  gives the same bits and hot spot, and
//                                  leaves the copy as it was
//   record_probe bad             malformed records ending at an inaccessible
//                                page give null or a cursor, never a fault
//   record_probe setdibits       what the rebuild makes of a record cut
//                                short, and of 24-bpp rows of odd width
//   record_probe gdi             the table of graphics cases that the host
//                                tests run on the fake (gdi_cases.h)
//   record_probe depth16         on a 16-bit screen: the layout GetBitmapBits
//                                gives 16-bpp bitmaps, and whether a rebuilt
//                                alpha cursor keeps its alpha
//   record_probe uninstall       TIRVALE_Uninstall in a process that never
//                                installed
//
// What other processes may do to the shared block is block_probe's.
// One file a family of modes: copied_records.cpp (match, classify,
// roundtrip), bad_records.cpp, rebuild.cpp (setdibits, gdi), depth16.cpp.
#include "record_probe.h"

using namespace record_probe;

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "match" && argc >= 4 && argc % 2 == 0) {
        int rc = 0;
        for (int i = 2; i < argc; i += 2) rc |= Match(argv[i], argv[i + 1]);
        return rc;
    }
    if (mode == "classify") {
        std::vector<const char *> refs, recs;
        bool afterSeparator = false;
        for (int i = 2; i < argc; ++i) {
            if (!afterSeparator && std::strcmp(argv[i], "--") == 0) afterSeparator = true;
            else (afterSeparator ? recs : refs).push_back(argv[i]);
        }
        if (afterSeparator && !refs.empty()) return Classify(refs, recs);
    }
    if (mode == "roundtrip" && argc >= 3) {
        int rc = 0;
        for (int i = 2; i < argc; ++i) rc |= RoundTrip(argv[i]);
        return rc;
    }
    if (mode == "bad") return Bad();
    if (mode == "setdibits") return SetDIBitsProbe();
    if (mode == "gdi") return GdiTable();
    if (mode == "depth16") return Depth16();
    if (mode == "uninstall") {
        const BOOL result = TIRVALE_Uninstall();
        Line("UNINSTALL result=%d", result);
        return result == TRUE ? 0 : 1;
    }
    std::fputs("usage: record_probe match REF REC... | classify REF... -- REC... | roundtrip REC... | bad | setdibits\n"
               "                    | gdi | depth16 | uninstall\n",
               stderr);
    return 2;
}
