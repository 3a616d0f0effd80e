// The structured outputs handed to the server libraries themselves, not to
// our own reading: the rfbCursor parts to a real libvncserver screen, read
// back through libvncclient over a loopback TCP connection, and the pointer
// parts to FreeRDP's own pointer update handlers and its pointer decoding,
// for records and for the frames of whole shapes.
// Every pixel is compared with the picture; a row broken on purpose must
// show in each comparison.
#include "peer_fixtures.h"
#include "shape_builder.h"

#include <freerdp/freerdp.h>
#include <rfb/rfb.h>

#include <tirvale/record/cursor_encode.h>
#include <tirvale/record/freerdp_pointer.h>
#include <tirvale/record/libvncserver_cursor.h>
#include <tirvale/record/mouse_cursor.h>
#include <tirvale/record/rdp_pointer.h>
#include <tirvale/record/record_decode.h>
#include <tirvale/record/rfb_cursor.h>
#include <tirvale/record/shape_decode.h>

#include <freerdp/cache/cache.h>
#include <freerdp/cache/pointer.h>
#include <freerdp/codec/color.h>
#include <freerdp/freerdp.h>
#include <freerdp/graphics.h>
#include <freerdp/settings.h>
#include <rfb/rfb.h>
#include <rfb/rfbclient.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

using namespace tirvale;
using namespace record_test;

namespace {

CursorMasks MasksOf(const PeerFixture &f) {
    CursorMasks masks;
    EXPECT_TRUE(DecodeRecordMasks(f.record.data(), f.record.size(), &masks)) << f.name;
    return masks;
}

// Counts the pixels that differ, naming the first few.
struct Mismatches {
    int count = 0;
    std::ostringstream first;
    void Add(uint32_t x, uint32_t y, const std::string &what) {
        if (count++ < 4) first << " pixel " << x << "," << y << ": " << what << ";";
    }
};

// ---- RFB: libvncserver and libvncclient ----

void Quiet(const char *, ...) {}

int Channel(uint32_t pixel, uint16_t max, uint8_t shift) {
    return static_cast<int>(((pixel >> shift) & max) * 255u / max);
}

uint32_t PixelAt(const uint8_t *p, const rfbPixelFormat &f) {
    uint32_t v = 0;
    const int bytes = f.bitsPerPixel / 8;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[f.bigEndian ? bytes - 1 - i : i]) << (8 * i);
    return v;
}

struct ShapeSeen {
    bool got = false;
    int xhot = 0, yhot = 0, width = 0, height = 0, bytesPerPixel = 0;
};
ShapeSeen g_shape;
int g_updates = 0;

void GotCursorShape(rfbClient *, int xhot, int yhot, int width, int height, int bytesPerPixel) {
    g_shape = {true, xhot, yhot, width, height, bytesPerPixel};
}
void GotUpdate(rfbClient *, int, int, int, int) { ++g_updates; }

// The pixel format a libvncserver screen of that many bytes a pixel keeps.
rfbPixelFormat ServerFormat(int bytesPerPixel) {
    int argc = 1;
    char name[] = "tirvale-test";
    char *argv[] = {name, nullptr};
    rfbLogEnable(0);
    rfbScreenInfoPtr probe = rfbGetScreen(&argc, argv, 1, 1, bytesPerPixel == 4 ? 8 : 5, 3, bytesPerPixel);
    const rfbPixelFormat format = probe->serverFormat;
    rfbScreenCleanup(probe);
    return format;
}

constexpr int kScreenSide = 32;
constexpr uint8_t kBackground = 0x40;

