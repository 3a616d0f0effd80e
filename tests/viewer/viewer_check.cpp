// viewer_check: a real libvncserver server on loopback, fed with cursor
// shapes through our RFB parts, and the X server's cursor as the judge of
// what a browser viewer connected to it shows.
//
//   viewer_check [--seconds S]
//       listens on a free loopback port (RFB and, as libvncserver is built
//       here, WebSockets on the same port), prints "LISTENING port=P", then
//       takes commands on stdin, one a line:
//
//   wait-viewer SECONDS
//       until a viewer is connected that takes cursor shapes (RFB Cursor,
//       -239), and the X cursor shows what the server sent it last (the
//       server's first cursor); "VIEWER ..." or "NO-VIEWER ..."
//   viewer-colours swapped|straight
//       whether the viewer shows red and blue exchanged (noVNC 1.7.0 does,
//       for every Cursor rectangle: it asks for pixels with red in the low
//       byte and decodes them with blue there); straight unless told
//   check NAME SOURCE [via=parts|wire|vmware|vmware-alpha|auto] [break=hotspot|pixel|alpha] [xfail=WHY]
//       gives the screen the cursor of SOURCE and waits until the X cursor
//       (XFIXES, on $DISPLAY) agrees with what the viewer can show of it;
//       one "CASE" line with the verdict and the time from handing the
//       shape over to the X server showing it. SOURCE is a .tcs (its first
//       frame), a .tcr, "mono-arrow", a monochrome record with no inverted
//       pixel made with the record builder, or "large:N", an N x N colour
//       cursor made with the shape builder. via=parts (the default) gives
//       the screen the cursor with SetRfbScreenCursor
//       (libvncserver_cursor.h) and lets libvncserver encode it; via=wire
//       writes EncodeRfbCursor's rectangle to the viewer through
//       libvncserver's connection, for shapes the adapter refuses as too
//       big for libvncserver's one update buffer; via=vmware and
//       via=vmware-alpha write EncodeRfbVmwareCursor's rectangle (type 0)
//       or EncodeRfbVmwareAlphaCursor's (type 1) the same way, to a viewer
//       that asked for the VMware cursor; via=auto does what a server
//       would: a shape with partial alpha as type 1 where the viewer takes
//       it, else parts where the adapter takes them, else wire.
//       break= gives the server the shape with its hot spot one pixel
//       further right (or down, at the right edge), one pixel's colour
//       changed, or one partly transparent pixel's alpha changed by 16, and
//       holds the X cursor to the shape as it was: the case
//       passes when the check sees the difference, which shows that it
//       can. xfail marks a case known to fail: it is counted apart, and
//       passing is an error (take the mark off)
//   quit
//       prints the summary and ends: 0 when every case agreed, 1 when one
//       did not, 2 when the server, the display or a command failed
//
// The viewer shows what RFB Cursor carries: each pixel opaque in its
// straight colour where the picture's alpha is 128 or more, and clear
// elsewhere; the hidden pointer as no cursor. A VMware cursor of type 1
// carries the picture itself, every level of alpha included. Each case says
// too whether that is the whole shape (nothing lost: for RFB Cursor, alpha
// only 0 or 255; no inverting pixels) or how many pixels the encoding could
// not carry.
#include "cursor_compare.h"
#include "record_builder.h"
#include "shape_builder.h"

#include <tirvale/record/cursor_masks.h>
#include <tirvale/record/record_decode.h>
#include <tirvale/record/record_file.h>
#include <tirvale/record/rfb_cursor.h>
#include <tirvale/record/shape_decode.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <rfb/rfb.h>
// After rfb.h, which it fills.
#include <tirvale/record/libvncserver_cursor.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// ---- the shapes ----

struct Case {
    tirvale::CursorMasks masks;  // empty for the hidden pointer
    std::string what;            // "32x32 hot 15,15" or "hidden"
};

