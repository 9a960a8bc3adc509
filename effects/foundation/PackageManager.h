#pragma once
// The process-wide registry of open effect packages. A package is registered
// under a name ending in "/" (the package file's path without extension, or
// a per-context stream name), and every resource path that starts with that
// name is a virtual path into the package: the rest is the entry name.
// One mutex guards the registry and every use of its zip readers.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace ziputils {
class unzipper;
}

namespace SaffraFilter {

class PackageManager;

class PackageManagerPrivate {
public:
    struct PackageData {
        ziputils::unzipper* reader = nullptr;
        int32_t count = 1;
    };

    explicit PackageManagerPrivate(PackageManager* owner) : owner(owner) {}
    ~PackageManagerPrivate();

    static std::string normalizePath(const std::string& path);
    bool isPackagePath(const std::string& normalized) const;
    // Finds the package that holds the normalised path: the registered name
    // must be a leading run of whole path components.
    bool splitPackagePath(const std::string& normalized, std::string& package, std::string& entry) const;
    ziputils::unzipper* readerFor(const std::string& path, std::string& entry) const;

    PackageManager* owner;
    std::map<std::string, PackageData> packages;
    std::mutex mutex;

    static PackageManager* s_packageManager;
    static const char* const s_streamDelimiter;
};

class PackageManager {
public:
    // The largest effect document the effect loaders read from a package.
    static constexpr uint32_t kMaxEntrySize = 256u << 20;

    static PackageManager* getInstance();
    static void destroyInstance();
    static const char* getStreamDelimiter();

    bool addPackage(const char* name, ziputils::unzipper* reader);
    bool removePackage(const char* name);
    ziputils::unzipper* getPackage(const char* name);
    bool isPackage(const std::string& path);
    uint32_t getPackageFileSize(const std::string& path);
    // Whether the package entry opens; its declared size goes to *size (an
    // empty entry opens with size 0, unlike a missing one).
    bool openPackageFile(const std::string& path, uint32_t* size);
    bool isFileExistent(const std::string& path);
    bool isEncrypted(const std::string& path);
    int readPackageFile(const std::string& path, void* buffer, uint32_t size);
    static bool isExclusiveEncryptedFile(const std::string& path);

private:
    PackageManager();
    ~PackageManager();
    PackageManagerPrivate* d_;
};

}  // namespace SaffraFilter