// A libvncserver screen with one libvncclient client on a loopback TCP
// connection; the server runs its event loop on a thread of its own.
class VncLoopback {
public:
    // bytesPerPixel 4 (8 bits a channel) or 2 (5 bits a channel) for the
    // server's frame buffer; remoteCursor: whether the client asks for
    // cursor shapes or has the server draw the cursor into the frame buffer.
    VncLoopback(int bytesPerPixel, bool remoteCursor, const RfbCursorParts &parts, int cursorX = 0, int cursorY = 0)
        : VncLoopback(bytesPerPixel, remoteCursor, [&](rfbScreenInfoPtr screen, rfbCursor *own) {
              own->width = parts.width, own->height = parts.height;
              own->xhot = parts.xhot, own->yhot = parts.yhot;
              own->richSource = const_cast<unsigned char *>(parts.richSource.data());
              own->mask = const_cast<unsigned char *>(parts.mask.data());
              own->alphaSource = const_cast<unsigned char *>(parts.alphaSource.data());
              rfbSetCursor(screen, own);
          }, cursorX, cursorY) {}
    // setCursor gives the screen its cursor: the one the loopback holds
    // (own), or one of the library's. clientFormat, when given, is the
    // pixel format the client asks for (libvncclient's own otherwise).
    VncLoopback(int bytesPerPixel, bool remoteCursor, const std::function<void(rfbScreenInfoPtr, rfbCursor *own)> &setCursor,
                int cursorX = 0, int cursorY = 0, const rfbPixelFormat *clientFormat = nullptr) {
        rfbLogEnable(0);
        rfbClientLog = rfbClientErr = Quiet;
        int argc = 1;
        char name[] = "tirvale-test";
        char *argv[] = {name, nullptr};
        screen_ = rfbGetScreen(&argc, argv, kScreenSide, kScreenSide, bytesPerPixel == 4 ? 8 : 5, 3, bytesPerPixel);
        frameBuffer_.assign(static_cast<size_t>(kScreenSide) * kScreenSide * bytesPerPixel, kBackground);
        screen_->frameBuffer = reinterpret_cast<char *>(frameBuffer_.data());
        screen_->port = screen_->ipv6port = 0;  // no listening: the one client is handed over below
        screen_->autoPort = FALSE;
        rfbInitServer(screen_);
        setCursor(screen_, &cursor_);
        screen_->cursorX = cursorX, screen_->cursorY = cursorY;

        int clientSocket = -1, serverSocket = -1;
        if (!Connect(&clientSocket, &serverSocket)) return;
        rfbNewClient(screen_, serverSocket);
        thread_ = std::thread([this] {
            while (!stop_) rfbProcessEvents(screen_, 2000);
        });
        client_ = rfbGetClient(8, 3, 4);
        if (clientFormat) client_->format = *clientFormat;
        client_->appData.useRemoteCursor = remoteCursor ? TRUE : FALSE;
        client_->appData.encodingsString = "raw";
        client_->GotCursorShape = GotCursorShape;
        client_->GotFrameBufferUpdate = GotUpdate;
        client_->canHandleNewFBSize = FALSE;
        client_->listenSpecified = TRUE;  // already connected
        client_->sock = clientSocket;
        g_shape = ShapeSeen();
        g_updates = 0;
        if (!rfbInitClient(client_, nullptr, nullptr)) client_ = nullptr;  // freed by the failure
    }
    ~VncLoopback() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (client_) {
            free(client_->rcSource);
            free(client_->rcMask);
            client_->rcSource = client_->rcMask = nullptr;
            free(client_->frameBuffer);  // the cleanup leaves it, and the shape, to us
            rfbClientCleanup(client_);
        }
        if (screen_->cursor == &cursor_) screen_->cursor = nullptr;  // ours, not the library's to free
        rfbShutdownServer(screen_, TRUE);
        rfbScreenCleanup(screen_);
    }
    rfbClient *client() const { return client_; }
    rfbScreenInfoPtr screen() const { return screen_; }

    // Handles server messages until done() or about five seconds (two
    // were too few on a machine under full load).
    bool PumpUntil(const std::function<bool()> &done) {
        for (int i = 0; i < 100 && client_ && !done(); ++i)
            if (WaitForMessage(client_, 50000) > 0 && !HandleRFBServerMessage(client_)) return false;
        return done();
    }

private:
    static bool Connect(int *clientSocket, int *serverSocket) {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bool ok = listener >= 0 && bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                  listen(listener, 1) == 0 &&
                  getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0;
        *clientSocket = ok ? socket(AF_INET, SOCK_STREAM, 0) : -1;
        ok = ok && *clientSocket >= 0 &&
             connect(*clientSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        *serverSocket = ok ? accept(listener, nullptr, nullptr) : -1;
        if (listener >= 0) close(listener);
        return ok && *serverSocket >= 0;
    }

    rfbScreenInfoPtr screen_ = nullptr;
    std::vector<uint8_t> frameBuffer_;
    rfbCursor cursor_{};
    rfbClient *client_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// The shape libvncclient received against the picture: shown where alpha
// is 128 or more, in the picture's colour within the formats' rounding.
void CompareShape(const CursorImage &picture, const rfbClient &client, int serverBytes, Mismatches *wrong) {
    const rfbPixelFormat &f = client.format;
    const int tolerance = serverBytes == 4 ? 1 : 255 / 31 / 2 + 1;
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x) {
            const size_t i = static_cast<size_t>(y) * picture.width + x;
            const uint8_t *want = picture.pixel(x, y);
            const bool shown = client.rcMask[i] != 0;
            if (shown != ShownWithoutAlpha(want[3])) {
                wrong->Add(x, y, shown ? "shown" : "not shown");
                continue;
            }
            if (!shown) continue;
            const uint32_t px = PixelAt(client.rcSource + i * (f.bitsPerPixel / 8), f);
            const int got[3] = {Channel(px, f.redMax, f.redShift), Channel(px, f.greenMax, f.greenShift),
                                Channel(px, f.blueMax, f.blueShift)};
            for (int k = 0; k < 3; ++k)
                if (std::abs(got[k] - want[k]) > tolerance) {
                    wrong->Add(x, y, "channel " + std::to_string(k) + " " + std::to_string(got[k]) + " for " +
                                         std::to_string(want[k]));
                    break;
                }
        }
}

// Reads the shape back through a libvncserver screen and a libvncclient
// client; the parts may be broken on purpose by the caller.
void ExpectShapeThroughVnc(const CursorMasks &masks, const RfbCursorParts &parts, int serverBytes,
                           Mismatches *wrong) {
    VncLoopback vnc(serverBytes, true, parts);
    ASSERT_NE(vnc.client(), nullptr) << "libvncclient's handshake with libvncserver failed";
    if (masks.empty()) {
        // libvncserver sends its "no cursor" (a 0 x 0 shape), which
        // libvncclient takes without a shape; the frame buffer comes anyway.
        EXPECT_TRUE(vnc.PumpUntil([] { return g_updates > 0; }));
        EXPECT_FALSE(g_shape.got) << "a hidden pointer came as a shape";
        return;
    }
    ASSERT_TRUE(vnc.PumpUntil([] { return g_shape.got; })) << "no cursor shape arrived";
    EXPECT_EQ(g_shape.xhot, masks.xHotspot);
    EXPECT_EQ(g_shape.yhot, masks.yHotspot);
    ASSERT_EQ(g_shape.width, static_cast<int>(masks.width));
    ASSERT_EQ(g_shape.height, static_cast<int>(masks.height));
    CompareShape(PictureOf(masks), *vnc.client(), serverBytes, wrong);
}

