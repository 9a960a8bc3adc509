#pragma once

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "platform/objc/Class.h"
#include "platform/objc/Object.h"

// Per-instance behaviour: an object gets a class of its own, generated as a
// subclass of its class and named "__ATH_AUTOGEN_CLS_<class>_<hook id>",
// that carries the operations hooked on that one object. The generated
// class is disposed of when the object goes.
inline constexpr const char* kATHAutoGenClassPrefix = "__ATH_AUTOGEN_CLS_";

// True while the object answers to its own generated class.
bool ath_hooked(const platform::Object& object);
// Adds `impl` under `name` to the object's own class, which the object then
// answers to (Class::of); a name already hooked keeps its first
// implementation; a context is stored under the name, replacing an earlier
// one. False when the object has no class to derive from.
bool ath_hookSelector(platform::Object& object, const std::string& name, platform::InstanceOperation impl,
                      std::optional<std::any> context = std::nullopt);
// The same for an operation reached through the object's class
// (ath_perform, or Class::of(object)->callClassOperation).
bool ath_hookSelector(platform::Object& object, const std::string& name, platform::ClassOperation impl,
                      std::optional<std::any> context = std::nullopt);
std::optional<std::any> ath_contextForSelector(const platform::Object& object, const std::string& name);
bool ath_isSelectorAlreadyHooked(const platform::Object& object, const std::string& name);
// Back to the original class; the generated class stays for a later hook.
void ath_unhookAll(platform::Object& object);
// The class whose operations apply to the object now (Class::of).
platform::Class* ath_currentClass(const platform::Object& object);
// Calls an operation as the object sees it (hooked first, then its class).
std::optional<std::any> ath_perform(const platform::Object& object, const std::string& name,
                                    const std::vector<std::any>& args = {});
