#pragma once
// The Lua 5.3 interface. The library is Debian's C++ build: its functions keep
// C names, and a script error unwinds C++ frames as an exception, so binders
// may hold objects with destructors across calls that raise.

#include <lua.hpp>
