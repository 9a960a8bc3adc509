#include "platform/objc/ImageSections.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace platform {
namespace {

struct SectionHeader {
    std::string name;
    std::uintptr_t address = 0;  // link-time address
    std::size_t size = 0;
    bool allocated = false;
    bool noBits = false;
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool readAt(int fd, void* out, std::size_t size, std::uint64_t offset) {
    auto* p = static_cast<char*>(out);
    while (size > 0) {
        ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Section headers of an ELF file of this process's class; empty when the
// file cannot be read or is not such a file.
std::vector<SectionHeader> readSectionHeaders(const std::string& path) {
    std::vector<SectionHeader> result;
    if (path.empty()) return result;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return result;

    ElfW(Ehdr) eh;
    if (!readAt(fd.get(), &eh, sizeof eh, 0)) return result;
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return result;
    if (eh.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32)) return result;
    if (eh.e_shoff == 0 || eh.e_shentsize != sizeof(ElfW(Shdr))) return result;

    std::uint64_t count = eh.e_shnum;
    std::uint64_t strIndex = eh.e_shstrndx;
    if (count == 0 || strIndex == SHN_XINDEX) {
        // Large section counts live in the first header.
        ElfW(Shdr) first;
        if (!readAt(fd.get(), &first, sizeof first, eh.e_shoff)) return result;
        if (count == 0) count = first.sh_size;
        if (strIndex == SHN_XINDEX) strIndex = first.sh_link;
    }
    if (count == 0 || count > 65536 * 16 || strIndex >= count) return result;

    std::vector<ElfW(Shdr)> headers(count);
    if (!readAt(fd.get(), headers.data(), count * sizeof(ElfW(Shdr)), eh.e_shoff)) return result;

    const ElfW(Shdr)& strSection = headers[strIndex];
    if (strSection.sh_type == SHT_NOBITS || strSection.sh_size == 0 || strSection.sh_size > (64u << 20)) return result;
    std::string names(strSection.sh_size, '\0');
    if (!readAt(fd.get(), names.data(), names.size(), strSection.sh_offset)) return result;

    result.reserve(count);
    for (const auto& h : headers) {
        SectionHeader s;
        if (h.sh_name < names.size()) {
            const char* begin = names.data() + h.sh_name;
            s.name.assign(begin, strnlen(begin, names.size() - h.sh_name));
        }
        s.address = h.sh_addr;
        s.size = h.sh_size;
        s.allocated = (h.sh_flags & SHF_ALLOC) != 0;
        s.noBits = h.sh_type == SHT_NOBITS;
        result.push_back(std::move(s));
    }
    return result;
}

std::string executablePath() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

// Section headers are read once per mapped image.
std::mutex gHeaderCacheMutex;
std::map<std::pair<std::string, std::uintptr_t>, std::shared_ptr<const std::vector<SectionHeader>>>& headerCache() {
    static auto* cache =
        new std::map<std::pair<std::string, std::uintptr_t>, std::shared_ptr<const std::vector<SectionHeader>>>;
    return *cache;
}

std::shared_ptr<const std::vector<SectionHeader>> headersOf(const LoadedImage& image) {
    auto key = std::make_pair(image.path, image.base);
    {
        std::lock_guard lock(gHeaderCacheMutex);
        auto it = headerCache().find(key);
        if (it != headerCache().end()) return it->second;
    }
    auto headers = std::make_shared<const std::vector<SectionHeader>>(readSectionHeaders(image.path));
    std::lock_guard lock(gHeaderCacheMutex);
    return headerCache().emplace(key, std::move(headers)).first->second;
}

void forgetHeaders(const std::set<std::pair<std::string, std::uintptr_t>>& gone) {
    std::lock_guard lock(gHeaderCacheMutex);
    for (const auto& k : gone) headerCache().erase(k);
}

// The readable segment holding [address, address + size), if any.
const ImageSegment* segmentHolding(const LoadedImage& image, std::uintptr_t address, std::size_t size) {
    for (const auto& seg : image.segments) {
        if (!seg.readable) continue;
        if (address >= seg.start && address - seg.start <= seg.size && size <= seg.size - (address - seg.start))
            return &seg;
    }
    return nullptr;
}

int collectImage(struct dl_phdr_info* info, size_t, void* data) {
    auto* images = static_cast<std::vector<LoadedImage>*>(data);
    LoadedImage image;
    image.name = info->dlpi_name ? info->dlpi_name : "";
    image.base = info->dlpi_addr;
    if (image.name.empty() && images->empty()) {
        image.path = executablePath();
    } else if (image.name.find('/') != std::string::npos) {
        image.path = image.name;  // kernel-provided images (the vDSO) have no file
    }
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        image.segments.push_back({static_cast<std::uintptr_t>(info->dlpi_addr + ph.p_vaddr),
                                  static_cast<std::size_t>(ph.p_memsz), (ph.p_flags & PF_R) != 0});
    }
    images->push_back(std::move(image));
    return 0;
}

// Hook state. The lock is recursive because hooks may load images or add
// hooks from inside a call.
struct HookState {
    std::recursive_mutex mutex;
    std::vector<std::shared_ptr<ImageLoadHook>> hooks;
    std::vector<LoadedImage> seen;  // images already reported, in report order
    std::set<std::pair<std::string, std::uintptr_t>> seenKeys;
};

HookState& hookState() {
    static auto* s = new HookState;
    return *s;
}

std::pair<std::string, std::uintptr_t> keyOf(const LoadedImage& image) { return {image.name, image.base}; }

// Reports images not yet seen to every hook. Called with the lock held.
void scanLocked(HookState& s) {
    for (auto& image : loadedImages()) {
        if (!s.seenKeys.insert(keyOf(image)).second) continue;
        s.seen.push_back(image);
        // Hooks added while this image is reported already got it from
        // addImageLoadHook; only those present now are called here.
        const std::size_t hookCount = s.hooks.size();
        for (std::size_t i = 0; i < hookCount; ++i) {
            auto hook = s.hooks[i];
            (*hook)(image);
        }
    }
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        unsigned cp;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;  // continuation byte, overlong lead or out of range
        }
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000)) return false;  // overlong
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;                                // surrogate
        if (cp > 0x10FFFF) return false;
        p += extra + 1;
    }
    return true;
}