bool EndsWith(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// An N x N colour cursor with binary alpha: a disc of colour gradients on a
// clear ground, its hot spot off the centre so that a swapped hot spot shows.
std::vector<uint8_t> LargeShape(uint16_t n) {
    record_test::FrameSpec f;
    f.cx = f.cy = n;
    f.xHotspot = static_cast<uint16_t>(n / 3);
    f.yHotspot = static_cast<uint16_t>(n - 1);
    const size_t rowBytes = (n + 15) / 16 * 2;  // 1 bpp in 16-bit words
    f.mask.assign(rowBytes * n, 0xFF);
    f.color.assign(static_cast<size_t>(n) * n * 4, 0);
    const double r = n / 2.0;
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const double dx = x + 0.5 - r, dy = y + 0.5 - r;
            uint8_t *p = &f.color[(static_cast<size_t>(y) * n + x) * 4];
            if (dx * dx + dy * dy > r * r) continue;
            p[0] = static_cast<uint8_t>(x * 255 / (n - 1));        // B
            p[1] = static_cast<uint8_t>(y * 255 / (n - 1));        // G
            p[2] = static_cast<uint8_t>(255 - x * 255 / (n - 1));  // R
            p[3] = 255;
        }
    record_test::ShapeSpec s;
    s.frames.push_back(f);
    return record_test::BuildShape(s);
}

// A monochrome record with no inverted pixel: a 32 x 32 arrow, black inside
// a white outline (AND 0 over XOR 0 and 1), clear elsewhere (AND 1, XOR 0),
// its hot spot at the tip.
std::vector<uint8_t> MonoArrowRecord() {
    std::vector<std::string> andRows(32, std::string(32, '1')), xorRows(32, std::string(32, '0'));
    for (int y = 1; y < 24; ++y)
        for (int x = 1; x <= y / 2 + 1 && x < 32; ++x) {
            const bool edge = x == 1 || x == y / 2 + 1 || y == 23;
            andRows[y][x] = '0';
            xorRows[y][x] = edge ? '1' : '0';
        }
    std::vector<std::string> rows = andRows;
    rows.insert(rows.end(), xorRows.begin(), xorRows.end());
    record_test::RecordSpec r;
    r.flags = CRF_MASK;
    r.xHotspot = 1, r.yHotspot = 1;
    r.cxMask = 32, r.cyMask = 64, r.cBitsMask = 1;
    r.mask = record_test::Bits(rows);
    return record_test::Build(r);
}

bool LoadCase(const std::string &source, Case *out, std::string *why) {
    std::vector<uint8_t> bytes;
    bool shape = true;
    if (source == "mono-arrow") {
        bytes = MonoArrowRecord();
        shape = false;
    } else if (source.rfind("large:", 0) == 0) {
        const long n = std::strtol(source.c_str() + 6, nullptr, 10);
        if (n < 2 || n > 256) return *why = "large:N takes N from 2 to 256", false;
        bytes = LargeShape(static_cast<uint16_t>(n));
    } else if (EndsWith(source, ".tcs")) {
        if (!tirvale::ReadShapeFile(source, &bytes, why)) return false;
    } else if (EndsWith(source, ".tcr")) {
        if (!tirvale::ReadRecordFile(source, &bytes, why)) return false;
        shape = false;
    } else {
        return *why = source + ": neither a .tcs, a .tcr, mono-arrow nor large:N", false;
    }
    if (shape) {
        tirvale::DecodedShape decoded;
        tirvale::ShapeCheck check;
        if (!tirvale::DecodeShape(bytes.data(), bytes.size(), &decoded, &check))
            return *why = source + ": " + check.message, false;
        out->masks = decoded.hidden() ? tirvale::CursorMasks() : decoded.frames[0].masks;
    } else if (!tirvale::DecodeRecordMasks(bytes.data(), bytes.size(), &out->masks)) {
        return *why = source + ": the record does not decode", false;
    }
    const tirvale::CursorMasks &m = out->masks;
    out->what = m.empty() ? "hidden"
                          : std::to_string(m.width) + "x" + std::to_string(m.height) + " hot " +
                                std::to_string(m.xHotspot) + "," + std::to_string(m.yHotspot);
    return true;
}

