// Our RFB cursor rectangles in a row, read by gtk-vnc's client library
// (gvnc), which decodes Cursor (-239) and Cursor With Alpha (-314) itself:
// the viewer library whose kind once dropped the connection at the cursor
// after a hidden pointer's -314 rectangle that lacked its encoding word.
// Each cursor must arrive as gvnc decodes it, and the update must end where
// its rectangles do (a Bell after it is heard).
#include "peer_fixtures.h"

#include <tirvale/record/record_decode.h>
#include <tirvale/record/rfb_cursor.h>

#include <gvnc.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

using namespace tirvale;
using namespace record_test;

namespace {

// One cursor change as the viewer was told of it. A hidden pointer has zeros for its position and
// size, and no pixels.
struct Seen {
    bool hidden;
    int x, y, w, h;
    std::vector<uint8_t> rgba;  // gvnc's cursor pixels, as it hands them to a viewer
};

// Shared by all the signal handlers, which get its address as their user data, so it must outlive
// the connection. The framebuffer draws into the memory of frame, so that vector must not be
// resized once fb exists. The test holds a reference to fb and drops it at the end.
struct Session {
    std::vector<Seen> cursors;
    bool bell = false, failed = false;
    std::string error;
    std::vector<uint8_t> frame;
    VncBaseFramebuffer *fb = nullptr;
};

// gvnc leaves the choice of security type to its user. None is the only type the scripted server
// offers.
void OnChooseType(VncConnection *conn, GValueArray *, gpointer) {
    vnc_connection_set_auth_type(conn, VNC_CONNECTION_AUTH_NONE);
}

void OnInitialized(VncConnection *conn, gpointer data) {
    auto *s = static_cast<Session *>(data);
    const VncPixelFormat *remote = vnc_connection_get_pixel_format(conn);
    const int w = vnc_connection_get_width(conn), h = vnc_connection_get_height(conn);
    // The buffer gets its final size before its address is handed on: 512 x 512 pixels of 4 bytes
    // are 1048576 bytes. The cast makes the product a size_t from the first factor on.
    s->frame.assign(static_cast<size_t>(w) * h * 4, 0);
    // Local and remote format are the same, so pixels need no conversion, and a row takes w * 4
    // bytes.
    s->fb = vnc_base_framebuffer_new(s->frame.data(), static_cast<guint16>(w), static_cast<guint16>(h), w * 4, remote,
                                     remote);
    vnc_connection_set_framebuffer(conn, VNC_FRAMEBUFFER(s->fb));
}

void OnCursor(VncConnection *, VncCursor *cursor, gpointer data) {
    auto *s = static_cast<Session *>(data);
    // A null cursor is how a hidden pointer arrives. It is recorded like the others, so the list
    // keeps one entry for each rectangle.
    if (!cursor) {
        s->cursors.push_back({true, 0, 0, 0, 0, {}});
        return;
    }
    const int w = vnc_cursor_get_width(cursor), h = vnc_cursor_get_height(cursor);
    const uint8_t *p = vnc_cursor_get_data(cursor);
    // The pixels are copied because the cursor belongs to gvnc and need not live beyond this
    // signal.
    s->cursors.push_back({false, vnc_cursor_get_hotx(cursor), vnc_cursor_get_hoty(cursor), w, h,
                          std::vector<uint8_t>(p, p + static_cast<size_t>(w) * h * 4)});
}

void OnBell(VncConnection *, gpointer data) { static_cast<Session *>(data)->bell = true; }

// Messages are gathered rather than replaced, so the first cause stays readable when more errors
// follow it.
void OnError(VncConnection *, const char *message, gpointer data) {
    auto *s = static_cast<Session *>(data);
    s->failed = true;
    s->error += std::string(message) + "; ";
}

// A dropped connection counts as a failure even when no error message came with it. The shutdown
// at the end of the test happens after this flag has been checked.
void OnDisconnected(VncConnection *, gpointer data) { static_cast<Session *>(data)->failed = true; }

// The length is given apart from the bytes because the protocol strings contain zero bytes, at
// which a C string would end.
void Put(std::vector<uint8_t> &out, const void *bytes, size_t n) {
    out.insert(out.end(), static_cast<const uint8_t *>(bytes), static_cast<const uint8_t *>(bytes) + n);
}

TEST(PeerGvnc, AViewerTakesCursorsInARow) {
    const std::vector<PeerFixture> all = PeerFixtures();
    // An unknown name must add a failure, since the empty masks returned for it would otherwise
    // pass as a hidden pointer. EXPECT is used inside because ASSERT returns without a value,
    // which this lambda cannot do.
    auto fixture = [&](const std::string &name) {
        for (const PeerFixture &f : all)
            if (f.name == name) {
                CursorMasks m;
                EXPECT_TRUE(DecodeRecordMasks(f.record.data(), f.record.size(), &m));
                return m;
            }
        ADD_FAILURE() << name;
        return CursorMasks();
    };
    // Each hidden pointer is followed by a visible cursor, so a hidden rectangle with too few or
    // too many bytes upsets the reading of the next one.
    const std::vector<CursorMasks> cursors = {fixture("hidden pointer"), fixture("alpha"), fixture("hidden pointer"),
                                              fixture("monochrome with inversion"), fixture("24 bpp, odd width"),
                                              fixture("96 x 96 cut by the capture")};
    RfbPixelFormat format;  // 32 bpp, depth 24, little-endian, red at 16: the server's, which gvnc keeps
    std::vector<uint8_t> rects;
    size_t count = 0;
    // Each cursor goes out twice, with alpha first, so six cursors give 12 rectangles. Even
    // positions are -314 and odd ones -239; the checks at the end find cursor and encoding from
    // the position alone.
    for (const CursorMasks &m : cursors)
        for (const bool alpha : {true, false}) {
            std::vector<uint8_t> rect;
            std::string error;
            ASSERT_TRUE(alpha ? EncodeRfbCursorWithAlpha(m, &rect, &error) : EncodeRfbCursor(m, format, &rect, &error))
                << error;
            rects.insert(rects.end(), rect.begin(), rect.end());
            ++count;
        }

    // The server's whole side of the conversation is prepared in advance, and nothing the client
    // sends is read. This works because its answers do not depend on the client's messages.
    std::vector<uint8_t> server;
    Put(server, "RFB 003.008\n", 12);
    Put(server, "\x01\x01", 2);          // one security type: None
    Put(server, "\0\0\0\0", 4);          // SecurityResult: OK
    Put(server, "\x02\x00\x02\x00", 4);  // ServerInit: 512 x 512
    // In order: 32 bits per pixel, depth 24, little-endian, true colour, three maxima of 255 as
    // big-endian pairs, the shifts 16, 8 and 0, and three bytes of padding. It must agree with
    // format above, by which the -239 pixels are encoded.
    const uint8_t pixels[16] = {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0};
    Put(server, pixels, 16);
    // The desktop name: a four-byte length of 1, then the letter t.
    Put(server, "\0\0\0\x01t", 5);
    // Message type 0 (FramebufferUpdate), one byte of padding and the number of rectangles, high
    // byte first: 12 becomes 0, 12.
    const uint8_t update[4] = {0, 0, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    Put(server, update, 4);
    server.insert(server.end(), rects.begin(), rects.end());
    server.push_back(2);  // Bell

    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // One thread plays both sides and nothing is read until all is written, so the socket has to
    // hold the whole conversation. 4 << 20 asks for 4 MiB.
    int bufferSize = 4 << 20;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    size_t done = 0;
    while (done < server.size()) {
        const ssize_t n = write(fds[1], server.data() + done, server.size() - done);
        ASSERT_GT(n, 0) << "the conversation does not fit the socket's buffer";
        done += static_cast<size_t>(n);
    }

    Session s;
    VncConnection *conn = vnc_connection_new();
    // The handlers are connected before the connection is opened, so that no early signal is
    // missed.
    g_signal_connect(conn, "vnc-auth-choose-type", G_CALLBACK(OnChooseType), &s);
    g_signal_connect(conn, "vnc-initialized", G_CALLBACK(OnInitialized), &s);
    g_signal_connect(conn, "vnc-cursor-changed", G_CALLBACK(OnCursor), &s);
    g_signal_connect(conn, "vnc-bell", G_CALLBACK(OnBell), &s);
    g_signal_connect(conn, "vnc-error", G_CALLBACK(OnError), &s);
    g_signal_connect(conn, "vnc-disconnected", G_CALLBACK(OnDisconnected), &s);
    ASSERT_TRUE(vnc_connection_open_fd(conn, fds[0]));
    // The loop polls without blocking, so the limit of five seconds holds even when nothing
    // arrives. The Bell is the last message, so once it is heard the cursors before it have been
    // recorded.
    const gint64 until = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (!s.bell && !s.failed && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);

    EXPECT_FALSE(s.failed) << "gvnc dropped the connection: " << s.error;
    EXPECT_TRUE(s.bell) << "the update did not end where its rectangles did";
    // gvnc tells a hidden pointer as no cursor, each shape as its pixels.
    ASSERT_EQ(s.cursors.size(), count);
    for (size_t i = 0; i < count; ++i) {
        // Two rectangles share a cursor: positions 4 and 5 both belong to cursors[2].
        const CursorMasks &m = cursors[i / 2];
        SCOPED_TRACE("rectangle " + std::to_string(i) + (i % 2 ? ", -239" : ", -314"));
        EXPECT_EQ(s.cursors[i].hidden, m.empty());
        if (m.empty()) continue;
        EXPECT_EQ(s.cursors[i].x, m.xHotspot);
        EXPECT_EQ(s.cursors[i].y, m.yHotspot);
        // The sizes must match before the pixel loop, which uses the same index for both pictures.
        ASSERT_EQ(s.cursors[i].w, static_cast<int>(m.width));
        ASSERT_EQ(s.cursors[i].h, static_cast<int>(m.height));
        // Shown where our picture is, within the rounding of the alpha.
        const CursorImage picture = PictureOf(m);
        int wrong = 0;
        for (size_t p = 0; p < s.cursors[i].rgba.size() / 4; ++p) {
            const uint8_t *got = &s.cursors[i].rgba[p * 4], *want = &picture.rgba[p * 4];
            // Cursor With Alpha shows a pixel whose alpha is not 0. Plain Cursor has only a
            // one-bit mask, so there ShownWithoutAlpha decides which soft pixels are expected.
            // Only visibility is compared, not colour.
            const bool shown = got[3] != 0, expect = i % 2 ? ShownWithoutAlpha(want[3]) : want[3] != 0;
            if (shown != expect && ++wrong < 4) ADD_FAILURE() << "pixel " << p << " shown " << shown;
        }
        EXPECT_EQ(wrong, 0);
    }
    // The connection goes before the framebuffer it was given, and the framebuffer before the
    // memory in s that it draws into. fb is still null if the handshake never finished.
    vnc_connection_shutdown(conn);
    g_object_unref(conn);
    if (s.fb) g_object_unref(s.fb);
    close(fds[1]);
}

}  // namespace
