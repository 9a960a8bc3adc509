#include "platform/objc/Class.h"
#include "platform/objc/ImageSections.h"

namespace {
class ArchiveObject : public platform::Object {};
}  // namespace

// Nothing calls into this file: only the anchor brings it into the program.
ORVANE_LINK_ANCHOR(objc_test_archive);
ORVANE_SECTION_ENTRY(OrvaneTestSect, "ArchiveService#IArchiveService");
ORVANE_REGISTER_CLASS(ArchiveObject, .name = "OrvaneTestArchiveObject");
