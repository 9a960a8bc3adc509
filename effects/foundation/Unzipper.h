#pragma once
// Reader of effect packages (zip archives) from a file or from memory,
// through minizip. It lists the entries once at opening, makes one entry
// current by name and keeps a copy of every entry it has read, so that a
// second read costs no decompression. It never writes an archive and never
// extracts to disk. One thread at a time.

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <unzip.h>

namespace ziputils {

// The memory source minizip reads through when a package comes from memory.
struct StreamBuffer {
    char* data = nullptr;
    uint32_t size = 0;
    uint64_t position = 0;
    uint64_t lastCount = 0;
    // The last read failed. minizip reads headers byte by byte and takes a
    // short read with no error reported for a clean end of data (zeros in
    // place of the missing bytes), so the error function must tell it.
    bool failed = false;
    // Copies len bytes from the position; a request past the end copies
    // nothing and throws std::runtime_error.
    void read(char* dst, unsigned long len);
};

struct CacheData {
    char* data = nullptr;
    int32_t size = 0;
};

class unzipper {
public:
    // The name of the marker entry of an enciphered package.
    static constexpr const char* kEncryptMarker = "__SF_ENCRYPT_INFO__";

    // What one package may inflate in all, entries read once each: a few
    // small packages of deflated zeros would otherwise take gigabytes.
    static constexpr uint64_t kMaxInflatedBytes = uint64_t(512) << 20;

    explicit unzipper(uint64_t maxInflatedBytes = kMaxInflatedBytes);
    ~unzipper();
    unzipper(const unzipper&) = delete;
    unzipper& operator=(const unzipper&) = delete;

    bool open(const char* path);
    bool openMemory(const char* data, unsigned int size);
    void close();
    bool isOpen() const { return archive_ != nullptr; }
    bool isMemory() const { return memory_ != nullptr; }
    bool isEncrypted() const;
    std::vector<std::string>& getFilenames() { return files_; }
    std::vector<std::string>& getFolders() { return folders_; }

    bool openEntry(const char* name);
    void closeEntry();
    bool isOpenEntry() const { return entryOpen_; }
    unsigned int getEntrySize();
    bool getEntryData(char* data, unsigned int size);
    unzipper& operator>>(std::ostream& out);

private:
    void readEntries();
    // Entries whose compressed bytes share or overlap another entry's: one
    // stretch of deflated data named many times inflates as often. They are
    // left out of the file list and cannot be opened.
    void refuseSharedData();
    // True when reading `bytes` more stays within the package's bound.
    bool mayInflate(uint64_t bytes) const { return bytes <= maxInflated_ - std::min(inflated_, maxInflated_); }

    unzFile archive_ = nullptr;
    bool entryOpen_ = false;
    std::string entryName_;
    StreamBuffer* memory_ = nullptr;
    zlib_filefunc_def fileFuncs_{};
    std::vector<std::string> files_;
    std::vector<std::string> folders_;
    std::map<std::string, CacheData> cache_;
    std::set<std::string> refused_;
    uint64_t maxInflated_;
    uint64_t inflated_ = 0;
};

// The memory source's file functions for minizip; the opaque pointer and the
// stream are the StreamBuffer. Reads and seeks work on its copy of the
// package; writing is refused; closing releases nothing (the reader owns
// the source); the error function reports a failed last read.
voidpf unzipper_fopen_file_func(voidpf opaque, const char* name, int mode);
uLong unzipper_fread_file_func(voidpf opaque, voidpf stream, void* buffer, uLong size);
uLong unzipper_fwrite_file_func(voidpf opaque, voidpf stream, const void* buffer, uLong size);
long unzipper_ftell_file_func(voidpf opaque, voidpf stream);
long unzipper_fseek_file_func(voidpf opaque, voidpf stream, uLong offset, int origin);
int unzipper_fclose_file_func(voidpf opaque, voidpf stream);
int unzipper_ferror_file_func(voidpf opaque, voidpf stream);
// Fills a table with the seven functions above and the opaque pointer.
void unzipper_fill_fopen_filefunc(zlib_filefunc_def* table, void* opaque);

}  // namespace ziputils
