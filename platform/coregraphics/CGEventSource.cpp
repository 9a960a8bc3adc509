#include "platform/coregraphics/CGEventSource.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/syslog/SystemLog.h"

#if ORVANE_HAVE_XCB
#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>  // waiting for one reply with a bound
#endif

namespace {

constexpr int kKeyCodes = 93;

#if ORVANE_HAVE_XCB

using Clock = std::chrono::steady_clock;

// How long a read waits for the server, and how long after one answer reads
// in rising code order still share it.
constexpr auto kAnswerWait = std::chrono::milliseconds(50);
constexpr auto kSweepWindow = std::chrono::milliseconds(2);

// The keysym that finds each virtual key code's key; 0 where no key has the
// code.
constexpr std::uint32_t kKeysyms[kKeyCodes] = {
    // 0x00
    XK_a, XK_s, XK_d, XK_f, XK_h, XK_g, XK_z, XK_x, XK_c, XK_v,
    // 0x0A: the extra key of ISO keyboards beside the left shift, "<" on most layouts.
    XK_less, XK_b, XK_q, XK_w, XK_e, XK_r, XK_y, XK_t, XK_1, XK_2,
    // 0x14
    XK_3, XK_4, XK_6, XK_5, XK_equal, XK_9, XK_7, XK_minus, XK_8, XK_0,
    // 0x1E
    XK_bracketright, XK_o, XK_u, XK_bracketleft, XK_i, XK_p, XK_Return, XK_l, XK_j, XK_apostrophe,
    // 0x28
    XK_k, XK_semicolon, XK_backslash, XK_comma, XK_slash, XK_n, XK_m, XK_period, XK_Tab, XK_space,
    // 0x32: grave, delete (backward), a gap, escape, right and left command,
    // shift, caps lock, option, control.
    XK_grave, XK_BackSpace, 0, XK_Escape, XK_Super_R, XK_Super_L, XK_Shift_L, XK_Caps_Lock, XK_Alt_L, XK_Control_L,
    // 0x3C: right shift, right option, right control, the function key (no X
    // key has it), F17, keypad decimal, a gap, keypad multiply, a gap, keypad
    // plus.
    XK_Shift_R, XK_Alt_R, XK_Control_R, 0, XK_F17, XK_KP_Decimal, 0, XK_KP_Multiply, 0, XK_KP_Add,
    // 0x46: a gap, keypad clear (where num lock sits), volume up, volume
    // down, mute, keypad divide, keypad enter, a gap, keypad minus, F18.
    0, XK_Num_Lock, XF86XK_AudioRaiseVolume, XF86XK_AudioLowerVolume, XF86XK_AudioMute, XK_KP_Divide, XK_KP_Enter, 0,
    XK_KP_Subtract, XK_F18,
    // 0x50
    XK_F19, XK_KP_Equal, XK_KP_0, XK_KP_1, XK_KP_2, XK_KP_3, XK_KP_4, XK_KP_5, XK_KP_6, XK_KP_7,
    // 0x5A
    XK_F20, XK_KP_8, XK_KP_9};

// Keysyms tried when the mapping has no key with a code's own: right option
// is the third-level shift on layouts without a right Alt.
constexpr struct {
    int code;
    std::uint32_t keysym;
} kSecondKeysyms[] = {{0x3D, XK_ISO_Level3_Shift}};

// The X server's keyboard, behind one lock.
class XKeyboard {
public:
    bool keyDown(CGKeyCode code) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (code >= kKeyCodes) return false;
        if (!tried_) open();
        if (!conn_) return false;
        const auto now = Clock::now();
        if (!answered_ || code <= lastCode_ || now - answeredAt_ > kSweepWindow) refresh(now);
        lastCode_ = code;
        if (!conn_) return false;
        const std::uint8_t keycode = keycodeOf_[code];
        return keycode != 0 && (keys_[keycode >> 3] >> (keycode & 7)) & 1;
    }

    void setDisplay(const std::string& display) {
        std::lock_guard<std::mutex> lock(mutex_);
        close();
        display_ = display;
        tried_ = false;
    }

private:
    void open() {
        tried_ = true;
        conn_ = xcb_connect(display_.empty() ? nullptr : display_.c_str(), nullptr);
        if (xcb_connection_has_error(conn_)) {
            xcb_disconnect(conn_);
            conn_ = nullptr;
            const char* env = std::getenv("DISPLAY");
            const std::string name = !display_.empty() ? display_ : env && *env ? env : "(DISPLAY is not set)";
            platform::systemLog(platform::SystemLogLevel::Notice, "keyboard",
                                "no X server at %s: every key reads up, typing goes unnoticed", name.c_str());
            return;
        }
        mappingStale_ = true;
        loadMapping();
    }

    void close() {
        if (conn_) xcb_disconnect(conn_);
        conn_ = nullptr;
        answered_ = false;
        keymapAsked_ = false;
        std::memset(keys_, 0, sizeof keys_);
    }

    void lost() {
        platform::systemLog(platform::SystemLogLevel::Warning, "keyboard",
                            "the connection to the X server broke: every key reads up from now on");
        close();
    }

