#pragma once
// The keyboard state of the desktop session, as the event-source state call
// answers it: whether a key, named by its virtual key code (the desktop's
// fixed numbering of keys: 0 to 92 cover the letters, digits,
// punctuation, return, tab, space, delete, escape, the modifiers, the keypad
// and a few function and volume keys), is down right now, whichever
// application has the keyboard focus.
//
// Backed by the X server's keyboard. A connection of this layer's own, opened
// at the first read (to the display setKeyboardStateDisplay names, else to
// DISPLAY's), asks the server which keys are down. A virtual key code finds
// its key through its X keysym in the server's keyboard mapping, read when
// the connection opens and again whenever the server announces a change.
// Codes without a key (gaps in the numbering, keysyms the mapping lacks,
// codes above 92) read up; with no X server every key reads up, and the
// process's log says so once.
//
// Safe from any thread. Reads in rising code order shortly after one another
// (a sweep over the codes) share one answer of the server; a read of a code
// not above the previous one asks the server again. A server that does not
// answer within 50 ms leaves the previous answer standing, so a reader on an
// audio thread never waits longer than that.

#include <cstdint>
#include <string>

using CGEventSourceStateID = std::int32_t;
using CGKeyCode = std::uint16_t;

// A private state has no keys of its own: every key reads up. The session's
// combined state and the hardware (HID system) state both read the X
// server's keyboard, the only one there is.
constexpr CGEventSourceStateID kCGEventSourceStatePrivate = -1;
constexpr CGEventSourceStateID kCGEventSourceStateCombinedSessionState = 0;
constexpr CGEventSourceStateID kCGEventSourceStateHIDSystemState = 1;

bool CGEventSourceKeyState(CGEventSourceStateID stateID, CGKeyCode key);

namespace platform {

// The X display whose keyboard the key state reads (empty: DISPLAY's). The
// current connection closes; the next read opens one to this display.
void setKeyboardStateDisplay(const std::string& display);

}  // namespace platform
