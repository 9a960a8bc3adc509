#include "effects/foundation/Unzipper.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "effects/foundation/Log.h"

namespace ziputils {

void StreamBuffer::read(char* dst, unsigned long len) {
    if (position >= size || len > size - position) {
        failed = true;
        throw std::runtime_error("Data::read failed, Premature end of array!");
    }
    memcpy(dst, data + position, len);
    position += len;
    lastCount = len;
    failed = false;
}

// The memory source's file functions: the stream handed to minizip is the
// memory source itself (the opaque pointer), so every call reads and moves
// that one source.

voidpf unzipper_fopen_file_func(voidpf opaque, const char*, int) { return opaque; }

uLong unzipper_fread_file_func(voidpf, voidpf stream, void* buf, uLong size) {
    auto* sb = static_cast<StreamBuffer*>(stream);
    if (sb == nullptr) return 0;
    // A read past the end delivers nothing; the library then reports an error
    // and the reader's operation fails. The failure must not unwind through
    // the library's C frames.
    try {
        sb->read(static_cast<char*>(buf), size);
    } catch (const std::runtime_error&) {
        return 0;
    }
    return static_cast<uint32_t>(size);
}

uLong unzipper_fwrite_file_func(voidpf, voidpf, const void*, uLong) {
    fputs("unzipper_fwrite_file_func Error: unzipper not support write mode\n", stdout);
    return 0;
}

long unzipper_ftell_file_func(voidpf, voidpf stream) {
    auto* sb = static_cast<StreamBuffer*>(stream);
    return sb == nullptr ? -1 : static_cast<long>(static_cast<uint32_t>(sb->position));
}

long unzipper_fseek_file_func(voidpf, voidpf stream, uLong offset, int origin) {
    auto* sb = static_cast<StreamBuffer*>(stream);
    if (sb == nullptr) return -1;
    // Positions are 32-bit like the source's size; a position past the end is
    // kept and makes the next read fail.
    const uint32_t off = static_cast<uint32_t>(offset);
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            sb->position = off;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            sb->position = static_cast<uint32_t>(sb->position + off);
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            sb->position = static_cast<uint32_t>(sb->size + off);
            break;
        default:
            return -1;
    }
    return 0;
}

int unzipper_fclose_file_func(voidpf, voidpf) { return 0; }

int unzipper_ferror_file_func(voidpf, voidpf stream) {
    const auto* sb = static_cast<const StreamBuffer*>(stream);
    return sb != nullptr && sb->failed ? 1 : 0;
}

void unzipper_fill_fopen_filefunc(zlib_filefunc_def* table, void* opaque) {
    table->zopen_file = unzipper_fopen_file_func;
    table->zread_file = unzipper_fread_file_func;
    table->zwrite_file = unzipper_fwrite_file_func;
    table->ztell_file = unzipper_ftell_file_func;
    table->zseek_file = unzipper_fseek_file_func;
    table->zclose_file = unzipper_fclose_file_func;
    table->zerror_file = unzipper_ferror_file_func;
    table->opaque = opaque;
}

unzipper::unzipper(uint64_t maxInflatedBytes) : maxInflated_(maxInflatedBytes) {}

unzipper::~unzipper() { close(); }

bool unzipper::open(const char* path) {
    close();
    if (path == nullptr) return false;
    archive_ = unzOpen(path);
    if (archive_ == nullptr) return false;
    readEntries();
    return true;
}

bool unzipper::openMemory(const char* data, unsigned int size) {
    close();
    // The source stays attached whatever follows, until close().
    memory_ = new StreamBuffer;
    if (data == nullptr || size == 0) return false;
    memory_->data = static_cast<char*>(malloc(size));
    if (memory_->data == nullptr) return false;
    memcpy(memory_->data, data, size);
    memory_->size = size;
    unzipper_fill_fopen_filefunc(&fileFuncs_, memory_);
    archive_ = unzOpen2("", &fileFuncs_);
    if (archive_ == nullptr) return false;
    readEntries();
    return true;
}

void unzipper::close() {
    if (archive_ != nullptr) {
        files_.clear();
        folders_.clear();
        refused_.clear();
        inflated_ = 0;
        closeEntry();
        unzClose(archive_);
        archive_ = nullptr;
        for (auto& [name, entry] : cache_) delete[] entry.data;
        cache_.clear();
    }
    if (memory_ != nullptr) {
        free(memory_->data);
        delete memory_;
        memory_ = nullptr;
        fileFuncs_.opaque = nullptr;
    }
}

bool unzipper::isEncrypted() const {
    for (const auto& name : files_)
        if (name == kEncryptMarker) return true;
    return false;
}

