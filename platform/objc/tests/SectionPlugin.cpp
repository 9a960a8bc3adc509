#include "platform/objc/Class.h"
#include "platform/objc/ImageSections.h"

namespace {
class PluginObject : public platform::Object {};
}  // namespace

ORVANE_SECTION_ENTRY(OrvaneTestSect, "PluginService#IPluginService");
ORVANE_REGISTER_CLASS(PluginObject, .name = "OrvaneTestPluginObject", .protocols = {"IPluginService"});
