#include "effects/foundation/PackageManager.h"

#include "effects/foundation/Log.h"
#include "effects/foundation/Unzipper.h"

namespace SaffraFilter {

PackageManager* PackageManagerPrivate::s_packageManager = nullptr;
const char* const PackageManagerPrivate::s_streamDelimiter = "@_PACKAGE_STREAM_@";

namespace {
std::mutex g_instanceMutex;
}

PackageManagerPrivate::~PackageManagerPrivate() {
    for (auto& [name, package] : packages) delete package.reader;
}

std::string PackageManagerPrivate::normalizePath(const std::string& path) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    std::string out;
    out.reserve(p.size());
    // One left-to-right pass: each "//" becomes "/", and the scan resumes
    // after the inserted '/'.
    for (size_t i = 0; i < p.size();) {
        if (p[i] == '/' && i + 1 < p.size() && p[i + 1] == '/') {
            out += '/';
            i += 2;
        } else {
            out += p[i++];
        }
    }
    return out;
}

bool PackageManagerPrivate::splitPackagePath(const std::string& normalized, std::string& package,
                                             std::string& entry) const {
    // The names are stored in byte order, so the first name that is a prefix
    // of the path is the shortest one that matches. The entry is the rest of
    // the path: a name is taken as it was registered (the loaders end theirs
    // in '/').
    for (const auto& [name, data] : packages) {
        if (name.empty() || normalized.compare(0, name.size(), name) != 0) continue;
        package = name;
        entry = normalized.substr(name.size());
        return true;
    }
    return false;
}

bool PackageManagerPrivate::isPackagePath(const std::string& normalized) const {
    std::string package, entry;
    return splitPackagePath(normalized, package, entry);
}

ziputils::unzipper* PackageManagerPrivate::readerFor(const std::string& path, std::string& entry) const {
    std::string package;
    if (!splitPackagePath(normalizePath(path), package, entry)) return nullptr;
    return packages.at(package).reader;
}

PackageManager::PackageManager() : d_(new PackageManagerPrivate(this)) {}
PackageManager::~PackageManager() { delete d_; }

PackageManager* PackageManager::getInstance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (PackageManagerPrivate::s_packageManager == nullptr)
        PackageManagerPrivate::s_packageManager = new PackageManager;
    return PackageManagerPrivate::s_packageManager;
}

void PackageManager::destroyInstance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    delete PackageManagerPrivate::s_packageManager;
    PackageManagerPrivate::s_packageManager = nullptr;
}

const char* PackageManager::getStreamDelimiter() { return PackageManagerPrivate::s_streamDelimiter; }

bool PackageManager::addPackage(const char* name, ziputils::unzipper* reader) {
    if (name == nullptr) return false;
    std::lock_guard<std::mutex> lock(d_->mutex);
    const std::string key = PackageManagerPrivate::normalizePath(name);
    auto it = d_->packages.find(key);
    if (it == d_->packages.end()) {
        d_->packages[key] = {reader, 1};
        return true;
    }
    if (reader == nullptr || reader == it->second.reader) {
        ++it->second.count;
        return true;
    }
    _LogError("SaffraFilter", "Package(%s) added twice with different instance!", name);
    return false;
}

bool PackageManager::removePackage(const char* name) {
    if (name == nullptr) return false;
    std::lock_guard<std::mutex> lock(d_->mutex);
    auto it = d_->packages.find(PackageManagerPrivate::normalizePath(name));
    if (it == d_->packages.end()) return false;
    if (--it->second.count <= 0) {
        delete it->second.reader;
        d_->packages.erase(it);
    }
    return true;
}

ziputils::unzipper* PackageManager::getPackage(const char* name) {
    if (name == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(d_->mutex);
    auto it = d_->packages.find(PackageManagerPrivate::normalizePath(name));
    return it == d_->packages.end() ? nullptr : it->second.reader;
}

bool PackageManager::isPackage(const std::string& path) {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->isPackagePath(PackageManagerPrivate::normalizePath(path));
}

uint32_t PackageManager::getPackageFileSize(const std::string& path) {
    std::lock_guard<std::mutex> lock(d_->mutex);
    std::string entry;
    ziputils::unzipper* reader = d_->readerFor(path, entry);
    if (reader == nullptr || !reader->openEntry(entry.c_str())) return 0;
    // The reader answers only sizes the entry's packed bytes and the
    // package's inflation budget allow.
    return reader->getEntrySize();
}

bool PackageManager::openPackageFile(const std::string& path, uint32_t* size) {
    std::lock_guard<std::mutex> lock(d_->mutex);
    std::string entry;
    ziputils::unzipper* reader = d_->readerFor(path, entry);
    if (reader == nullptr || !reader->openEntry(entry.c_str())) return false;
    if (size != nullptr) *size = reader->getEntrySize();
    return true;
}

bool PackageManager::isFileExistent(const std::string& path) { return getPackageFileSize(path) != 0; }

bool PackageManager::isEncrypted(const std::string& path) {
    std::lock_guard<std::mutex> lock(d_->mutex);
    std::string entry;
    ziputils::unzipper* reader = d_->readerFor(path, entry);
    return reader != nullptr && reader->isEncrypted();
}

int PackageManager::readPackageFile(const std::string& path, void* buffer, uint32_t size) {
    std::lock_guard<std::mutex> lock(d_->mutex);
    std::string entry;
    ziputils::unzipper* reader = d_->readerFor(path, entry);
    if (reader == nullptr || !reader->openEntry(entry.c_str())) return 1;
    return reader->getEntryData(static_cast<char*>(buffer), size) ? 0 : 1;
}

bool PackageManager::isExclusiveEncryptedFile(const std::string& path) {
    return path.find(".sfeffect") != std::string::npos || path.find("thumb.png") != std::string::npos ||
           path.find("thumb.webp") != std::string::npos;
}

}  // namespace SaffraFilter
