// Declared property types and section entries split at "#".
#include <cstdint>
#include <string>

#include "framework/registry/ATHTypeParser.h"
#include "platform/objc/ImageSections.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // stops at a NUL for the parser
    const char* cursor = text.c_str();
    (void)ATHParseType(cursor);
    (void)platform::splitSectionEntry(text);
    (void)platform::isValidUtf8(text);
    return 0;
}
