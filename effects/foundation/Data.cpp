#include "effects/foundation/Data.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "effects/foundation/Log.h"

namespace SaffraFilter {

namespace {
constexpr const char* kTag = "SaffraFilter";
}

const Data Data::Null;

Data::Data() { _LogDebug(kTag, "In the empty constructor of Data."); }

Data::Data(const Data& other) {
    _LogDebug(kTag, "In the copy constructor of Data.");
    copy(other.bytes_, other.size_);
}

Data::Data(Data&& other) noexcept {
    _LogDebug(kTag, "In the move constructor of Data.");
    move(other);
}

Data& Data::operator=(const Data& other) {
    _LogDebug(kTag, "In the copy assignment of Data.");
    if (this != &other) copy(other.bytes_, other.size_);
    return *this;
}

Data& Data::operator=(Data&& other) noexcept {
    _LogDebug(kTag, "In the move assignment of Data.");
    if (this != &other) move(other);
    return *this;
}

Data::~Data() {
    _LogDebug(kTag, "deallocing Data: %p", static_cast<void*>(this));
    release();
}

void Data::release() {
    free(bytes_);
    bytes_ = nullptr;
    size_ = 0;
    pos_ = 0;
    lastRead_ = 0;
}

void Data::move(Data& other) {
    if (this == &other) return;
    release();
    bytes_ = other.bytes_;
    size_ = other.size_;
    other.bytes_ = nullptr;
    other.size_ = 0;
    other.pos_ = 0;
    other.lastRead_ = 0;
}

void Data::clear() { release(); }

void Data::copy(const unsigned char* bytes, unsigned long long n) {
    release();
    if (bytes == nullptr || n == 0) return;
    bytes_ = static_cast<unsigned char*>(malloc(n));
    if (bytes_ == nullptr) return;
    memcpy(bytes_, bytes, n);
    size_ = n;
}

void Data::fastSet(unsigned char* bytes, unsigned long long n) {
    bytes_ = bytes;
    size_ = n;
    pos_ = 0;
    lastRead_ = 0;
}

unsigned char* Data::takeBuffer(unsigned long long* outSize) {
    unsigned char* out = bytes_;
    if (outSize) *outSize = size_;
    bytes_ = nullptr;
    size_ = 0;
    pos_ = 0;
    lastRead_ = 0;
    return out;
}

bool Data::seekg(unsigned long long offset, int whence) {
    switch (whence) {
        case 0:
            pos_ = offset;
            break;
        case 1:
            pos_ += offset;
            break;
        case 2:
            pos_ = size_ + offset;
            break;
        default:
            pos_ = 0;
            break;
    }
    return true;
}

bool Data::canRead(unsigned long long len) const {
    // Written so that a huge len cannot wrap the sum around.
    return pos_ < size_ && len <= size_ - pos_;
}

void Data::read(char* dst, unsigned long len) {
    if (!canRead(len)) {
        _LogError(kTag, "Data::read failed, Premature end of array!");
        throw std::runtime_error("Data::read failed, Premature end of array!");
    }
    memcpy(dst, bytes_ + pos_, len);
    pos_ += len;
    lastRead_ = len;
}

void Data::read(std::string& dst, uint32_t len) {
    if (!canRead(len)) {
        _LogError(kTag, "Data::read failed, Premature end of array!");
        throw std::runtime_error("Data::read failed, Premature end of array!");
    }
    dst.assign(reinterpret_cast<const char*>(bytes_ + pos_), len);
    pos_ += len;
    lastRead_ = len;
}

void Data::readLine(char* dst, unsigned long len) {
    if (pos_ >= size_) {
        _LogError(kTag, "Data::readLine failed, Premature end of array!");
        throw std::runtime_error("Data::readLine failed, Premature end of array!");
    }
    // len 0 leaves the line unbounded: the scan stops only at a newline or
    // the end of the content.
    const unsigned long long room = len - 1;
    unsigned long long end = pos_;
    while (end < size_ && bytes_[end] != '\n' && end - pos_ < room) ++end;
    const unsigned long long n = end - pos_;
    memcpy(dst, bytes_ + pos_, n);
    dst[n] = '\0';
    pos_ = end;
    if (pos_ < size_ && bytes_[pos_] == '\n') ++pos_;
    lastRead_ = 0;
}

// ---- paths -----------------------------------------------------------------

namespace {
bool endsWithSeparator(const char* s, size_t n) { return n > 0 && (s[n - 1] == '/' || s[n - 1] == '\\'); }
}  // namespace

// An empty directory gives the name alone: a separator in front of it would
// turn a relative resource name into a path from the file-system root.
void PathJoin(char* dir, const char* name) {
    size_t n = strlen(dir);
    if (n > 0 && !endsWithSeparator(dir, n)) {
        dir[n++] = '/';
        dir[n] = '\0';
    }
    strcpy(dir + n, name);
}

void PathJoin(char* out, const char* dir, const char* name) {
    strcpy(out, dir);
    if (name == nullptr || name[0] == '\0') return;
    PathJoin(out, name);
}

void PathJoin(std::string& out, const std::string& dir, const std::string& name) {
    out = dir;
    if (!out.empty() && !endsWithSeparator(out.data(), out.size())) out += '/';
    out += name;
}

bool GetParentPath(const char* path, char* out) {
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    if (!p.empty() && p.back() == '/') p.pop_back();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) return false;
    memcpy(out, p.data(), slash + 1);
    out[slash + 1] = '\0';
    return true;
}

bool GetParentPath(const std::string& path, std::string& out) {
    std::string p = path;
    if (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
    size_t sep = p.rfind('\\');
    if (sep == std::string::npos) sep = p.rfind('/');
    if (sep == std::string::npos) return false;
    out = p.substr(0, sep + 1);
    return true;
}

std::string GetFileExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = path.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

std::string GetPathWithoutFileExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

bool TraverseFiles(std::string, int&) { return true; }
bool FindSpecifiedExtensionFilesPath(std::string, std::vector<std::string>, std::string) { return true; }

}  // namespace SaffraFilter
