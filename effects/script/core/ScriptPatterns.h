#pragma once
// The pattern functions of a script's string library (find, match, gmatch,
// gsub) with Lua's pattern language and results, counting their matching
// steps against the state's budget: Lua's own matcher backtracks without
// limit ("a*a*a*…b" over a long run of "a" tries every split), where a
// budgeted state stops such a call with the budget's error.

#include "effects/script/core/Lua.h"

namespace SaffraFilter {
namespace LuaCpp {

// Replaces the four functions in the string table of the state.
void InstallBudgetedPatterns(lua_State* L);

}  // namespace LuaCpp
}  // namespace SaffraFilter