// What a viewer of RFB Cursor shows: opaque where alpha is 128 or more;
// with swapped, red and blue exchanged (noVNC 1.7.0 asks for pixels with
// red in the low byte and reads them with blue there).
//
// A VMware cursor of type 0 (AND and XOR masks, EncodeRfbVmwareCursor):
// noVNC shows AND 0 as the XOR colour, AND 1 over XOR 0 as clear, and AND 1
// over any other XOR (inverting, or tinting the screen) as opaque black;
// red and blue exchanged as for RFB Cursor.
//
// A VMware cursor of type 1 (EncodeRfbVmwareAlphaCursor): the picture
// itself, straight RGBA, which noVNC reads in the order sent, so never
// swapped.
enum class Form { kRfbCursor, kVmwareClassic, kVmwareAlpha };

xcursor::Expected CarriedForm(const tirvale::CursorMasks &m, bool swapped, Form form) {
    xcursor::Expected e;
    if (m.empty()) {
        e.hidden = true;
        return e;
    }
    const bool vmware = form == Form::kVmwareClassic;
    if (form == Form::kVmwareAlpha) {
        const tirvale::CursorImage picture = tirvale::PictureOf(m);
        e.width = picture.width, e.height = picture.height;
        e.xHot = m.xHotspot, e.yHot = m.yHotspot;
        e.rgba = picture.rgba;
        e.checked.assign(static_cast<size_t>(e.width) * e.height, 1);
        return e;
    }
    if (vmware && !m.alpha) {
        e.width = m.width, e.height = m.height;
        e.xHot = m.xHotspot, e.yHot = m.yHotspot;
        e.rgba.assign(static_cast<size_t>(m.width) * m.height * 4, 0);
        e.checked.assign(static_cast<size_t>(m.width) * m.height, 1);
        for (uint32_t y = 0; y < m.height; ++y)
            for (uint32_t x = 0; x < m.width; ++x) {
                uint8_t *p = &e.rgba[m.index(x, y) * 4];
                const uint8_t *c = m.color(x, y);
                if (!m.andBit(x, y)) {
                    std::memcpy(p, c, 3);
                    if (swapped) std::swap(p[0], p[2]);
                    p[3] = 255;
                } else if (c[0] || c[1] || c[2]) {
                    p[3] = 255;
                }
            }
        return e;
    }
    const tirvale::CursorImage picture = tirvale::PictureOf(m);
    e.width = picture.width, e.height = picture.height;
    e.xHot = m.xHotspot, e.yHot = m.yHotspot;
    e.rgba.assign(picture.rgba.size(), 0);
    e.checked.assign(static_cast<size_t>(e.width) * e.height, 1);
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
        if (tirvale::ShownWithoutAlpha(picture.rgba[i + 3])) {
            std::memcpy(&e.rgba[i], &picture.rgba[i], 3);
            if (swapped) std::swap(e.rgba[i], e.rgba[i + 2]);
            e.rgba[i + 3] = 255;
        }
    return e;
}

// Whether exchanging red and blue changes a shown pixel.
bool RedBlueMatter(const xcursor::Expected &e) {
    for (size_t i = 0; i + 3 < e.rgba.size(); i += 4)
        if (e.rgba[i + 3] && e.rgba[i] != e.rgba[i + 2]) return true;
    return false;
}

// Pixels of the shape itself that RFB Cursor cannot carry: partial alpha,
// and inverted pixels (X cannot invert; the picture draws them black). A
// VMware cursor of type 1 carries the partial alpha too.
struct Loss {
    size_t partialAlpha = 0, inverted = 0;
};
Loss LossOf(const tirvale::CursorMasks &m) {
    Loss loss;
    for (uint32_t y = 0; y < m.height; ++y)
        for (uint32_t x = 0; x < m.width; ++x) {
            if (m.alpha) {
                const uint8_t a = m.color(x, y)[3];
                loss.partialAlpha += a != 0 && a != 255;
            } else {
                loss.inverted += m.andBit(x, y) && m.xors(x, y);
            }
        }
    return loss;
}

// ---- the X server's cursor ----