// What libvncserver draws into the frame buffer for a client that takes no
// cursor shapes: the rich source blended by the alpha source onto the
// background.
void ExpectDrawnThroughVnc(const CursorMasks &masks, const RfbCursorParts &parts, Mismatches *wrong) {
    const int at = 4;  // where the hot spot goes
    VncLoopback vnc(4, false, parts, at + parts.xhot, at + parts.yhot);
    ASSERT_NE(vnc.client(), nullptr) << "libvncclient's handshake with libvncserver failed";
    ASSERT_TRUE(vnc.PumpUntil([] { return g_updates > 0; })) << "no frame buffer arrived";
    const CursorImage picture = PictureOf(masks);
    const rfbPixelFormat &f = vnc.client()->format;
    for (uint32_t y = 0; y < static_cast<uint32_t>(kScreenSide); ++y)
        for (uint32_t x = 0; x < static_cast<uint32_t>(kScreenSide); ++x) {
            const uint8_t *want = nullptr;
            if (!picture.empty() && x >= static_cast<uint32_t>(at) && y >= static_cast<uint32_t>(at) &&
                x - at < picture.width && y - at < picture.height)
                want = picture.pixel(x - at, y - at);
            const uint32_t px = PixelAt(vnc.client()->frameBuffer + (y * kScreenSide + x) * 4, f);
            const int got[3] = {Channel(px, f.redMax, f.redShift), Channel(px, f.greenMax, f.greenShift),
                                Channel(px, f.blueMax, f.blueShift)};
            for (int k = 0; k < 3; ++k) {
                const double a = want ? want[3] / 255.0 : 0;
                const double expected = want ? a * want[k] + (1 - a) * kBackground : kBackground;
                // libvncserver truncates the two products of its blend.
                if (std::abs(got[k] - expected) > 2) {
                    wrong->Add(x, y, "channel " + std::to_string(k) + " " + std::to_string(got[k]) + " for " +
                                         std::to_string(expected));
                    break;
                }
            }
        }
}

// One row of the parts broken: the mask bits of row 1 inverted, and row 1's
// alpha inverted with them, as a stride or row-order slip would.
RfbCursorParts BreakRow(RfbCursorParts parts) {
    const size_t maskRow = (parts.width + 7u) / 8u;
    for (size_t i = maskRow; i < 2 * maskRow && i < parts.mask.size(); ++i) parts.mask[i] ^= 0xFF;
    for (size_t i = parts.width; i < 2u * parts.width && i < parts.alphaSource.size(); ++i)
        parts.alphaSource[i] = static_cast<uint8_t>(255 - parts.alphaSource[i]);
    return parts;
}

// The cursors the RFB tests send: the record fixtures, and frames of whole
// shapes (an 80 x 80 alpha cursor, larger than a record carries uncut, and
// a frame of an animated one).
struct NamedMasks {
    std::string name;
    CursorMasks masks;
    bool breakRow;  // also sent with a row broken on purpose
};
std::vector<NamedMasks> RfbCursors() {
    std::vector<NamedMasks> out;
    for (const PeerFixture &f : PeerFixtures())
        out.push_back({f.name, MasksOf(f), f.name == "alpha" || f.name == "monochrome with inversion"});
    ShapeSpec spec;
    spec.flags = CSF_ANIMATED;
    spec.frames.push_back(ColorFrame(80, 80, [](uint32_t x, uint32_t y) {
        return (x * y) % 7 == 0 ? 0u : (0x60u + x) << 24 | (y * 3) << 16 | (255 - x) << 8 | 40;
    }));
    spec.frames.push_back(MonoFrame(32, 32, [](uint32_t x, uint32_t y) { return x + y > 40; },
                                    [](uint32_t x, uint32_t y) { return x % 4 == y % 4; }));
    spec.frames[0].xHotspot = 79, spec.frames[0].rate = 8;
    spec.frames[1].yHotspot = 31, spec.frames[1].rate = 8;
    const std::vector<uint8_t> bytes = BuildShape(spec);
    DecodedShape shape;
    EXPECT_TRUE(DecodeShape(bytes.data(), bytes.size(), &shape));
    for (size_t i = 0; i < shape.frames.size(); ++i)
        out.push_back({"whole shape, frame " + std::to_string(i), shape.frames[i].masks, true});
    return out;
}

