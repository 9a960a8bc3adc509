#include "platform/objc/ImageSections.h"

ORVANE_SECTION_ENTRY(OrvaneTestSect, "SharedService#ISharedService");
ORVANE_SECTION_ENTRY(OrvaneTestSect, "SharedHelper#ISharedHelper#sharedInstance");

extern "C" int orvane_objc_test_shared_marker() { return 7; }