bool ReadScreenCursor(Display *display, xcursor::ScreenCursor *out) {
    XFixesCursorImage *image = XFixesGetCursorImage(display);
    if (!image) return false;
    out->serial = image->cursor_serial;
    out->width = image->width, out->height = image->height;
    out->xHot = image->xhot, out->yHot = image->yhot;
    out->argb.resize(static_cast<size_t>(image->width) * image->height);
    for (size_t i = 0; i < out->argb.size(); ++i) out->argb[i] = static_cast<uint32_t>(image->pixels[i]);
    XFree(image);
    return true;
}

// ---- the server ----

void Quiet(const char *, ...) {}

int FreeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (s >= 0) close(s);
    return port;
}

constexpr int kWidth = 640, kHeight = 480;

// libvncserver does not know the VMware cursor pseudo-encoding; this
// extension notes, for each client, that it asked for it (noVNC does), so
// that our rectangle goes only to a viewer that reads it.
// Its mark is a byte from malloc, which rfbDisableExtension frees; nothing
// else in libvncserver 0.9.14 frees a client's extension data, so each
// client disables it as it goes. (The 24-byte record around the mark it
// never frees at all: lsan.supp.)
int g_vmwareEncodings[] = {tirvale::kRfbEncodingVmwareCursor, 0};
rfbBool TakeVmwareCursor(rfbClientPtr, void **data, int encoding) {
    if (encoding != tirvale::kRfbEncodingVmwareCursor) return FALSE;
    if (!*data) *data = std::malloc(1);
    return *data != nullptr;
}
rfbProtocolExtension g_vmwareExtension = [] {
    rfbProtocolExtension e{};
    e.pseudoEncodings = g_vmwareEncodings;
    e.enablePseudoEncoding = TakeVmwareCursor;
    return e;
}();
bool TakesVmwareCursor(rfbClientPtr cl) { return rfbGetExtensionClientData(cl, &g_vmwareExtension) != nullptr; }
void ClientGone(rfbClientPtr cl) { rfbDisableExtension(cl, &g_vmwareExtension); }
enum rfbNewClientAction NewClient(rfbClientPtr cl) {
    cl->clientGoneHook = ClientGone;
    return RFB_CLIENT_ACCEPT;
}