TEST(ServerParts, LibvncserverSendsOurRfbCursorParts) {
    for (const NamedMasks &c : RfbCursors()) {
        for (const int serverBytes : {4, 2}) {
            SCOPED_TRACE(c.name + (serverBytes == 4 ? ", 32-bpp server" : ", 16-bpp server"));
            const CursorMasks &masks = c.masks;
            // libvncserver sends a shape only when it fits its update
            // buffer in the client's format (32 bpp here) with its mask;
            // a larger one ends the update short and the client waits.
            if (static_cast<size_t>(masks.width) * masks.height * 4 + (masks.width + 7) / 8 * masks.height + 16 >
                UPDATE_BUF_SIZE)
                continue;
            // The server keeps its own pixel format; the parts are in it.
            RfbCursorParts parts;
            std::string error;
            ASSERT_TRUE(MakeRfbCursorParts(masks, RfbFormatOf(ServerFormat(serverBytes)), &parts, &error)) << error;
            Mismatches wrong;
            ExpectShapeThroughVnc(masks, parts, serverBytes, &wrong);
            EXPECT_EQ(wrong.count, 0) << wrong.first.str();
            if (c.breakRow) {
                Mismatches broken;
                ExpectShapeThroughVnc(masks, BreakRow(parts), serverBytes, &broken);
                EXPECT_GT(broken.count, 0) << "a broken row went unseen";
            }
        }
    }
}

// The adapter's rfbCursor, which libvncserver owns: the same shape through
// the library as the parts give, and the cursor it replaces freed by
// libvncserver (a run under valgrind or AddressSanitizer sees no leak and
// no double free).
TEST(Adapters, SetRfbScreenCursorGivesTheScreenTheShape) {
    const CursorMasks first = MasksOf(PeerFixtures().front());
    for (const NamedMasks &c : RfbCursors()) {
        SCOPED_TRACE(c.name);
        const CursorMasks &masks = c.masks;
        if (static_cast<size_t>(masks.width) * masks.height * 4 + (masks.width + 7) / 8 * masks.height + 16 >
            UPDATE_BUF_SIZE)
            continue;
        std::string error;
        bool set = false;
        VncLoopback vnc(4, true, [&](rfbScreenInfoPtr screen, rfbCursor *) {
            set = SetRfbScreenCursor(screen, first, &error) && SetRfbScreenCursor(screen, masks, &error);
        });
        ASSERT_TRUE(set) << error;
        ASSERT_NE(vnc.client(), nullptr);
        EXPECT_TRUE(vnc.screen()->cursor->cleanup) << "the screen's to free";
        if (masks.empty()) {
            EXPECT_TRUE(vnc.PumpUntil([] { return g_updates > 0; }));
            EXPECT_FALSE(g_shape.got) << "a hidden pointer came as a shape";
            continue;
        }
        ASSERT_TRUE(vnc.PumpUntil([] { return g_shape.got; })) << "no cursor shape arrived";
        EXPECT_EQ(g_shape.xhot, masks.xHotspot);
        EXPECT_EQ(g_shape.yhot, masks.yHotspot);
        ASSERT_EQ(g_shape.width, static_cast<int>(masks.width));
        ASSERT_EQ(g_shape.height, static_cast<int>(masks.height));
        Mismatches wrong;
        CompareShape(PictureOf(masks), *vnc.client(), 4, &wrong);
        EXPECT_EQ(wrong.count, 0) << wrong.first.str();
    }
    // A cursor the parts refuse leaves the screen's cursor alone.
    CursorMasks outside = first;
    outside.xHotspot = 100;
    VncLoopback vnc(4, true, [&](rfbScreenInfoPtr screen, rfbCursor *) {
        std::string error;
        rfbCursorPtr before = screen->cursor;
        EXPECT_FALSE(SetRfbScreenCursor(screen, outside, &error));
        EXPECT_NE(error.find("outside"), std::string::npos) << error;
        EXPECT_EQ(screen->cursor, before);
    });
}

// libvncserver sends a shape only when it fits its one update buffer for a
// 32-bpp viewer; past that it announces the update and never finishes it.
// The adapter refuses such a cursor before the screen has it, and says why.
TEST(Adapters, SetRfbScreenCursorRefusesWhatLibvncserverCannotSend) {
    const CursorMasks first = MasksOf(PeerFixtures().front());
    const auto opaque = [](uint32_t w, uint32_t h) {
        CursorMasks m = TransparentMasks(w, h, true);
        for (size_t i = 0; i < m.rgba.size(); i += 4) m.rgba[i] = 200, m.rgba[i + 3] = 255;
        return m;
    };
    struct Size {
        uint32_t width, height;
        bool sent;
    };
    // 12 + 6 + 4 * w * h + (w + 7) / 8 * h bytes against 32,768.
    for (const Size &s : {Size{88, 88, true}, Size{256, 31, true}, Size{89, 89, false}, Size{256, 32, false}}) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        const CursorMasks masks = opaque(s.width, s.height);
        std::string error;
        bool set = false;
        rfbCursorPtr before = nullptr, after = nullptr;
        VncLoopback vnc(4, true, [&](rfbScreenInfoPtr screen, rfbCursor *) {
            SetRfbScreenCursor(screen, first, &error);
            before = screen->cursor;
            set = SetRfbScreenCursor(screen, masks, &error);
            after = screen->cursor;
        });
        ASSERT_NE(vnc.client(), nullptr);
        EXPECT_EQ(set, s.sent) << error;
        if (s.sent) {
            ASSERT_TRUE(vnc.PumpUntil([] { return g_shape.got; })) << "no cursor shape arrived";
            EXPECT_EQ(g_shape.width, static_cast<int>(s.width));
            EXPECT_EQ(g_shape.height, static_cast<int>(s.height));
            continue;
        }
        EXPECT_EQ(after, before) << "the screen's cursor changed";
        for (const char *part : {"libvncserver cannot send", "at most 88x88", "32768", "stream",
                                 "EncodeRfbCursor"})
            EXPECT_NE(error.find(part), std::string::npos) << part << " missing from: " << error;
        // The screen keeps the cursor it had, which the viewer receives.
        ASSERT_TRUE(vnc.PumpUntil([] { return g_shape.got; }));
        EXPECT_EQ(g_shape.width, static_cast<int>(first.width));
    }
    // What the refusal prevents: given to libvncserver all the same, the
    // 89 x 89 cursor is announced and never sent, and the viewer waits for
    // it in the middle of the update (here until its socket is shut).
    const CursorMasks large = opaque(89, 89);
    VncLoopback vnc(4, true, [&](rfbScreenInfoPtr screen, rfbCursor *) {
        std::string error;
        rfbCursorPtr c = NewRfbCursor(large, screen->serverFormat, &error);
        ASSERT_NE(c, nullptr) << error;
        rfbSetCursor(screen, c);
    });
    ASSERT_NE(vnc.client(), nullptr);
    const int sock = vnc.client()->sock;
    std::thread shut([sock] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        shutdown(sock, SHUT_RDWR);
    });
    EXPECT_FALSE(vnc.PumpUntil([] { return g_shape.got; })) << "libvncserver sent an 89 x 89 shape after all";
    shut.join();
}

