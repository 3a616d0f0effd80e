// Shared fixture of the host tests: a fresh fake desktop, the shared block as
// the image initialises it, and the test as the controlling process that has
// just loaded the library.
#pragma once

#include "host_desktop.h"
#include "look_request.h"
#include "message_hook.h"
#include "publication.h"
#include "shape_memo.h"
#include "shared_block.h"
#include "steering.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace tirtest {

inline const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x6A400000u));
constexpr DWORD kControllerPid = 1;
constexpr UINT kNotifyMsg = WM_USER + 0x42;
constexpr uint16_t kEmptyMaskChecksum = CURSOR_EMPTY_MASK_CHECKSUM;

// The session's block as the calling "process" has it mapped.
inline SharedBlock &Shared() { return *g_process.block; }

// The published shape's bytes as a reader copies them, without re-arming.
inline std::vector<uint8_t> PublishedShape() {
    const uint8_t *p = PublishedShapeBytes(*g_process.block);
    return std::vector<uint8_t>(p, p + TIRVALE_ShapeCopyBytes(p));
}

// The published shape's header.
inline CursorShapeHeader PublishedHeader() {
    CursorShapeHeader h;
    std::memcpy(&h, PublishedShapeBytes(*g_process.block), sizeof h);
    return h;
}

// The count of changes published in the block.
inline uint32_t Publications() { return PublicationCount(g_process.block->dwPublication); }

// The published change's record as a reader copies it.
inline std::vector<uint8_t> PublishedRecord() {
    const CursorRecord &rec = g_process.block->slots[PublishedSlot(g_process.block->dwPublication)].record;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&rec);
    return std::vector<uint8_t>(p, p + TIRVALE_RecordCopyBytes(p));
}

// What readers of the block can see: every word, the published record and
// the published shape. The other slots are the captures' working room.
inline std::vector<uint8_t> SharedBytes() {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(g_process.block);
    std::vector<uint8_t> bytes(p, p + offsetof(SharedBlock, adwSlotOwner));
    const std::vector<uint8_t> record = PublishedRecord();
    bytes.insert(bytes.end(), record.begin(), record.end());
    const std::vector<uint8_t> shape = PublishedShape();
    bytes.insert(bytes.end(), shape.begin(), shape.end());
    return bytes;
}

// The block's bytes with the look-owed mark cleared: every mouse message
// seen while disarmed may set it, and nothing else.
inline std::vector<uint8_t> SharedBytesBesidesLook() {
    std::vector<uint8_t> bytes = SharedBytes();
    std::fill_n(bytes.begin() + static_cast<long>(offsetof(SharedBlock, fLookOwed)), sizeof(uint32_t), uint8_t{0});
    return bytes;
}

// A process that has just loaded the library: fresh per-process state and
// process attach, which opens the session's block if there is one.
inline void AttachProcess(bool memo) {
    g_process = ProcessState{};
    g_shapeMemoOff = !memo;
    ProcessAttach(kModule);
}

inline std::vector<uint8_t> BytesOf(const CursorRecord &rec, size_t from, size_t count) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&rec) + from;
    return std::vector<uint8_t>(p, p + count);
}

// Deterministic bytes that differ for every seed.
inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    uint32_t x = seed * 2654435761u + 0x9E3779B9u;
    for (auto &b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

// The plain RFC 1071 sum, word by word, as an independent reference.
inline uint16_t ReferenceChecksum(const uint8_t *bytes, size_t count) {
    uint64_t sum = 0;
    for (size_t i = 0; i + 1 < count; i += 2) sum += static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (count % 2) sum += bytes[count - 1];
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

inline uint16_t ReferenceChecksum(const std::vector<uint8_t> &bytes) {
    return ReferenceChecksum(bytes.data(), bytes.size());
}

// Bytes that end exactly where the allocation ends, so that AddressSanitizer
// reports a read of even one byte beyond them.
class ExactBuffer {
  public:
    explicit ExactBuffer(const std::vector<uint8_t> &bytes)
        : size_(bytes.size()), data_(new uint8_t[bytes.empty() ? 1 : bytes.size()]) {
        if (size_) std::memcpy(data_.get(), bytes.data(), size_);
    }
    const CursorRecord *record() const { return reinterpret_cast<const CursorRecord *>(data_.get()); }
    const uint8_t *data() const { return data_.get(); }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data_.get(), data_.get() + size_); }

  private:
    size_t size_;
    std::unique_ptr<uint8_t[]> data_;
};