class Server {
public:
    bool Start(std::string *why) {
        rfbLogEnable(0);
        rfbLog = rfbErr = Quiet;
        rfbRegisterProtocolExtension(&g_vmwareExtension);
        int argc = 1;
        char name[] = "tirvale-viewer";
        char *argv[] = {name, nullptr};
        screen_ = rfbGetScreen(&argc, argv, kWidth, kHeight, 8, 3, 4);
        if (!screen_) return *why = "rfbGetScreen failed", false;
        screen_->desktopName = "tirvale viewer check";
        screen_->newClientHook = NewClient;
        frameBuffer_.resize(static_cast<size_t>(kWidth) * kHeight * 4);
        // A ground of stripes, so that the page shows the frame buffer too.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t *p = &frameBuffer_[(static_cast<size_t>(y) * kWidth + x) * 4];
                const uint8_t v = ((x / 40 + y / 40) % 2) ? 0x50 : 0x38;
                p[0] = v, p[1] = v, p[2] = static_cast<uint8_t>(v + 0x10), p[3] = 0;
            }
        screen_->frameBuffer = reinterpret_cast<char *>(frameBuffer_.data());
        screen_->listenInterface = htonl(INADDR_LOOPBACK);
        screen_->autoPort = FALSE;
        screen_->ipv6port = 0;  // loopback IPv4 only
        screen_->http6Port = 0;
        screen_->alwaysShared = TRUE;
        // A free port, found by binding port 0, may be taken again before
        // libvncserver binds it: then another.
        screen_->port = FreeLoopbackPort();
        rfbInitServer(screen_);
        for (int attempt = 0; attempt < 5 && screen_->listenSock == RFB_INVALID_SOCKET; ++attempt) {
            screen_->socketState = RFB_SOCKET_INIT;
            screen_->port = FreeLoopbackPort();
            rfbInitSockets(screen_);
        }
        if (screen_->listenSock == RFB_INVALID_SOCKET) return *why = "cannot listen on a loopback port", false;
        return true;
    }
    ~Server() {
        if (!screen_) return;
        rfbShutdownServer(screen_, TRUE);
        rfbScreenCleanup(screen_);  // frees the adapter's cursor
        rfbUnregisterProtocolExtension(&g_vmwareExtension);
    }
    int port() const { return screen_->port; }
    void Pump(long usec) { rfbProcessEvents(screen_, usec); }

    // The clients that take cursor shapes in RFB Cursor (noVNC asks for it).
    int ShapeViewers() const {
        int n = 0;
        rfbClientIteratorPtr it = rfbGetClientIterator(screen_);
        for (rfbClientPtr cl; (cl = rfbClientIteratorNext(it));)
            n += cl->enableCursorShapeUpdates && cl->useRichCursorEncoding;
        rfbReleaseClientIterator(it);
        return n;
    }

    // Whether a shape viewer asked for the VMware cursor.
    bool VmwareViewer() const {
        bool any = false;
        rfbClientIteratorPtr it = rfbGetClientIterator(screen_);
        for (rfbClientPtr cl; (cl = rfbClientIteratorNext(it));) any = any || TakesVmwareCursor(cl);
        rfbReleaseClientIterator(it);
        return any;
    }

    // via=parts: the adapter's rfbCursor, which libvncserver owns and
    // encodes for each client; it refuses a shape libvncserver cannot send.
    bool SetByParts(const tirvale::CursorMasks &m, std::string *why) {
        return tirvale::SetRfbScreenCursor(screen_, m, why);
    }

    // via=wire: EncodeRfbCursor's rectangle in a FramebufferUpdate of its
    // own, written to each shape viewer between libvncserver's messages
    // (this loop is libvncserver's only thread), framed by libvncserver
    // for a WebSocket client.
    bool SetByWire(const tirvale::CursorMasks &m, Form form, std::string *why) {
        int sent = 0;
        rfbClientIteratorPtr it = rfbGetClientIterator(screen_);
        for (rfbClientPtr cl; (cl = rfbClientIteratorNext(it));) {
            if (form == Form::kRfbCursor ? !cl->enableCursorShapeUpdates || !cl->useRichCursorEncoding
                                         : !TakesVmwareCursor(cl))
                continue;
            std::vector<uint8_t> rect;
            const tirvale::RfbPixelFormat format = tirvale::RfbFormatOf(cl->format);
            const bool encoded = form == Form::kVmwareAlpha     ? tirvale::EncodeRfbVmwareAlphaCursor(m, &rect, why)
                                 : form == Form::kVmwareClassic ? tirvale::EncodeRfbVmwareCursor(m, format, &rect, why)
                                                                : tirvale::EncodeRfbCursor(m, format, &rect, why);
            if (!encoded) break;
            std::vector<uint8_t> message = {rfbFramebufferUpdate, 0, 0, 1};
            message.insert(message.end(), rect.begin(), rect.end());
            if (rfbWriteExact(cl, reinterpret_cast<const char *>(message.data()), static_cast<int>(message.size())) < 0)
                *why = "writing to the viewer failed";
            else
                ++sent;
        }
        rfbReleaseClientIterator(it);
        if (!sent && why->empty())
            *why = form == Form::kRfbCursor ? "no viewer takes cursor shapes" : "no viewer takes the VMware cursor";
        return sent > 0;
    }

private:
    rfbScreenInfoPtr screen_ = nullptr;
    std::vector<uint8_t> frameBuffer_;
};

// ---- commands ----

class Lines {
public:
    Lines() {
        std::thread([this] {
            std::string line;
            while (std::getline(std::cin, line)) Push(line);
            Push("quit");
        }).detach();
    }
    bool Pop(std::string *line) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (lines_.empty()) return false;
        *line = lines_.front();
        lines_.pop_front();
        return true;
    }

private:
    void Push(const std::string &line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }
    std::mutex mutex_;
    std::deque<std::string> lines_;
};

struct Tally {
    int cases = 0, agreed = 0, whole = 0, toldApart = 0, failed = 0, xfailed = 0, xpassed = 0;
    std::vector<double> latencies;
};

class Checker {
public:
    Checker(Server &server, Display *display) : server_(server), display_(display) {
        XFixesQueryExtension(display_, &event_, &error_);
        XFixesSelectCursorInput(display_, DefaultRootWindow(display_), XFixesDisplayCursorNotifyMask);
        XFlush(display_);
    }