    // Waits up to `wait` for the reply to `sequence`. True when the request
    // is done: `reply` is then its reply, or null when the server answered
    // with an error. False when it is still outstanding or the connection
    // broke.
    bool awaitReply(unsigned sequence, Clock::duration wait, void** reply) {
        const auto deadline = Clock::now() + wait;
        for (;;) {
            xcb_generic_error_t* error = nullptr;
            *reply = nullptr;
            if (xcb_poll_for_reply(conn_, sequence, reply, &error)) {
                std::free(error);
                return true;
            }
            if (xcb_connection_has_error(conn_)) return false;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{xcb_get_file_descriptor(conn_), POLLIN, 0};
            poll(&p, 1, int(left));
        }
    }

    void refresh(Clock::time_point now) {
        // An answer still outstanding from an earlier read is not waited for
        // again: the server has already kept one reader waiting.
        Clock::duration wait = Clock::duration::zero();
        if (!keymapAsked_) {
            keymapSequence_ = xcb_query_keymap(conn_).sequence;
            keymapAsked_ = true;
            xcb_flush(conn_);
            wait = kAnswerWait;
        }
        void* reply = nullptr;
        if (awaitReply(keymapSequence_, wait, &reply)) {
            keymapAsked_ = false;
            auto* r = static_cast<xcb_query_keymap_reply_t*>(reply);
            if (r)
                std::memcpy(keys_, r->keys, sizeof keys_);
            else
                std::memset(keys_, 0, sizeof keys_);
            std::free(reply);
            answered_ = true;
        }
        answeredAt_ = now;
        // A mapping changed before the server answered is announced before
        // the answer, so the answer is read through the mapping it belongs to.
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
            if ((event->response_type & 0x7f) == XCB_MAPPING_NOTIFY &&
                reinterpret_cast<xcb_mapping_notify_event_t*>(event)->request == XCB_MAPPING_KEYBOARD)
                mappingStale_ = true;
            std::free(event);
        }
        if (mappingStale_) loadMapping();
        if (xcb_connection_has_error(conn_)) lost();
    }

    // Each code's key: the first keycode with the keysym in the mapping's
    // first column, else in its second, and so on, as a keysym is looked up
    // for typing it (the unshifted key is the one meant).
    void loadMapping() {
        const xcb_setup_t* setup = xcb_get_setup(conn_);
        const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
        const unsigned sequence = xcb_get_keyboard_mapping(conn_, xcb_keycode_t(first), std::uint8_t(count)).sequence;
        xcb_flush(conn_);
        void* reply = nullptr;
        if (!awaitReply(sequence, kAnswerWait, &reply)) {
            if (!xcb_connection_has_error(conn_)) xcb_discard_reply(conn_, sequence);
            return;  // stays stale: tried again at the next answer
        }
        auto* r = static_cast<xcb_get_keyboard_mapping_reply_t*>(reply);
        std::memset(keycodeOf_, 0, sizeof keycodeOf_);
        if (r) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
            const int perKey = r->keysyms_per_keycode;
            const int have = xcb_get_keyboard_mapping_keysyms_length(r);
            auto find = [&](std::uint32_t keysym) -> std::uint8_t {
                for (int column = 0; keysym && column < perKey; ++column)
                    for (int k = 0; k < count; ++k)
                        if (k * perKey + column < have && syms[k * perKey + column] == keysym)
                            return std::uint8_t(first + k);
                return 0;
            };
            for (int code = 0; code < kKeyCodes; ++code) keycodeOf_[code] = find(kKeysyms[code]);
            for (const auto& second : kSecondKeysyms)
                if (!keycodeOf_[second.code]) keycodeOf_[second.code] = find(second.keysym);
        }
        std::free(reply);
        mappingStale_ = false;
    }

    std::mutex mutex_;
    std::string display_;
    bool tried_ = false;
    xcb_connection_t* conn_ = nullptr;
    std::uint8_t keycodeOf_[kKeyCodes] = {};
    bool mappingStale_ = false;
    std::uint8_t keys_[32] = {};
    bool answered_ = false;
    bool keymapAsked_ = false;  // and not answered yet
    unsigned keymapSequence_ = 0;
    int lastCode_ = 0;
    Clock::time_point answeredAt_;
};

#else

// Built without the X client library: no keyboard to read.
class XKeyboard {
public:
    bool keyDown(CGKeyCode) {
        std::call_once(said_, [] {
            platform::systemLog(platform::SystemLogLevel::Notice, "keyboard",
                                "built without X: every key reads up, typing goes unnoticed");
        });
        return false;
    }
    void setDisplay(const std::string&) {}

private:
    std::once_flag said_;
};

#endif

// Left to the process's end: audio threads may read keys while it exits.
XKeyboard& keyboard() {
    static XKeyboard* instance = new XKeyboard;
    return *instance;
}

}  // namespace

bool CGEventSourceKeyState(CGEventSourceStateID stateID, CGKeyCode key) {
    if (stateID == kCGEventSourceStatePrivate) return false;
    return keyboard().keyDown(key);
}

namespace platform {

void setKeyboardStateDisplay(const std::string& display) { keyboard().setDisplay(display); }

}  // namespace platform
