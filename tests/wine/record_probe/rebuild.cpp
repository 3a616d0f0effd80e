// How the rebuild lays out rows on the real graphics calls: a record cut
// short, 24-bpp rows of odd width, and the graphics cases that the host tests
// run on the fake.
#include "record_probe.h"

#include "gdi_cases.h"

namespace record_probe {

int SetDIBitsProbe() {
    // What the rebuild does with a colour block the capture cut: 96 x 96 at
    // 24 bpp has 27,648 colour bytes, of which the capture keeps 24,000, that
    // is 83 rows of 288 bytes and a part. Those 83 rows go through SetDIBits,
    // which counts scan lines from the bottom: they must be the cursor's top
    // 83 rows.
    const int cutRows = COLOR_READ_LIMIT / 288;
    const RecordShape shape = {CRF_MASK | CRF_COLOR, 96, 96, 1152, 96, 96, 24, COLOR_READ_LIMIT};
    std::vector<uint8_t> rec = MakeRecord(shape);
    GuardedBuffer buffer(rec.size());
    HCURSOR cursor = TIRVALE_CursorCreate(buffer.Place(rec));
    Check(cursor != nullptr, "a 96x96 24-bpp record cut at %d bytes gave no cursor", COLOR_READ_LIMIT);
    if (cursor) {
        ICONINFO info;
        if (GetIconInfo(cursor, &info)) {
            const BitmapBits color = ReadBitmap(info.hbmColor);
            // The record row found on each cursor row, or -1.
            const auto sameRow = [&](int y, int r) {
                const uint8_t *out = &color.bytes[static_cast<size_t>(y) * color.widthBytes];
                const uint8_t *in = &rec[CURSOR_HEADER_BYTES + 1152 + static_cast<size_t>(r) * 288];
                for (int x = 0; x < 96; ++x)
                    if (std::memcmp(out + x * (color.bitsPixel / 8), in + x * 3, 3) != 0) return false;
                return true;
            };
            int misplaced = 0;
            for (int y = 0; y < cutRows && color.ok; ++y)
                if (!sameRow(y, y)) ++misplaced;
            Line("REBUILD 96x96 at 24 bpp cut to %d rows: %d of them off their row", cutRows, misplaced);
            Check(color.ok && misplaced == 0, "the rows of a cut record are not on top (%d misplaced)", misplaced);
            DeleteObject(info.hbmMask);
            if (info.hbmColor) DeleteObject(info.hbmColor);
        }
        DestroyCursor(cursor);
    }

    // A 24-bpp record 3 pixels wide: its rows are 10 bytes (16-bit padded,
    // as GetBitmapBits gives them), a DIB's are 12. Each pixel must come
    // back where it was.
    {
        const int cx = 3, cy = 3, rowBytes = 10;
        std::vector<uint8_t> rec24(CURSOR_HEADER_BYTES + 2 * cy + rowBytes * cy, 0);
        const uint16_t words[11] = {static_cast<uint16_t>(rec24.size()), CRF_MASK | CRF_COLOR, 1, 1, cx, cy, 1, cx, cy, 24,
                                    2 * cy};
        for (int i = 0; i < 11; ++i) PutWord16(&rec24[2 * i], words[i]);
        uint8_t *color = &rec24[CURSOR_HEADER_BYTES + 2 * cy];
        for (int y = 0; y < cy; ++y) {
            for (int x = 0; x < cx; ++x)
                for (int c = 0; c < 3; ++c) color[y * rowBytes + x * 3 + c] = static_cast<uint8_t>(0x10 * (y + 1) + 4 * x + c);
            color[y * rowBytes + 9] = 0xEE;  // the padding byte: noise
        }
        GuardedBuffer guarded(rec24.size());
        HCURSOR made = TIRVALE_CursorCreate(guarded.Place(rec24));
        Check(made != nullptr, "a 3-pixel 24-bpp record gave no cursor");
        ICONINFO info;
        if (made && GetIconInfo(made, &info)) {
            const BitmapBits out = ReadBitmap(info.hbmColor);
            int wrong = 0;
            for (int y = 0; y < cy && out.ok; ++y)
                for (int x = 0; x < cx; ++x)
                    for (int c = 0; c < 3; ++c)
                        if (out.bytes[static_cast<size_t>(y) * out.widthBytes + x * (out.bitsPixel / 8) + c] !=
                            color[y * rowBytes + x * 3 + c])
                            ++wrong;
            Line("REBUILD 24 bpp, 3 wide: %d of %d colour bytes differ", wrong, cx * cy * 3);
            Check(out.ok && wrong == 0, "24-bpp rows of 10 bytes came back shifted (%d bytes differ)", wrong);
            DeleteObject(info.hbmMask);
            if (info.hbmColor) DeleteObject(info.hbmColor);
        }
        if (made) DestroyCursor(made);
    }
    return g_failures ? 1 : 0;
}

namespace {

// The graphics cases of the fake, on the real calls.
class GuardedRunner : public gdicases::Runner {
  public:
    const void *Place(const std::vector<uint8_t> &bytes) override { return buffer_.Place(bytes); }

  private:
    GuardedBuffer buffer_{0x10000};
};

}  // namespace

int GdiTable() {
    int failed = 0;
    for (const gdicases::Case &c : gdicases::Cases()) {
        GuardedRunner runner;
        c.run(runner);
        for (const std::string &f : runner.failures) Line("FAIL %s: %s", c.id, f.c_str());
        Line("GDI %s %s: %s", runner.failures.empty() ? "ok" : "failed", c.id, c.name);
        if (!runner.failures.empty()) ++failed;
    }
    Line("GDI %s: %d of %d cases failed, sizeof(BITMAP) %d", failed ? "failed" : "ok", failed,
         static_cast<int>(gdicases::Cases().size()), static_cast<int>(sizeof(BITMAP)));
    return failed ? 1 : 0;
}

}  // namespace record_probe