// Copies of a cursor's bits, to compare with a record.
inline std::vector<uint8_t> MaskBits(HCURSOR c) { return hostdesk::ReadCursor(c).value().mask.value().bits; }
inline std::vector<uint8_t> ColorBits(HCURSOR c) { return hostdesk::ReadCursor(c).value().color.value().bits; }

class DesktopTest : public ::testing::Test {
  public:
    void SetUp() override { FreshDesktop(); }

    // Where every test starts: a fresh fake desktop, this process as it has
    // just loaded the library and made the block, then the fixture's own
    // Arrange. A table of cases calls it again before each row, so that every
    // row starts where a test starts.
    void FreshDesktop() {
        hostdesk::Reset();
        AttachProcess(memo_);
        // The controlling process: its first export call makes the block.
        ASSERT_NE(ControllerBlock(), nullptr);
        pid_ = kControllerPid;
        saved_.clear();
        notify_ = hostdesk::MakeWindow(kControllerPid);
        target_ = hostdesk::MakeWindow(kControllerPid);
        hostdesk::ResetCalls();
        Arrange();
    }

    // A fixture's own starting state, made on the fresh desktop.
    virtual void Arrange() {}

    void TearDown() override { hostdesk::Reset(); }

    // What the controlling application does before it waits for messages.
    void StartWatch() {
        TIRVALE_Initialize(notify_, kNotifyMsg);
        ASSERT_EQ(TIRVALE_Install(), TRUE);
    }

    // Runs the calling thread as process pid from now on: this process's
    // per-process state is put aside and pid's (fresh at its first entry,
    // as after its process attach) takes its place.
    void EnterProcess(DWORD pid) {
        if (pid == pid_) return;
        saved_[pid_] = g_process;
        auto it = saved_.find(pid);
        if (it != saved_.end()) {
            g_process = it->second;
        } else {
            hostdesk::SetCurrentProcess(pid);
            AttachProcess(memo_);
        }
        pid_ = pid;
        hostdesk::SetCurrentProcess(pid);
    }

    // One mouse event for a window, on this thread, with cursor in force.
    LRESULT EventWith(HCURSOR cursor, HWND window) {
        hostdesk::SetThreadCursor(cursor);
        return hostdesk::MouseEvent(window);
    }
    LRESULT EventWith(HCURSOR cursor) { return EventWith(cursor, target_); }

    size_t Notifications() const { return hostdesk::Posted().size(); }

    void ExpectNoLiveGdiObjects() const {
        EXPECT_EQ(hostdesk::LiveBitmaps(), 0u) << "a bitmap leaked";
        EXPECT_EQ(hostdesk::LiveDCs(), 0u) << "a device context leaked";
    }

    const CursorRecord &Record() const { return Shared().cursorRecord; }

    HCURSOR Mono(int w, int h, uint32_t seed, DWORD xHot = 3, DWORD yHot = 5) {
        return hostdesk::MakeMonoCursor(w, h, xHot, yHot,
                                        Pattern(hostdesk::BitmapRowBytes(w, 1) * 2 * static_cast<size_t>(h), seed));
    }
    HCURSOR Color(int w, int h, uint32_t seed, DWORD xHot = 3, DWORD yHot = 5) {
        const size_t maskBytes = hostdesk::BitmapRowBytes(w, 1) * static_cast<size_t>(h);
        const size_t colorBytes = hostdesk::BitmapRowBytes(w, 32) * static_cast<size_t>(h);
        return hostdesk::MakeColorCursor(w, h, xHot, yHot, Pattern(maskBytes, seed), Pattern(colorBytes, seed + 1000));
    }

    bool memo_ = true;
    DWORD pid_ = kControllerPid;
    std::map<DWORD, ProcessState> saved_;
    HWND notify_ = nullptr;
    HWND target_ = nullptr;  // a window of the controlling process
};

}  // namespace tirtest