    // Serves until pred() or the deadline; pred is asked at each new X
    // cursor and every 100 ms.
    bool ServeUntil(double seconds, const std::function<bool(const xcursor::ScreenCursor &)> &pred) {
        const auto start = Clock::now();
        auto lastLook = Clock::time_point();
        while (MsSince(start) < seconds * 1000) {
            server_.Pump(5000);
            bool changed = false;
            while (XPending(display_)) {
                XEvent ev;
                XNextEvent(display_, &ev);
                changed = changed || ev.type == event_ + XFixesCursorNotify;
            }
            if (!changed && MsSince(lastLook) < 100) continue;
            lastLook = Clock::now();
            xcursor::ScreenCursor x;
            if (ReadScreenCursor(display_, &x)) {
                last_ = x;
                if (pred(x)) return true;
            }
        }
        return false;
    }

    bool WaitViewer(double seconds) {
        const auto start = Clock::now();
        if (!ServeUntil(seconds, [&](const xcursor::ScreenCursor &) { return server_.ShapeViewers() > 0; })) {
            std::printf("NO-VIEWER after %.0f s: no client took cursor shapes\n", seconds);
            return false;
        }
        std::printf("VIEWER connected after %.0f ms (X cursor %ux%u)\n", MsSince(start), last_.width, last_.height);
        return true;
    }