// A browser viewer asks for red in the low byte (32 bpp, little-endian,
// red shift 0, blue 16). libvncserver translates the screen's cursor into
// that format, so each cursor pixel arrives as the bytes red, green, blue:
// a viewer that reads them in another order, not the server, exchanges red
// and blue.
TEST(ServerParts, LibvncserverGivesTheCursorInTheViewersPixelFormat) {
    rfbPixelFormat rgbx{};
    rgbx.bitsPerPixel = 32, rgbx.depth = 24, rgbx.bigEndian = FALSE, rgbx.trueColour = TRUE;
    rgbx.redMax = rgbx.greenMax = rgbx.blueMax = 255;
    rgbx.redShift = 0, rgbx.greenShift = 8, rgbx.blueShift = 16;
    CursorMasks red = TransparentMasks(2, 1, true);
    red.rgba = {255, 0, 0, 255, 0, 0, 255, 255};  // red, then blue
    for (const CursorMasks &masks : {red, MasksOf(PeerFixtures().front())}) {
        std::string error;
        VncLoopback vnc(4, true, [&](rfbScreenInfoPtr screen, rfbCursor *) {
            EXPECT_TRUE(SetRfbScreenCursor(screen, masks, &error)) << error;
        }, 0, 0, &rgbx);
        ASSERT_NE(vnc.client(), nullptr);
        ASSERT_EQ(vnc.client()->format.redShift, 0);
        ASSERT_TRUE(vnc.PumpUntil([] { return g_shape.got; })) << "no cursor shape arrived";
        Mismatches wrong;
        CompareShape(PictureOf(masks), *vnc.client(), 4, &wrong);
        EXPECT_EQ(wrong.count, 0) << wrong.first.str();
        if (masks.width == 2) {
            EXPECT_EQ(std::vector<uint8_t>(vnc.client()->rcSource, vnc.client()->rcSource + 8),
                      (std::vector<uint8_t>{255, 0, 0, 0, 0, 0, 255, 0}));
        }
    }
}

TEST(ServerParts, LibvncserverDrawsOurAlphaSource) {
    for (const PeerFixture &f : PeerFixtures()) {
        SCOPED_TRACE(f.name);
        const CursorMasks masks = MasksOf(f);
        if (masks.width > 24) continue;  // the screen is 32 pixels a side
        RfbCursorParts parts;
        std::string error;
        ASSERT_TRUE(MakeRfbCursorParts(masks, RfbFormatOf(ServerFormat(4)), &parts, &error)) << error;
        Mismatches wrong;
        ExpectDrawnThroughVnc(masks, parts, &wrong);
        EXPECT_EQ(wrong.count, 0) << wrong.first.str();
        if (f.name == "alpha") {
            Mismatches broken;
            ExpectDrawnThroughVnc(masks, BreakRow(parts), &broken);
            EXPECT_GT(broken.count, 0) << "a broken row went unseen";
        }
    }
}

// ---- RDP: FreeRDP's pointer updates and pointer decoding ----

// What FreeRDP's pointer handlers hand to a client's pointer class, decoded
// by FreeRDP to BGRA.
struct PointerSeen {
    int news = 0, sets = 0;
    uint32_t width = 0, height = 0, xPos = 0, yPos = 0;
    std::vector<uint8_t> bgra;
};
PointerSeen g_pointer;

BOOL PointerNew(rdpContext *, rdpPointer *p) {
    ++g_pointer.news;
    g_pointer.width = p->width, g_pointer.height = p->height;
    g_pointer.xPos = p->xPos, g_pointer.yPos = p->yPos;
    g_pointer.bgra.assign(static_cast<size_t>(p->width) * p->height * 4, 0xEE);
    return freerdp_image_copy_from_pointer_data(g_pointer.bgra.data(), PIXEL_FORMAT_BGRA32, p->width * 4, 0, 0,
                                                p->width, p->height, p->xorMaskData, p->lengthXorMask,
                                                p->andMaskData, p->lengthAndMask, p->xorBpp, nullptr);
}
void PointerFree(rdpContext *, rdpPointer *) {}
BOOL PointerSet(rdpContext *, const rdpPointer *) { return ++g_pointer.sets, TRUE; }
BOOL PointerSetNull(rdpContext *) { return TRUE; }
BOOL PointerSetDefault(rdpContext *) { return TRUE; }
BOOL PointerSetPosition(rdpContext *, UINT32, UINT32) { return TRUE; }