std::vector<std::string> splitSectionEntry(std::string_view entry) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t pos = entry.find('#', start);
        if (pos == std::string_view::npos) {
            parts.emplace_back(entry.substr(start));
            return parts;
        }
        parts.emplace_back(entry.substr(start, pos - start));
        start = pos + 1;
    }
}

std::vector<LoadedImage> loadedImages() {
    std::vector<LoadedImage> images;
    dl_iterate_phdr(collectImage, &images);
    return images;
}

ImageSection readImageSection(const LoadedImage& image, std::string_view section) {
    ImageSection out;
    out.imagePath = image.path.empty() ? image.name : image.path;
    auto headers = headersOf(image);
    const SectionHeader* header = nullptr;
    for (const auto& h : *headers) {
        if (h.name == section && h.allocated) {
            header = &h;
            break;
        }
    }
    if (!header) return out;
    out.present = true;

    const std::uintptr_t start = image.base + header->address;
    const std::size_t count = header->size / sizeof(std::uintptr_t);  // a remainder is ignored
    if (count == 0) return out;
    if (header->noBits || !segmentHolding(image, start, count * sizeof(std::uintptr_t))) {
        // The file on disk does not describe what is mapped (replaced since?).
        out.malformed.push_back({0, "section lies outside the image's loaded segments"});
        return out;
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::uintptr_t target;
        std::memcpy(&target, reinterpret_cast<const void*>(start + i * sizeof target), sizeof target);
        if (target == 0) {
            out.malformed.push_back({i, "null entry"});
            continue;
        }
        const ImageSegment* seg = segmentHolding(image, target, 1);
        if (!seg) {
            out.malformed.push_back({i, "entry points outside its image"});
            continue;
        }
        const std::size_t room = seg->size - (target - seg->start);
        const auto* text = reinterpret_cast<const char*>(target);
        const void* nul = std::memchr(text, '\0', room);
        if (!nul) {
            out.malformed.push_back({i, "entry is not zero-terminated"});
            continue;
        }
        std::string_view value(text, static_cast<std::size_t>(static_cast<const char*>(nul) - text));
        if (!isValidUtf8(value)) {
            out.malformed.push_back({i, "entry is not valid UTF-8"});
            continue;
        }
        out.strings.emplace_back(value);
        if (value.find('#') == std::string_view::npos) {
            out.malformed.push_back({i, "entry has no '#': \"" + std::string(value) + "\""});
            continue;
        }
        out.entries.emplace_back(value);
    }
    return out;
}

std::vector<ImageSection> readSectionOfLoadedImages(std::string_view section) {
    std::vector<ImageSection> result;
    for (const auto& image : loadedImages()) {
        auto s = readImageSection(image, section);
        if (s.present) result.push_back(std::move(s));
    }
    return result;
}

void addImageLoadHook(ImageLoadHook hook) {
    if (!hook) return;
    auto& s = hookState();
    std::lock_guard lock(s.mutex);
    scanLocked(s);
    auto shared = std::make_shared<ImageLoadHook>(std::move(hook));
    s.hooks.push_back(shared);
    const std::size_t seenCount = s.seen.size();
    for (std::size_t i = 0; i < seenCount; ++i) {
        LoadedImage image = s.seen[i];  // the hook may grow `seen`
        (*shared)(image);
    }
}

void scanLoadedImages() {
    auto& s = hookState();
    std::lock_guard lock(s.mutex);
    scanLocked(s);
}

void* loadImage(const std::string& path, int flags, std::string* error) {
    auto& s = hookState();
    std::lock_guard lock(s.mutex);
    void* handle = ::dlopen(path.c_str(), flags == 0 ? RTLD_NOW | RTLD_LOCAL : flags);
    if (!handle) {
        const char* msg = ::dlerror();
        if (error) *error = msg ? msg : "dlopen failed";
        return nullptr;
    }
    scanLocked(s);
    return handle;
}

int unloadImage(void* handle) {
    auto& s = hookState();
    std::lock_guard lock(s.mutex);
    int rc = ::dlclose(handle);
    // Forget images that are gone, so that a later load is reported again.
    std::set<std::pair<std::string, std::uintptr_t>> present;
    for (const auto& image : loadedImages()) present.insert(keyOf(image));
    std::set<std::pair<std::string, std::uintptr_t>> gone;
    std::vector<LoadedImage> kept;
    for (auto& image : s.seen) {
        if (present.count(keyOf(image))) {
            kept.push_back(std::move(image));
        } else {
            gone.insert({image.path, image.base});
            s.seenKeys.erase(keyOf(image));
        }
    }
    s.seen = std::move(kept);
    forgetHeaders(gone);
    return rc;
}

}  // namespace platform
