#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/capture/tests/XvfbServer.h"
#include "platform/coregraphics/CGEventSource.h"
#include "platform/coregraphics/tests/XKeys.h"
#include "platform/syslog/SystemLog.h"

namespace {

// The codes that read down now, over one sweep of 0 to 92 as a reader
// checking every key makes.
std::set<int> codesDown(CGEventSourceStateID state = kCGEventSourceStateHIDSystemState) {
    std::set<int> down;
    for (CGKeyCode code = 0; code <= 92; ++code)
        if (CGEventSourceKeyState(state, code)) down.insert(code);
    return down;
}

// One private server for the suite; each test reads its keyboard.
class KeyStateOnX : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new XvfbServer("320x240x24"); }
    static void TearDownTestSuite() {
        platform::setKeyboardStateDisplay({});
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!server_->valid()) GTEST_SKIP() << "Xvfb is not available";
        if (!xkeys::haveXdotool()) GTEST_SKIP() << "xdotool is not installed";
        platform::setKeyboardStateDisplay(display());
    }
    static const std::string& display() { return server_->display(); }

    static inline XvfbServer* server_ = nullptr;
};

// Each key pressed reads down under its own code and no other, in the
// session's state and the hardware state alike (a private state has no keys
// down), and up again once released.
TEST_F(KeyStateOnX, AKeyPressedReadsDownUnderItsCodeAloneUntilReleased) {
    struct Case {
        int code;
        const char* key;  // as xdotool names it
    };
    const Case cases[] = {
        {0x00, "a"},       {0x0C, "q"},         {0x12, "1"},     {0x1D, "0"},         {0x2B, "comma"},
        {0x24, "Return"},  {0x30, "Tab"},       {0x31, "space"}, {0x33, "BackSpace"}, {0x35, "Escape"},
        {0x38, "Shift_L"}, {0x3B, "Control_L"}, {0x3A, "Alt_L"}, {0x37, "Super_L"},
    };
    EXPECT_EQ(codesDown(), std::set<int>{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(xkeys::keyDown(display(), c.key));
        EXPECT_EQ(codesDown(), std::set<int>{c.code});
        EXPECT_EQ(codesDown(kCGEventSourceStateCombinedSessionState), std::set<int>{c.code});
        EXPECT_EQ(codesDown(kCGEventSourceStatePrivate), std::set<int>{});
        ASSERT_TRUE(xkeys::keyUp(display(), c.key));
        EXPECT_EQ(codesDown(), std::set<int>{});
    }
}

// Several keys at once each read down; a single read of one code (not a
// sweep) sees a key pressed since the previous single read of it.
TEST_F(KeyStateOnX, KeysHeldTogetherReadDownAndSingleReadsSeeEachChange) {
    ASSERT_TRUE(xkeys::keyDown(display(), "Shift_L"));
    ASSERT_TRUE(xkeys::keyDown(display(), "a"));
    EXPECT_EQ(codesDown(), (std::set<int>{0x00, 0x38}));
    ASSERT_TRUE(xkeys::keyUp(display(), "a"));
    ASSERT_TRUE(xkeys::keyUp(display(), "Shift_L"));
    EXPECT_FALSE(CGEventSourceKeyState(kCGEventSourceStateHIDSystemState, 0x31));
    ASSERT_TRUE(xkeys::keyDown(display(), "space"));
    EXPECT_TRUE(CGEventSourceKeyState(kCGEventSourceStateHIDSystemState, 0x31));
    ASSERT_TRUE(xkeys::keyUp(display(), "space"));
    EXPECT_FALSE(CGEventSourceKeyState(kCGEventSourceStateHIDSystemState, 0x31));
}

// The keysyms of two keycodes, swapped on the server (its mapping changes and
// every client is told), and swapped back when the test ends.
class SwappedKeys {
public:
    SwappedKeys(const std::string& display, xcb_keysym_t a, xcb_keysym_t b)
        : c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        const xcb_setup_t* setup = xcb_get_setup(c_);
        first_ = setup->min_keycode;
        count_ = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, xcb_keycode_t(first_), std::uint8_t(count_)), nullptr);
        if (!map) return;
        perKey_ = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        original_.assign(syms, syms + count_ * perKey_);
        free(map);
        for (int k = 0; k < count_; ++k) {
            if (original_[k * perKey_] == a) ka_ = k;
            if (original_[k * perKey_] == b) kb_ = k;
        }
        if (ka_ < 0 || kb_ < 0) return;
        std::vector<xcb_keysym_t> swapped = original_;
        for (int i = 0; i < perKey_; ++i) std::swap(swapped[ka_ * perKey_ + i], swapped[kb_ * perKey_ + i]);
        done_ = apply(swapped);
    }
    ~SwappedKeys() {
        if (done_) apply(original_);
        xcb_disconnect(c_);
    }
    bool done() const { return done_; }

private:
    bool apply(const std::vector<xcb_keysym_t>& syms) {
        auto* error =
            xcb_request_check(c_, xcb_change_keyboard_mapping_checked(c_, std::uint8_t(count_), xcb_keycode_t(first_),
                                                                      std::uint8_t(perKey_), syms.data()));
        free(error);
        return !error;
    }

    xcb_connection_t* c_;
    int first_ = 0, count_ = 0, perKey_ = 0, ka_ = -1, kb_ = -1;
    std::vector<xcb_keysym_t> original_;
    bool done_ = false;
};

// A key moved to another keycode while the connection is open is found where
// the mapping now puts it: the layer reads the mapping again when told.
TEST_F(KeyStateOnX, AKeyMovedByANewMappingIsReadWhereItNowIs) {
    EXPECT_EQ(codesDown(), std::set<int>{});  // the connection and its mapping are in place
    SwappedKeys swap(display(), 'a', 'q');
    ASSERT_TRUE(swap.done());
    ASSERT_TRUE(xkeys::keyDown(display(), "a"));  // the keycode that was q's
    EXPECT_EQ(codesDown(), std::set<int>{0x00});
    ASSERT_TRUE(xkeys::keyUp(display(), "a"));
    ASSERT_TRUE(xkeys::keyDown(display(), "q"));
    EXPECT_EQ(codesDown(), std::set<int>{0x0C});
    ASSERT_TRUE(xkeys::keyUp(display(), "q"));
}

// Without an X server every key reads up, however often it is asked, and the
// process's log says why once.
TEST(KeyStateWithoutX, EveryKeyReadsUpAndTheLogSaysSoOnce) {
    namespace fs = std::filesystem;
    const fs::path logFile = fs::temp_directory_path() / ("orvane-keystate-" + std::to_string(getpid()) + ".log");
    const int logFd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(logFd, 0);
    const unsigned destinations = platform::systemLogDestinations();
    platform::setSystemLogDestinations(platform::kSystemLogToStderr);
    platform::setSystemLogStderrDescriptor(logFd);
    // A display number no server has: its socket does not exist.
    platform::setKeyboardStateDisplay(":59999");
    std::set<int> down;
    for (int sweep = 0; sweep < 20; ++sweep) down.merge(codesDown());
    platform::setSystemLogStderrDescriptor(2);
    platform::setSystemLogDestinations(destinations);
    platform::setKeyboardStateDisplay({});
    ::close(logFd);
    EXPECT_EQ(down, std::set<int>{});
    std::ifstream in(logFile);
    const std::string log{std::istreambuf_iterator<char>(in), {}};
    fs::remove(logFile);
    const std::string said = "no X server at :59999";
    const auto at = log.find(said);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(said, at + 1), std::string::npos) << log;
}

}  // namespace