// A FreeRDP client context with its pointer cache and a pointer class of
// ours, as a client has once connected.
class RdpClient {
public:
    RdpClient() {
        instance_ = freerdp_new();
        instance_->ContextSize = sizeof(rdpContext);
        if (!freerdp_context_new(instance_)) return;
        rdpContext *c = instance_->context;
        freerdp_settings_set_uint32(c->settings, FreeRDP_PointerCacheSize, 32);
        c->cache = cache_new(c->settings);
        pointer_cache_register_callbacks(c->update);
        rdpPointer prototype{};
        prototype.size = sizeof(rdpPointer);
        prototype.New = PointerNew;
        prototype.Free = PointerFree;
        prototype.Set = PointerSet;
        prototype.SetNull = PointerSetNull;
        prototype.SetDefault = PointerSetDefault;
        prototype.SetPosition = PointerSetPosition;
        graphics_register_pointer(c->graphics, &prototype);
        context_ = c;
    }
    ~RdpClient() {
        if (context_) {
            cache_free(context_->cache);
            context_->cache = nullptr;
            freerdp_context_free(instance_);
        }
        freerdp_free(instance_);
    }

    // Hands the parts to FreeRDP's handler for the kind's update.
    bool Send(const RdpPointerParts &p, RdpPointerKind kind) {
        g_pointer = PointerSeen();
        if (!context_) return false;
        BYTE *xorMask = const_cast<BYTE *>(p.xorMaskData.data()), *andMask = const_cast<BYTE *>(p.andMaskData.data());
        rdpPointerUpdate *pointer = context_->update->pointer;
        if (kind == RdpPointerKind::kLarge) {
            POINTER_LARGE_UPDATE u{};
            u.xorBpp = p.xorBpp, u.cacheIndex = p.cacheIndex, u.hotSpotX = p.hotSpotX, u.hotSpotY = p.hotSpotY;
            u.width = p.width, u.height = p.height;
            u.lengthXorMask = p.lengthXorMask(), u.lengthAndMask = p.lengthAndMask();
            u.xorMaskData = xorMask, u.andMaskData = andMask;
            return pointer->PointerLarge(context_, &u);
        }
        POINTER_COLOR_UPDATE c{};
        c.cacheIndex = p.cacheIndex, c.xPos = p.hotSpotX, c.yPos = p.hotSpotY, c.width = p.width, c.height = p.height;
        c.lengthXorMask = p.lengthXorMask(), c.lengthAndMask = p.lengthAndMask();
        c.xorMaskData = xorMask, c.andMaskData = andMask;
        if (kind == RdpPointerKind::kColor) return pointer->PointerColor(context_, &c);
        POINTER_NEW_UPDATE n{};
        n.xorBpp = p.xorBpp;
        n.colorPtrAttr = c;
        return pointer->PointerNew(context_, &n);
    }

    rdpContext *context() const { return context_; }

private:
    freerdp *instance_ = nullptr;
    rdpContext *context_ = nullptr;
};

// FreeRDP's pixels against what the kind carries: the picture for the
// 32-bpp pointers; for the colour pointer the AND/XOR pair (white under
// AND 1 inverts, which FreeRDP draws as its own black or white).
void ComparePointer(const CursorMasks &masks, RdpPointerKind kind, Mismatches *wrong) {
    const CursorImage picture = PictureOf(masks);
    for (uint32_t y = 0; y < masks.height; ++y)
        for (uint32_t x = 0; x < masks.width; ++x) {
            const uint8_t *g = &g_pointer.bgra[(static_cast<size_t>(y) * masks.width + x) * 4];
            const uint8_t got[4] = {g[2], g[1], g[0], g[3]};
            uint8_t want[4];
            bool inverts = false;
            const uint8_t *c = masks.color(x, y);
            if (kind != RdpPointerKind::kColor) {
                std::memcpy(want, picture.pixel(x, y), 4);
            } else if (masks.alpha) {
                const bool shown = ShownWithoutAlpha(c[3]);
                for (int k = 0; k < 3; ++k) want[k] = shown ? c[k] : 0;
                want[3] = shown ? 255 : 0;
            } else {
                const bool black = !(c[0] | c[1] | c[2]);
                inverts = masks.andBit(x, y) && c[0] == 255 && c[1] == 255 && c[2] == 255;
                const bool clear = masks.andBit(x, y) && black;
                for (int k = 0; k < 3; ++k) want[k] = clear ? 0 : c[k];
                want[3] = clear ? 0 : 255;
            }
            bool same;
            if (inverts)
                same = got[3] == 255 && got[0] == got[1] && got[1] == got[2] && (got[0] == 0 || got[0] == 255);
            else if (want[3] == 0)
                same = got[3] == 0;
            else
                same = std::memcmp(got, want, 4) == 0;
            if (!same)
                wrong->Add(x, y, std::to_string(got[0]) + "," + std::to_string(got[1]) + "," + std::to_string(got[2]) +
                                     "," + std::to_string(got[3]));
        }
}