    void Check(const std::string &name, const std::string &source, const std::string &how,
               const std::string &broken, const std::string &xfail, Tally *t) {
        ++t->cases;
        Case c;
        std::string why;
        const bool loaded = LoadCase(source, &c, &why);
        // auto: as a server would choose for this viewer.
        std::string chosen = how;
        if (loaded && how == "auto")
            chosen = LossOf(c.masks).partialAlpha && server_.VmwareViewer()          ? "vmware-alpha"
                     : tirvale::LibvncserverSendsCursor(c.masks, nullptr) ? "parts"
                                                                                     : "wire";
        const Form form = chosen == "vmware-alpha" ? Form::kVmwareAlpha
                          : chosen == "vmware"     ? Form::kVmwareClassic
                                                   : Form::kRfbCursor;
        const bool wire = chosen != "parts";
        const char *via = chosen.c_str();
        auto fail = [&](const std::string &what) {
            const bool expected = !xfail.empty();
            (expected ? t->xfailed : t->failed)++;
            std::printf("CASE %s via=%s %s: %s %s%s\n", name.c_str(), via, c.what.c_str(), expected ? "XFAIL" : "FAIL",
                        what.c_str(), expected ? (" (expected: " + xfail + ")").c_str() : "");
        };
        if (!loaded) return fail(why);
        const xcursor::Expected want = CarriedForm(c.masks, swapped_, form);
        tirvale::CursorMasks given = c.masks;
        if (!broken.empty() && !Break(broken, &given, &why)) return fail(why);
        const auto start = Clock::now();
        if (!(wire ? server_.SetByWire(given, form, &why) : server_.SetByParts(given, &why))) return fail(why);
        if (!broken.empty()) {
            // The broken shape's own form must arrive, and the check must
            // then tell it from the shape as it was.
            const xcursor::Expected sent = CarriedForm(given, swapped_, form);
            std::string unused, told;
            const bool arrived = ServeUntil(5, [&](const xcursor::ScreenCursor &x) {
                return xcursor::Agrees(x, sent, &unused) == xcursor::Verdict::kMatch;
            });
            const bool toldApart = arrived && xcursor::Agrees(last_, want, &told) == xcursor::Verdict::kMismatch;
            if (!toldApart) return fail(arrived ? "the check did not tell the broken shape from the shape"
                                                : "the broken shape did not arrive within 5 s");
            ++t->toldApart;
            std::printf("CASE %s via=%s %s: broken (%s) and told apart: %s\n", name.c_str(), via, c.what.c_str(),
                        broken.c_str(), told.c_str());
            return;
        }
        std::string lastWhy = "no X cursor read";
        const bool agreed = ServeUntil(5, [&](const xcursor::ScreenCursor &x) {
            lastWhy.clear();
            return xcursor::Agrees(x, want, &lastWhy) == xcursor::Verdict::kMatch;
        });
        const double ms = MsSince(start);
        if (!agreed) {
            char seen[96];
            std::snprintf(seen, sizeof seen, "; X shows %ux%u hot %u,%u", last_.width, last_.height, last_.xHot, last_.yHot);
            std::string hint, unused;
            if (xcursor::Agrees(last_, CarriedForm(c.masks, !swapped_, form), &unused) == xcursor::Verdict::kMatch)
                hint = swapped_ ? "; it shows red and blue as sent: the viewer no longer exchanges them (viewer-colours)"
                                : "; it shows red and blue exchanged (viewer-colours swapped)";
            return fail("not shown within 5 s: " + lastWhy + seen + hint);
        }
        // Exact as sent; how much of the shape that is.
        Loss loss = LossOf(c.masks);
        const size_t partialAlpha = loss.partialAlpha;
        if (form == Form::kVmwareAlpha) loss.partialAlpha = 0;  // carried
        const bool whole = !loss.partialAlpha && !loss.inverted;
        std::string note = whole ? "the whole shape" : "as sent; of the shape itself, ";
        if (whole && partialAlpha) note += ", its " + std::to_string(partialAlpha) + " partly transparent pixels kept";
        if (loss.partialAlpha) note += std::to_string(loss.partialAlpha) + " partly transparent pixels went on or off";
        if (loss.partialAlpha && loss.inverted) note += " and ";
        if (loss.inverted) note += std::to_string(loss.inverted) + " inverting pixels were drawn without inverting";
        if (!whole)
            note += form == Form::kVmwareAlpha     ? " (a picture cannot invert)"
                    : form == Form::kVmwareClassic ? " (a VMware cursor of type 0 carries neither partial alpha nor, in noVNC, inversion)"
                                                   : " (RFB Cursor carries neither partial alpha nor inversion)";
        if (form != Form::kVmwareAlpha && swapped_ && RedBlueMatter(want)) note += "; red and blue exchanged by the viewer";
        if (form == Form::kVmwareAlpha && RedBlueMatter(want)) note += "; colours as sent, no allowance";
        if (!xfail.empty()) {
            ++t->xpassed;
            std::printf("CASE %s via=%s %s: XPASS in %.1f ms (marked to fail: %s; take the mark off)\n", name.c_str(),
                        via, c.what.c_str(), ms, xfail.c_str());
            return;
        }
        ++t->agreed;
        t->whole += whole;
        t->latencies.push_back(ms);
        std::printf("CASE %s via=%s %s: exact in %.1f ms (X cursor %ux%u hot %u,%u, serial %lu): %s\n", name.c_str(), via,
                    c.what.c_str(), ms, last_.width, last_.height, last_.xHot, last_.yHot, last_.serial,
                    note.c_str());
    }

    void SetSwapped(bool swapped) { swapped_ = swapped; }

    // The shape with one thing wrong, for break=.
    static bool Break(const std::string &how, tirvale::CursorMasks *m, std::string *why) {
        if (m->empty()) return *why = "a hidden pointer has nothing to break", false;
        if (how == "hotspot") {
            if (m->xHotspot + 1u < m->width) ++m->xHotspot;
            else if (m->yHotspot + 1u < m->height) ++m->yHotspot;
            else --m->xHotspot;
            return true;
        }
        if (how == "alpha") {
            // The first partly transparent pixel, its alpha moved by 16.
            for (size_t i = 0; m->alpha && i < m->rgba.size(); i += 4) {
                uint8_t &a = m->rgba[i + 3];
                if (a == 0 || a == 255) continue;
                a = static_cast<uint8_t>(a >= 128 ? a - 16 : a + 16);
                return true;
            }
            return *why = "the shape has no partly transparent pixel to break", false;
        }
        if (how != "pixel") return *why = "break= takes hotspot, pixel or alpha", false;
        // The first opaque pixel turns to another colour.
        for (uint32_t y = 0; y < m->height; ++y)
            for (uint32_t x = 0; x < m->width; ++x) {
                const size_t i = m->index(x, y);
                if (m->alpha ? tirvale::ShownWithoutAlpha(m->rgba[i * 4 + 3]) : !m->andMask[i]) {
                    uint8_t *p = &m->rgba[i * 4];
                    p[1] = static_cast<uint8_t>(p[1] ^ 0x80);
                    return true;
                }
            }
        return *why = "the shape has no opaque pixel to break", false;
    }

private:
    Server &server_;
    Display *display_;
    bool swapped_ = false;
    int event_ = 0, error_ = 0;
    xcursor::ScreenCursor last_;
};