void unzipper::readEntries() {
    files_.clear();
    folders_.clear();
    if (archive_ == nullptr) return;
    unz_global_info global;
    if (unzGetGlobalInfo(archive_, &global) != UNZ_OK || global.number_entry == 0) return;
    if (unzGoToFirstFile(archive_) != UNZ_OK) return;
    for (uLong i = 0; i < global.number_entry; ++i) {
        char name[1024];
        unz_file_info info;
        if (unzGetCurrentFileInfo(archive_, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        name[sizeof name - 1] = '\0';
        const size_t n = strlen(name);
        if (n > 0 && (name[n - 1] == '/' || name[n - 1] == '\\'))
            folders_.emplace_back(name);
        else
            files_.emplace_back(name);
        if (unzGoToNextFile(archive_) != UNZ_OK) break;
    }
    refuseSharedData();
}

void unzipper::refuseSharedData() {
    struct Span {
        uint64_t begin, end;
        std::string name;
    };
    std::vector<Span> spans;
    if (unzGoToFirstFile(archive_) != UNZ_OK) return;
    do {
        char name[1024];
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(archive_, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        name[sizeof name - 1] = '\0';
        // Opening reads the local header only; where the entry's data begins.
        if (info.compressed_size == 0 || unzOpenCurrentFile(archive_) != UNZ_OK) continue;
        const uint64_t begin = unzGetCurrentFileZStreamPos64(archive_);
        unzCloseCurrentFile(archive_);
        spans.push_back({begin, begin + info.compressed_size, name});
    } while (unzGoToNextFile(archive_) == UNZ_OK);
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    size_t reach = 0;  // the span that ends furthest so far
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].begin < spans[reach].end) {
            refused_.insert(spans[i].name);
            refused_.insert(spans[reach].name);
        }
        if (spans[i].end > spans[reach].end) reach = i;
    }
    if (refused_.empty()) return;
    SaffraFilter::_LogError(
        "SaffraFilter", "unzipper: %zu entries share their data with another entry and are refused.", refused_.size());
    files_.erase(
        std::remove_if(files_.begin(), files_.end(), [this](const std::string& f) { return refused_.count(f) != 0; }),
        files_.end());
}

bool unzipper::openEntry(const char* name) {
    if (archive_ == nullptr || name == nullptr) return entryOpen_;
    if (entryName_ == name) return entryOpen_;
    closeEntry();
    if (refused_.count(name) != 0) return false;
    if (unzLocateFile(archive_, name, 1) == UNZ_OK) {
        entryOpen_ = unzOpenCurrentFile(archive_) == UNZ_OK;
        entryName_ = name;
    }
    return entryOpen_;
}

void unzipper::closeEntry() {
    if (entryOpen_ && archive_ != nullptr) unzCloseCurrentFile(archive_);
    entryOpen_ = false;
    entryName_.clear();
}

unsigned int unzipper::getEntrySize() {
    if (!entryOpen_) return 0;
    unz_file_info info;
    if (unzGetCurrentFileInfo(archive_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return 0;
    // The declared size steers the reader's allocation, so it must be one the
    // entry's own bytes can give: stored, the same count (plus a zip
    // password's 12-byte header); deflated, at most the format's 1032:1; and
    // never more bytes than an archive in memory holds.
    const uint64_t packed = info.compressed_size, plain = info.uncompressed_size;
    if (memory_ != nullptr && packed > memory_->size) return 0;
    if (info.compression_method == 0 ? (plain > packed || packed > plain + 12) : plain > packed * 1032 + 1024) return 0;
    // Past the package's bound on what it inflates nothing more is read.
    if (cache_.count(entryName_) == 0 && !mayInflate(plain)) {
        SaffraFilter::_LogError("SaffraFilter", "unzipper: [%s] would inflate the package past %llu bytes; refused.",
                                entryName_.c_str(), static_cast<unsigned long long>(maxInflated_));
        return 0;
    }
    return static_cast<unsigned int>(plain);
}

bool unzipper::getEntryData(char* data, unsigned int size) {
    if (!entryOpen_) return false;
    unz_file_info info;
    if (unzGetCurrentFileInfo(archive_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    if (info.uncompressed_size > size) return false;
    const unsigned int length = static_cast<unsigned int>(info.uncompressed_size);
    auto cached = cache_.find(entryName_);
    if (cached != cache_.end()) {
        if (static_cast<unsigned int>(cached->second.size) > size) return false;
        memcpy(data, cached->second.data, static_cast<size_t>(cached->second.size));
        return true;
    }
    if (length == 0 || !mayInflate(length)) return false;
    inflated_ += length;
    // An entry that gives fewer bytes than its header declares is damaged: the
    // rest of the caller's buffer would be taken for data it never held.
    const int got = unzReadCurrentFile(archive_, data, length);
    if (got <= 0 || static_cast<unsigned int>(got) != length) return false;
    CacheData entry;
    entry.data = new char[static_cast<size_t>(got)];
    memcpy(entry.data, data, static_cast<size_t>(got));
    entry.size = got;
    cache_[entryName_] = entry;
    return true;
}

unzipper& unzipper::operator>>(std::ostream& out) {
    if (!entryOpen_) return *this;
    const unsigned int size = getEntrySize();
    if (size == 0 || !mayInflate(size)) {
        out.flush();
        return *this;
    }
    inflated_ += size;
    std::vector<char> buffer(size);
    const int got = unzReadCurrentFile(archive_, buffer.data(), size);
    if (got > 0) out.write(buffer.data(), got);
    out.flush();
    return *this;
}

}  // namespace ziputils