// Row 1 from the top (second from the end on the wire) with its colour
// bits inverted.
RdpPointerParts BreakRow(RdpPointerParts parts) {
    const size_t row = parts.xorMaskData.size() / parts.height;
    const size_t start = (parts.height - 2u) * row;
    for (size_t i = start; i < start + row; ++i) parts.xorMaskData[i] ^= 0x5A;
    return parts;
}

// The parts of one cursor through FreeRDP's handler for the kind's update,
// pixel by pixel, and a row broken on purpose seen.
void ExpectThroughFreerdp(RdpClient &client, const CursorMasks &masks, RdpPointerKind kind, uint16_t xorBpp) {
    RdpPointerParts parts;
    std::string error;
    ASSERT_TRUE(MakeRdpPointerParts(masks, kind, 5, true, &parts, &error)) << error;
    if (masks.empty()) {
        EXPECT_TRUE(parts.hidden());
        EXPECT_TRUE(parts.xorMaskData.empty() && parts.andMaskData.empty());
        return;
    }
    EXPECT_EQ(parts.xorBpp, xorBpp);
    ASSERT_TRUE(client.Send(parts, kind)) << "FreeRDP refused the update";
    EXPECT_EQ(g_pointer.news, 1);
    EXPECT_EQ(g_pointer.sets, 1);
    EXPECT_EQ(g_pointer.xPos, masks.xHotspot);
    EXPECT_EQ(g_pointer.yPos, masks.yHotspot);
    ASSERT_EQ(g_pointer.width, masks.width);
    ASSERT_EQ(g_pointer.height, masks.height);
    Mismatches wrong;
    ComparePointer(masks, kind, &wrong);
    EXPECT_EQ(wrong.count, 0) << wrong.first.str();

    if (masks.height < 2) return;
    ASSERT_TRUE(client.Send(BreakRow(parts), kind));
    Mismatches broken;
    ComparePointer(masks, kind, &broken);
    EXPECT_GT(broken.count, 0) << "a broken row went unseen";
}

struct Kind {
    RdpPointerKind kind;
    const char *name;
    uint16_t xorBpp;
};
const Kind kKinds[] = {{RdpPointerKind::kColor, "colour pointer", 24},
                       {RdpPointerKind::kNew32, "new pointer", 32},
                       {RdpPointerKind::kLarge, "large pointer", 32}};

TEST(ServerParts, FreerdpTakesOurPointerParts) {
    RdpClient client;
    for (const PeerFixture &f : PeerFixtures())
        for (const Kind &k : kKinds) {
            SCOPED_TRACE(f.name + ", " + k.name);
            ExpectThroughFreerdp(client, MasksOf(f), k.kind, k.xorBpp);
        }
}

// Frames of whole shapes, which no record carries uncut: a 256 x 256 alpha
// cursor for the large pointer, and a 96 x 96 monochrome one with inverting
// pixels, which every kind takes.
TEST(ServerParts, FreerdpTakesWholeShapeFrames) {
    FrameSpec alpha = ColorFrame(256, 256, [](uint32_t x, uint32_t y) {
        return (x + y) % 5 == 0 ? 0u : (0x80u + (x % 128)) << 24 | (y << 16) | (x << 8) | ((x * y) & 0xFF);
    });
    alpha.xHotspot = 250, alpha.yHotspot = 3;
    const FrameSpec mono = MonoFrame(96, 96, [](uint32_t x, uint32_t) { return x >= 48; },
                                     [](uint32_t x, uint32_t y) { return (x / 3 + y) % 2 == 0; });
    RdpClient client;
    const struct {
        const char *name;
        FrameSpec frame;
        std::vector<Kind> kinds;
    } cases[] = {{"256 x 256 alpha", alpha, {kKinds[2]}}, {"96 x 96 monochrome", mono, {kKinds[0], kKinds[1], kKinds[2]}}};
    for (const auto &c : cases) {
        ShapeSpec spec;
        spec.frames = {c.frame};
        const std::vector<uint8_t> bytes = BuildShape(spec);
        DecodedShape shape;
        ASSERT_TRUE(DecodeShape(bytes.data(), bytes.size(), &shape));
        for (const Kind &k : c.kinds) {
            SCOPED_TRACE(std::string(c.name) + ", " + k.name);
            ExpectThroughFreerdp(client, shape.frames.at(0).masks, k.kind, k.xorBpp);
        }
    }
}

// The premultiplied BGRA, checked against what a blending consumer must
// draw: over any background, premultiplied colour + (1 - alpha) *
// background equals the picture blended straight.
TEST(ServerParts, MouseCursorImageBlendsAsThePicture) {
    for (const PeerFixture &f : PeerFixtures()) {
        SCOPED_TRACE(f.name);
        const CursorMasks masks = MasksOf(f);
        const MouseCursorImage image = MakeMouseCursorImage(masks);
        const CursorImage picture = PictureOf(masks);
        EXPECT_EQ(image.xHotspot, masks.xHotspot);
        EXPECT_EQ(image.yHotspot, masks.yHotspot);
        if (masks.empty()) {
            EXPECT_TRUE(image.empty());
            EXPECT_TRUE(image.bgra.empty());
            continue;
        }
        ASSERT_EQ(image.width, picture.width);
        ASSERT_EQ(image.height, picture.height);
        ASSERT_EQ(image.stride, image.width * 4);
        ASSERT_EQ(image.bgra.size(), static_cast<size_t>(image.stride) * image.height);
        Mismatches wrong;
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x) {
                const uint8_t *p = &image.bgra[y * image.stride + x * 4];
                const uint8_t *s = picture.pixel(x, y);
                if (p[3] != s[3]) {
                    wrong.Add(x, y, "alpha");
                    continue;
                }
                for (int background : {0, 255}) {
                    const double a = s[3] / 255.0;
                    const int channel[3] = {p[2], p[1], p[0]};
                    for (int k = 0; k < 3; ++k)
                        if (std::abs(channel[k] + (1 - a) * background - (a * s[k] + (1 - a) * background)) > 0.51)
                            wrong.Add(x, y, "channel " + std::to_string(k));
                }
            }
        EXPECT_EQ(wrong.count, 0) << wrong.first.str();
    }
}

}  // namespace

