#pragma once

// Named data sections of the loaded images (the executable and every shared
// library), and hooks run for each image as it loads.
//
// An entry is a pointer to a zero-terminated UTF-8 string of the same image,
// placed in a named ELF section by ORVANE_SECTION_ENTRY. Each image's section
// is found through the section headers of the image's file (the executable
// through /proc/self/exe) and read from memory, where the loader has already
// relocated the pointers. Images without the section contribute nothing.
//
// Linux has no "image added" notification, so hooks see images that are
// loaded when the hook is added, and later ones when they are loaded through
// loadImage() (or picked up by scanLoadedImages() after someone else's
// dlopen).

#include "platform/objc/Protocol.h"  // ORVANE_OBJC_CONCAT

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Places a pointer to `text` into the data section `section` of the image
// being built. The section name must be a C identifier. `used` and `retain`
// keep the entry through --gc-sections. Entries of one image come in link
// order of their files; within one file the compiler picks the order (GCC
// emits them last first), so nothing may depend on it. In a static library, an object file
// that nothing references is not linked at all: put entries beside code the
// program uses, or use ORVANE_LINK_ANCHOR / ORVANE_USE_LINK_ANCHOR.
#define ORVANE_SECTION_ENTRY(sectionName, text)                                                         \
    __attribute__((used, retain, __section__(#sectionName), aligned(sizeof(void*)))) static const char* \
    ORVANE_OBJC_CONCAT(orvane_section_entry_, __COUNTER__) = (text)

// Defines a symbol named after `tag` in the file that holds registrations,
// and pulls that file out of its static library from any file of the
// program that uses ORVANE_USE_LINK_ANCHOR(tag).
#define ORVANE_LINK_ANCHOR(tag) extern "C" __attribute__((used)) const int orvane_link_anchor_##tag = 0
#define ORVANE_USE_LINK_ANCHOR(tag)                                                                          \
    extern "C" const int orvane_link_anchor_##tag;                                                           \
    __attribute__((used)) static const int* const ORVANE_OBJC_CONCAT(orvane_link_anchor_use_, __COUNTER__) = \
        &orvane_link_anchor_##tag

namespace platform {

struct ImageSegment {
    std::uintptr_t start = 0;  // run-time address
    std::size_t size = 0;      // memory size
    bool readable = false;
};

struct LoadedImage {
    std::string name;  // as the loader reports it; empty for the executable
    std::string path;  // file read for its section headers
    std::uintptr_t base = 0;
    std::vector<ImageSegment> segments;  // loadable segments
};

struct MalformedSectionEntry {
    std::size_t index = 0;  // position in the section
    std::string reason;
};

struct ImageSection {
    std::string imagePath;
    bool present = false;              // the image has the section
    std::vector<std::string> entries;  // well-formed entries, in section order
    // Every zero-terminated, valid UTF-8 string the section points to, in
    // section order, with or without a "#" (readers that split entries
    // themselves pass over those with one part).
    std::vector<std::string> strings;
    std::vector<MalformedSectionEntry> malformed;
};

// Every image the dynamic loader has mapped, in load order.
std::vector<LoadedImage> loadedImages();

// Reads one section of one image. A valid entry is a non-null pointer into
// a readable segment of the same image, to a zero-terminated string that is
// valid UTF-8 and holds at least one "#". Anything else is reported in
// `malformed` and left out; nothing here can crash on a bad entry.
ImageSection readImageSection(const LoadedImage& image, std::string_view section);

// readImageSection for every loaded image that has the section.
std::vector<ImageSection> readSectionOfLoadedImages(std::string_view section);

// Splits an entry at every "#" ("a#b#" gives "a", "b", "").
std::vector<std::string> splitSectionEntry(std::string_view entry);

// Strict UTF-8 check (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view text);

using ImageLoadHook = std::function<void(const LoadedImage&)>;

// Calls `hook` at once for every image already loaded, in load order, and
// afterwards for each image that loadImage() or scanLoadedImages() finds
// new. Hooks run on the loading thread, one image at a time; a hook may load
// images or add hooks itself.
void addImageLoadHook(ImageLoadHook hook);

// dlopen() that then runs the hooks for every image the call mapped (the
// library and its dependencies). Returns the handle, or nullptr with the
// loader's message in *error.
void* loadImage(const std::string& path, int flags = 0, std::string* error = nullptr);
// dlclose(); an image loaded again later is reported to the hooks again.
int unloadImage(void* handle);
// Runs the hooks for images mapped since the last look (e.g. by a library's
// own dlopen).
void scanLoadedImages();

}  // namespace platform