std::vector<std::string> Words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

}  // namespace

int main(int argc, char **argv) {
    double limit = 120;  // the whole run, in seconds
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--seconds" && i + 1 < argc) limit = std::strtod(argv[++i], nullptr);
        else return std::fprintf(stderr, "usage: viewer_check [--seconds S] <commands\n"), 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Display *display = XOpenDisplay(nullptr);
    if (!display) return std::fprintf(stderr, "viewer_check: cannot open the display %s\n", getenv("DISPLAY")), 2;
    int event = 0, error = 0;
    if (!XFixesQueryExtension(display, &event, &error))
        return std::fprintf(stderr, "viewer_check: the X server has no XFIXES\n"), 2;

    Server server;
    std::string why;
    if (!server.Start(&why)) return std::fprintf(stderr, "viewer_check: %s\n", why.c_str()), 2;
    std::printf("LISTENING port=%d\n", server.port());

    Checker checker(server, display);
    Lines lines;
    Tally tally;
    int rc = 0;
    const auto start = Clock::now();
    for (std::string line;;) {
        if (MsSince(start) > limit * 1000) {
            std::printf("viewer_check: past the limit of %.0f s\n", limit);
            rc = 2;
            break;
        }
        if (!lines.Pop(&line)) {
            server.Pump(10000);
            continue;
        }
        const std::vector<std::string> w = Words(line);
        if (w.empty() || w[0][0] == '#') continue;
        if (w[0] == "quit") break;
        if (w[0] == "wait-viewer" && w.size() == 2) {
            if (!checker.WaitViewer(std::strtod(w[1].c_str(), nullptr))) {
                rc = 2;
                break;
            }
        } else if (w[0] == "viewer-colours" && w.size() == 2 && (w[1] == "swapped" || w[1] == "straight")) {
            checker.SetSwapped(w[1] == "swapped");
        } else if (w[0] == "check" && w.size() >= 3) {
            bool ok = true;
            std::string xfail, broken, how = "parts";
            for (size_t i = 3; i < w.size(); ++i) {
                if (w[i] == "via=wire" || w[i] == "via=parts" || w[i] == "via=auto" || w[i] == "via=vmware" ||
                    w[i] == "via=vmware-alpha")
                    how = w[i].substr(4);
                else if (w[i].rfind("xfail=", 0) == 0) xfail = w[i].substr(6);
                else if (w[i].rfind("break=", 0) == 0) broken = w[i].substr(6);
                else ok = false;
            }
            if (!ok) {
                std::printf("viewer_check: bad command: %s\n", line.c_str());
                rc = 2;
                break;
            }
            checker.Check(w[1], w[2], how, broken, xfail, &tally);
        } else {
            std::printf("viewer_check: bad command: %s\n", line.c_str());
            rc = 2;
            break;
        }
    }
    std::vector<double> l = tally.latencies;
    std::sort(l.begin(), l.end());
    std::printf("SUMMARY %d of %d shapes exact as sent (%d of them the whole shape)", tally.agreed,
                tally.cases - tally.xfailed - tally.toldApart, tally.whole);
    if (!l.empty()) std::printf(", latency median %.1f ms, max %.1f ms", l[l.size() / 2], l.back());
    if (tally.toldApart) std::printf(", %d broken on purpose and told apart", tally.toldApart);
    if (tally.xfailed) std::printf(", %d expected to fail", tally.xfailed);
    if (tally.xpassed) std::printf(", %d marked to fail but passed", tally.xpassed);
    std::printf("\n");
    XCloseDisplay(display);
    if (rc) return rc;
    return tally.failed || tally.xpassed ? 1 : 0;
}