namespace {

// The adapter's updates through FreeRDP's own handlers: the same pointer as
// the parts give, the hidden pointer as SYSPTR_NULL, and a shape the
// client's cache holds as a cached-pointer update.
int g_nulls = 0;
BOOL CountNull(rdpContext *) { return ++g_nulls, TRUE; }

TEST(Adapters, FreerdpPointerUpdatesReachTheClient) {
    RdpClient client;
    ASSERT_NE(client.context(), nullptr);
    client.context()->graphics->Pointer_Prototype->SetNull = CountNull;
    for (const PeerFixture &f : PeerFixtures())
        for (const Kind &k : kKinds) {
            SCOPED_TRACE(f.name + ", " + k.name);
            const CursorMasks masks = MasksOf(f);
            g_pointer = PointerSeen();
            g_nulls = 0;
            std::string error;
            ASSERT_TRUE(SendFreerdpPointer(client.context(), masks, k.kind, 7, true, &error)) << error;
            if (masks.empty()) {
                EXPECT_EQ(g_nulls, 1) << "SYSPTR_NULL";
                EXPECT_EQ(g_pointer.news, 0);
                continue;
            }
            EXPECT_EQ(g_pointer.news, 1);
            EXPECT_EQ(g_pointer.xPos, masks.xHotspot);
            EXPECT_EQ(g_pointer.yPos, masks.yHotspot);
            ASSERT_EQ(g_pointer.width, masks.width);
            ASSERT_EQ(g_pointer.height, masks.height);
            Mismatches wrong;
            ComparePointer(masks, k.kind, &wrong);
            EXPECT_EQ(wrong.count, 0) << wrong.first.str();

            // The same shape again, known to the cache: the client's copy at 7.
            g_pointer = PointerSeen();
            ASSERT_TRUE(SendFreerdpPointer(client.context(), masks, k.kind, ShapeCacheSlot{7, true}, true, &error))
                << error;
            EXPECT_EQ(g_pointer.news, 0) << "a cached pointer is not sent again";
            EXPECT_EQ(g_pointer.sets, 1);
        }
    // A cursor the kind cannot carry is refused with the limit, nothing sent.
    CursorMasks large = TransparentMasks(40, 40, true);
    std::string error;
    g_pointer = PointerSeen();
    EXPECT_FALSE(SendFreerdpPointer(client.context(), large, RdpPointerKind::kColor, 0, false, &error));
    EXPECT_NE(error.find("32x32"), std::string::npos) << error;
    EXPECT_EQ(g_pointer.news, 0);
    FreerdpPointerUpdate update;
    EXPECT_FALSE(update.Send(client.context())) << "nothing filled, nothing sent";
}

}  // namespace

namespace {

CursorMasks Opaque(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < bgra.size(); i += 4) bgra[i] = 200, bgra[i + 1] = 10, bgra[i + 2] = 30, bgra[i + 3] = 255;
    return MasksFromBgra(bgra.data(), width, height, width * 4u, 1, 1, BgraAlpha::kStraight);
}

// ShapeCache takes a shape as known at its first use, whether or not it
// reached the client. A shape that the kind cannot carry never does, so
// at its next use the adapter must refuse it again, and never send the
// client's copy at that index: the pointer that held it before would show.
TEST(Adapters, ACachedSlotNeverStandsForAPointerTheClientWasNotSent) {
    RdpClient client;
    ASSERT_NE(client.context(), nullptr);
    ShapeCache cache(1);
    const CursorMasks small = Opaque(8, 8), large = Opaque(40, 40);  // 40: above the colour pointer's 32 x 32
    const std::vector<uint8_t> smallKey = {'8'}, largeKey = {'4', '0'};
    std::string error;
    ASSERT_TRUE(SendFreerdpPointer(client.context(), small, RdpPointerKind::kColor,
                                   cache.Use(smallKey.data(), smallKey.size()), false, &error))
        << error;
    for (int use = 0; use < 2; ++use) {
        SCOPED_TRACE(use);
        const ShapeCacheSlot slot = cache.Use(largeKey.data(), largeKey.size());
        EXPECT_EQ(slot.known, use > 0);
        g_pointer = PointerSeen();
        EXPECT_FALSE(SendFreerdpPointer(client.context(), large, RdpPointerKind::kColor, slot, false, &error))
            << "the 8 x 8 pointer at index " << slot.index << " stood for the 40 x 40 one";
        EXPECT_NE(error.find("32x32"), std::string::npos) << error;
        EXPECT_EQ(g_pointer.sets, 0) << "the client's copy at the index was shown";
        EXPECT_EQ(g_pointer.news, 0);
    }
}

}  // namespace
