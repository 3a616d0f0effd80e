// Our RFB and RDP cursors read by decoders that other programs use, not by
// our own reading: libvncclient through its whole message handling (a
// server's handshake and a FramebufferUpdate on a socket pair), and
// FreeRDP's pointer decoding. Their pixels are compared with what our
// masks say each pixel does.
#include <tirvale/record/cursor_masks.h>
#include "peer_fixtures.h"
#include <tirvale/record/record_decode.h>
#include <tirvale/record/rdp_pointer.h>
#include <tirvale/record/rfb_cursor.h>

#include <freerdp/codec/color.h>
#include <rfb/rfbclient.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

using namespace tirvale;
using namespace record_test;

namespace {

CursorMasks MasksOf(const PeerFixture &f) {
    CursorMasks masks;
    EXPECT_TRUE(DecodeRecordMasks(f.record.data(), f.record.size(), &masks)) << f.name;
    return masks;
}

// ---- RFB, through libvncclient ----

struct Shape {
    bool got = false;
    int xhot = -1, yhot = -1, width = 0, height = 0, bytesPerPixel = 0;
};
Shape g_shape;

void GotCursorShape(rfbClient *, int xhot, int yhot, int width, int height, int bytesPerPixel) {
    g_shape = {true, xhot, yhot, width, height, bytesPerPixel};
}

bool g_bell = false;
void Bell(rfbClient *) { g_bell = true; }

void Put(std::vector<uint8_t> &out, const void *bytes, size_t n) {
    out.insert(out.end(), static_cast<const uint8_t *>(bytes), static_cast<const uint8_t *>(bytes) + n);
}

// What a 3.8 server with no authentication sends before its first update,
// then that update's header for `rects` rectangles and the rectangle given.
std::vector<uint8_t> ServerBytes(const std::vector<uint8_t> &rect, size_t rects = 1) {
    std::vector<uint8_t> s;
    Put(s, "RFB 003.008\n", 12);
    Put(s, "\x01\x01", 2);          // one security type: None
    Put(s, "\0\0\0\0", 4);          // SecurityResult: OK
    Put(s, "\x02\x00\x02\x00", 4);  // ServerInit: 512 x 512, room for any cursor at its hot spot
    const uint8_t format[16] = {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0};
    Put(s, format, 16);
    Put(s, "\0\0\0\x01t", 5);
    const uint8_t update[4] = {0, 0, static_cast<uint8_t>(rects >> 8), static_cast<uint8_t>(rects)};
    Put(s, update, 4);  // FramebufferUpdate
    Put(s, rect.data(), rect.size());
    return s;
}

// Runs libvncclient over the bytes; returns the client for inspection
// (null when its handshake failed), with *handled saying whether it took
// the update.
rfbClient *RunClient(const std::vector<uint8_t> &serverBytes, const rfbPixelFormat *format, bool *handled,
                     GotCursorShapeProc gotShape = GotCursorShape) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return nullptr;
    // The whole conversation fits the socket's buffer, so no server thread.
    size_t done = 0;
    while (done < serverBytes.size()) {
        const ssize_t n = write(fds[1], serverBytes.data() + done, serverBytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    rfbClient *client = rfbGetClient(8, 3, 4);
    if (format) client->format = *format;
    client->listenSpecified = TRUE;  // already connected: no TCP connect
    client->sock = fds[0];
    client->GotCursorShape = gotShape;
    client->Bell = Bell;
    client->canHandleNewFBSize = FALSE;
    g_shape = Shape();
    if (!rfbInitClient(client, nullptr, nullptr)) {  // frees the client on failure
        close(fds[1]);
        return nullptr;
    }
    *handled = HandleRFBServerMessage(client);
    close(fds[1]);
    return client;
}

void FreeClient(rfbClient *client) {
    if (!client) return;
    // The cleanup leaves the last cursor shape and the frame buffer to us.
    free(client->rcSource);
    free(client->rcMask);
    client->rcSource = client->rcMask = nullptr;
    free(client->frameBuffer);
    rfbClientCleanup(client);
}

RfbPixelFormat OurFormat(const rfbPixelFormat &f) {
    RfbPixelFormat o;
    o.bitsPerPixel = f.bitsPerPixel;
    o.depth = f.depth;
    o.bigEndian = f.bigEndian != 0;
    o.trueColor = f.trueColour != 0;
    o.redMax = f.redMax;
    o.greenMax = f.greenMax;
    o.blueMax = f.blueMax;
    o.redShift = f.redShift;
    o.greenShift = f.greenShift;
    o.blueShift = f.blueShift;
    return o;
}

// A channel of the client's pixel brought back to 8 bits.
uint8_t Channel(uint32_t pixel, uint16_t max, uint8_t shift) {
    return static_cast<uint8_t>((((pixel >> shift) & max) * 255 + max / 2) / max);
}

uint32_t PixelAt(const uint8_t *p, const rfbPixelFormat &f) {
    if (f.bitsPerPixel == 8) return p[0];
    if (f.bitsPerPixel == 16) return f.bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
    return f.bigEndian ? (uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                       : (uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]);
}

TEST(PeerRfb, LibvncclientDrawsOurCursorShape) {
    rfbPixelFormat rgb565{};
    rgb565.bitsPerPixel = 16;
    rgb565.depth = 16;
    rgb565.bigEndian = 1;
    rgb565.trueColour = 1;
    rgb565.redMax = 31, rgb565.greenMax = 63, rgb565.blueMax = 31;
    rgb565.redShift = 11, rgb565.greenShift = 5, rgb565.blueShift = 0;
    const rfbPixelFormat *formats[] = {nullptr, &rgb565};  // the client's default 32 bpp, and 5-6-5 big-endian

    for (const PeerFixture &f : PeerFixtures()) {
        for (const rfbPixelFormat *requested : formats) {
            SCOPED_TRACE(f.name + (requested ? ", 16 bpp" : ", 32 bpp"));
            const CursorMasks masks = MasksOf(f);
            // The client announces its format; the server encodes in it.
            rfbClient *probe = rfbGetClient(8, 3, 4);
            const rfbPixelFormat format = requested ? *requested : probe->format;
            rfbClientCleanup(probe);

            std::vector<uint8_t> rect;
            std::string error;
            ASSERT_TRUE(EncodeRfbCursor(masks, OurFormat(format), &rect, &error)) << error;
            bool handled = false;
            rfbClient *client = RunClient(ServerBytes(rect), &format, &handled);
            ASSERT_NE(client, nullptr) << "libvncclient's handshake failed";
            EXPECT_TRUE(handled) << "libvncclient refused the update";
            if (masks.empty()) {
                EXPECT_FALSE(g_shape.got) << "a hidden pointer has no shape";
                FreeClient(client);
                continue;
            }
            ASSERT_TRUE(g_shape.got);
            EXPECT_EQ(g_shape.xhot, masks.xHotspot);
            EXPECT_EQ(g_shape.yhot, masks.yHotspot);
            ASSERT_EQ(g_shape.width, static_cast<int>(masks.width));
            ASSERT_EQ(g_shape.height, static_cast<int>(masks.height));
            ASSERT_EQ(g_shape.bytesPerPixel, format.bitsPerPixel / 8);

            const CursorImage picture = PictureOf(masks);
            int wrong = 0;
            for (uint32_t y = 0; y < masks.height; ++y) {
                for (uint32_t x = 0; x < masks.width; ++x) {
                    const size_t i = static_cast<size_t>(y) * masks.width + x;
                    const uint8_t *want = picture.pixel(x, y);
                    const bool shown = client->rcMask[i] != 0;
                    if (shown != (want[3] >= 128)) {
                        if (++wrong < 5) ADD_FAILURE() << "pixel " << x << "," << y << " shown " << shown;
                        continue;
                    }
                    if (!shown) continue;
                    const uint32_t px = PixelAt(client->rcSource + i * g_shape.bytesPerPixel, format);
                    const int tolerance = 255 / std::min({format.redMax, format.greenMax, format.blueMax}) / 2 + 1;
                    const int got[3] = {Channel(px, format.redMax, format.redShift),
                                        Channel(px, format.greenMax, format.greenShift),
                                        Channel(px, format.blueMax, format.blueShift)};
                    for (int k = 0; k < 3; ++k)
                        if (std::abs(got[k] - want[k]) > tolerance && ++wrong < 5)
                            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << ": " << got[k]
                                          << " for " << int(want[k]);
                }
            }
            EXPECT_EQ(wrong, 0);
            FreeClient(client);
        }
    }
}

// ---- A stream of cursors, as a viewer receives them ----
//
// A viewer reads the rectangles of an update one after another, each from
// where the last one ended, so a rectangle a byte short or long puts every
// later one out of step (a 0 x 0 Cursor With Alpha without its encoding
// word once made another viewer drop the connection at the next cursor).
// libvncclient reads every rectangle's header and decodes -239 itself; it
// knows neither -314 nor the VMware cursor, so an extension reads those two
// from their definitions, through libvncclient's own reads.

struct Seen {
    int32_t encoding;
    int x, y, w, h;
    std::vector<uint8_t> data;  // what followed the header (-314: after the encoding word)
};
std::vector<Seen> g_seen;

rfbBool ReadBody(rfbClient *client, rfbFramebufferUpdateRectHeader *rect) {
    Seen seen{static_cast<int32_t>(rect->encoding), rect->r.x, rect->r.y, rect->r.w, rect->r.h, {}};
    // A viewer refuses what no cursor can be; a stream out of step reads
    // such sizes from the wrong bytes.
    if (rect->r.w > CURSOR_MAX_EDGE || rect->r.h > CURSOR_MAX_EDGE) return FALSE;
    const size_t pixels = static_cast<size_t>(rect->r.w) * rect->r.h;
    uint8_t lead[4];
    if (seen.encoding == kRfbEncodingCursorWithAlpha) {
        // The pixels' encoding, then the pixels in it: Raw, 4 bytes each.
        if (!ReadFromRFBServer(client, reinterpret_cast<char *>(lead), 4)) return FALSE;
        if (lead[0] | lead[1] | lead[2] | lead[3]) return FALSE;
        seen.data.resize(pixels * 4);
    } else if (seen.encoding == kRfbEncodingVmwareCursor) {
        // The cursor type (0, classic) and a padding byte, then the AND and
        // the XOR mask in the client's pixels.
        if (!ReadFromRFBServer(client, reinterpret_cast<char *>(lead), 2) || lead[0] != 0) return FALSE;
        seen.data.resize(pixels * 2 * (client->format.bitsPerPixel / 8u));
    } else {
        return FALSE;
    }
    if (!seen.data.empty() &&
        !ReadFromRFBServer(client, reinterpret_cast<char *>(seen.data.data()), static_cast<unsigned>(seen.data.size())))
        return FALSE;
    g_seen.push_back(std::move(seen));
    return TRUE;
}

void RememberCursorShape(rfbClient *client, int xhot, int yhot, int width, int height, int) {
    g_seen.push_back({kRfbEncodingCursor, xhot, yhot, width, height, {}});
    // libvncclient 0.9.14 gives each shape a new rcMask without freeing the
    // last one; a viewer that takes shapes in a row frees it itself.
    free(client->rcMask);
    client->rcMask = nullptr;
}

TEST(PeerRfb, AViewerStaysInStepThroughCursorsInARow) {
    static int encodings[] = {kRfbEncodingCursorWithAlpha, kRfbEncodingVmwareCursor, 0};
    static rfbClientProtocolExtension extension = {encodings, ReadBody, nullptr, nullptr, nullptr, nullptr};
    static const bool registered = (rfbClientRegisterExtension(&extension), true);
    (void)registered;

    // Hidden, shown, hidden again, then three others, each in all three
    // encodings, in one update; a Bell after it shows where the update ended.
    const std::vector<PeerFixture> all = PeerFixtures();
    auto fixture = [&](const std::string &name) {
        for (const PeerFixture &f : all)
            if (f.name == name) return MasksOf(f);
        ADD_FAILURE() << name;
        return CursorMasks();
    };
    const std::vector<CursorMasks> cursors = {fixture("hidden pointer"), fixture("alpha"), fixture("hidden pointer"),
                                              fixture("monochrome with inversion"), fixture("24 bpp, odd width"),
                                              fixture("96 x 96 cut by the capture")};
    const int32_t order[] = {kRfbEncodingCursorWithAlpha, kRfbEncodingCursor, kRfbEncodingVmwareCursor};
    rfbClient *probe = rfbGetClient(8, 3, 4);
    const rfbPixelFormat format = probe->format;
    rfbClientCleanup(probe);

    std::vector<uint8_t> rects;
    std::vector<Seen> want;
    for (const CursorMasks &m : cursors) {
        for (const int32_t encoding : order) {
            std::vector<uint8_t> rect;
            std::string error;
            const bool ok = encoding == kRfbEncodingCursor ? EncodeRfbCursor(m, OurFormat(format), &rect, &error)
                            : encoding == kRfbEncodingCursorWithAlpha
                                ? EncodeRfbCursorWithAlpha(m, &rect, &error)
                                : EncodeRfbVmwareCursor(m, OurFormat(format), &rect, &error);
            ASSERT_TRUE(ok) << error;
            rects.insert(rects.end(), rect.begin(), rect.end());
            // libvncclient tells a -239 shape only when it has pixels.
            if (encoding == kRfbEncodingCursor && m.empty()) continue;
            Seen s{encoding, m.xHotspot, m.yHotspot, static_cast<int>(m.width), static_cast<int>(m.height), {}};
            if (encoding == kRfbEncodingCursorWithAlpha) s.data.assign(rect.begin() + 16, rect.end());
            if (encoding == kRfbEncodingVmwareCursor) s.data.assign(rect.begin() + 14, rect.end());
            want.push_back(std::move(s));
        }
    }
    const size_t count = std::size(order) * cursors.size();
    std::vector<uint8_t> server = ServerBytes({}, count);
    server.insert(server.end(), rects.begin(), rects.end());
    server.push_back(2);  // Bell

    g_seen.clear();
    g_bell = false;
    bool handled = false;
    rfbClient *client = RunClient(server, &format, &handled, RememberCursorShape);
    ASSERT_NE(client, nullptr) << "libvncclient's handshake failed";
    EXPECT_TRUE(handled) << "libvncclient lost its place in the update";
    EXPECT_TRUE(HandleRFBServerMessage(client) && g_bell) << "the update did not end where its rectangles did";
    ASSERT_EQ(g_seen.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("rectangle " + std::to_string(i) + ", encoding " + std::to_string(want[i].encoding));
        EXPECT_EQ(g_seen[i].encoding, want[i].encoding);
        EXPECT_EQ(g_seen[i].x, want[i].x);
        EXPECT_EQ(g_seen[i].y, want[i].y);
        EXPECT_EQ(g_seen[i].w, want[i].w);
        EXPECT_EQ(g_seen[i].h, want[i].h);
        EXPECT_EQ(g_seen[i].data, want[i].data);
    }
    FreeClient(client);
}

// ---- RDP, through FreeRDP ----

struct Pdu {
    uint32_t xorBpp, width, height;
    const uint8_t *xorMask, *andMask;
    uint32_t xorLength, andLength;
};

uint32_t Le16(const uint8_t *p) { return p[0] | p[1] << 8; }
uint32_t Le32(const uint8_t *p) { return Le16(p) | Le16(p + 2) << 16; }

// The fields FreeRDP's decoding takes, read from the attribute structure
// as a client's parser would.
Pdu Parse(const RdpPointerUpdate &u, const CursorMasks &masks) {
    const uint8_t *d = u.data.data();
    Pdu p{};
    size_t at = 0;
    if (u.messageType == kRdpPtrMsgTypeLarge) {
        p.xorBpp = Le16(d);
        EXPECT_EQ(Le16(d + 4), masks.xHotspot);
        EXPECT_EQ(Le16(d + 6), masks.yHotspot);
        p.width = Le16(d + 8), p.height = Le16(d + 10);
        p.andLength = Le32(d + 12), p.xorLength = Le32(d + 16);
        at = 20;
    } else {
        if (u.messageType == kRdpPtrMsgTypePointer) p.xorBpp = Le16(d), d += 2;
        else p.xorBpp = 24;
        EXPECT_EQ(Le16(d + 2), masks.xHotspot);
        EXPECT_EQ(Le16(d + 4), masks.yHotspot);
        p.width = Le16(d + 6), p.height = Le16(d + 8);
        p.andLength = Le16(d + 10), p.xorLength = Le16(d + 12);
        at = 14 + (u.messageType == kRdpPtrMsgTypePointer ? 2 : 0);
        d = u.data.data();
    }
    EXPECT_EQ(at + p.xorLength + p.andLength, u.data.size());
    p.xorMask = d + at;
    p.andMask = d + at + p.xorLength;
    return p;
}

TEST(PeerRdp, FreerdpDecodesOurPointers) {
    struct Kind {
        RdpPointerKind kind;
        const char *name;
    };
    const Kind kinds[] = {{RdpPointerKind::kColor, "colour pointer"},
                          {RdpPointerKind::kNew32, "new pointer, 32 bpp"},
                          {RdpPointerKind::kLarge, "large pointer"}};
    for (const PeerFixture &f : PeerFixtures()) {
        for (const Kind &k : kinds) {
            SCOPED_TRACE(f.name + ", " + k.name);
            const CursorMasks masks = MasksOf(f);
            RdpPointerUpdate update;
            std::string error;
            ASSERT_TRUE(EncodeRdpPointer(masks, k.kind, 3, true, &update, &error)) << error;
            if (masks.empty()) {
                EXPECT_EQ(update.messageType, kRdpPtrMsgTypeSystem);
                EXPECT_EQ(update.fastPathUpdateCode, kRdpFastPathPtrNull);
                EXPECT_EQ(update.data, std::vector<uint8_t>(4, 0)) << "SYSPTR_NULL";
                continue;
            }
            const Pdu p = Parse(update, masks);
            ASSERT_EQ(p.width, masks.width);
            ASSERT_EQ(p.height, masks.height);
            std::vector<uint8_t> bgra(static_cast<size_t>(p.width) * p.height * 4, 0xEE);
            ASSERT_TRUE(freerdp_image_copy_from_pointer_data(bgra.data(), PIXEL_FORMAT_BGRA32, p.width * 4, 0, 0,
                                                             p.width, p.height, p.xorMask, p.xorLength, p.andMask,
                                                             p.andLength, p.xorBpp, nullptr));

            const CursorImage picture = PictureOf(masks);
            int wrong = 0;
            for (uint32_t y = 0; y < masks.height; ++y) {
                for (uint32_t x = 0; x < masks.width; ++x) {
                    const uint8_t *g = &bgra[(static_cast<size_t>(y) * p.width + x) * 4];
                    const uint8_t got[4] = {g[2], g[1], g[0], g[3]};
                    uint8_t want[4];
                    bool eitherGrey = false;  // FreeRDP's own checkerboard for an inverting pixel
                    if (k.kind != RdpPointerKind::kColor) {
                        std::memcpy(want, picture.pixel(x, y), 4);
                    } else if (masks.alpha) {
                        const uint8_t *c = masks.color(x, y);
                        const bool opaque = c[3] >= 128;
                        want[0] = opaque ? c[0] : 0, want[1] = opaque ? c[1] : 0, want[2] = opaque ? c[2] : 0;
                        want[3] = opaque ? 255 : 0;
                    } else {
                        // The AND/XOR pair as sent: AND 0 the colour; AND 1
                        // black transparent, white inverting, any other
                        // colour shown by FreeRDP as that colour.
                        const uint8_t *c = masks.color(x, y);
                        const bool white = c[0] == 255 && c[1] == 255 && c[2] == 255;
                        const bool black = !(c[0] | c[1] | c[2]);
                        eitherGrey = masks.andBit(x, y) && white;
                        const bool clear = masks.andBit(x, y) && black;
                        want[0] = clear ? 0 : c[0], want[1] = clear ? 0 : c[1], want[2] = clear ? 0 : c[2];
                        want[3] = clear ? 0 : 255;
                    }
                    bool same;
                    if (eitherGrey)
                        same = got[3] == 255 && got[0] == got[1] && got[1] == got[2] && (got[0] == 0 || got[0] == 255);
                    else if (want[3] == 0)
                        same = got[3] == 0;
                    else
                        same = std::memcmp(got, want, 4) == 0;
                    if (!same && ++wrong < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << ": FreeRDP " << int(got[0]) << "," << int(got[1])
                                      << "," << int(got[2]) << "," << int(got[3]) << " for " << int(want[0]) << ","
                                      << int(want[1]) << "," << int(want[2]) << "," << int(want[3]);
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

}  // namespace
