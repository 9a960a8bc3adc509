#include "effects/foundation/FileUtils.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "effects/foundation/Log.h"
#include "effects/foundation/PackageManager.h"
#include "effects/foundation/XXTEA.h"

namespace SaffraFilter {

namespace {
constexpr const char* kTag = "SaffraFilter";

// Grows the buffer to size bytes through realloc and adopts the result.
bool growTo(Data* out, unsigned long long size) {
    unsigned long long oldSize = 0;
    unsigned char* old = out->takeBuffer(&oldSize);
    auto* grown = static_cast<unsigned char*>(realloc(old, size));
    if (grown == nullptr) {
        free(old);
        return false;
    }
    out->fastSet(grown, size);
    return true;
}

bool readPackaged(const std::string& path, Data* out) {
    PackageManager* packages = PackageManager::getInstance();
    const uint32_t size = packages->getPackageFileSize(path);
    if (size == 0) {
        _LogError(kTag, "GetContents file package buffer is error, file path: %s", path.c_str());
        return false;
    }
    if (!growTo(out, size)) return false;
    if (packages->readPackageFile(path, out->getBytes(), size) != 0) {
        _LogError(kTag, "GetContents file readPackageFile failed, file path: %s", path.c_str());
        return false;
    }
    if (packages->isEncrypted(path) && !PackageManager::isExclusiveEncryptedFile(path)) {
        const std::string key = EffectFileKey();
        unsigned long plainLen = 0;
        void* plain = XXTEADecrypt(out->getBytes(), static_cast<unsigned long>(out->getSize()), key.c_str(), &plainLen);
        if (plain == nullptr || plainLen == 0) {
            free(plain);
            _LogError(kTag, "DecryptSFFile failed, the out data is null or empty!");
            return false;
        }
        out->copy(static_cast<unsigned char*>(plain), plainLen);
        free(plain);
    }
    return true;
}

bool readPlain(const std::string& path, Data* out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        _LogError(kTag, "file GetContents open failed: %s", path.c_str());
        return false;
    }
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size <= 0) {
        _LogError(kTag, "file GetContents size empty: %s", path.c_str());
        fclose(f);
        return false;
    }
    fseek(f, 0, SEEK_SET);
    if (!growTo(out, static_cast<unsigned long long>(size))) {
        fclose(f);
        return false;
    }
    const size_t got = fread(out->getBytes(), 1, static_cast<size_t>(size), f);
    fclose(f);
    if (got == 0) {
        _LogError(kTag, "file GetContents sizeRead empty: %s", path.c_str());
        return false;
    }
    if (got < static_cast<size_t>(size)) {
        // The file shrank while it was read: keep only what arrived.
        unsigned long long n = 0;
        unsigned char* bytes = out->takeBuffer(&n);
        out->fastSet(bytes, got);
    }
    return true;
}
}  // namespace

bool GetContents(const std::string& path, Data* out) {
    if (path.empty() || out == nullptr) {
        _LogError(kTag, "file GetContents path error: %s", path.c_str());
        return false;
    }
    if (PackageManager::getInstance()->isPackage(path)) return readPackaged(path, out);
    return readPlain(path, out);
}

Data GetDataFromFile(const std::string& path) {
    Data data;
    if (!GetContents(path, &data)) {
        _LogError(kTag, "Get File error, return empty data, file path: %s", path.c_str());
        data.clear();
    }
    return data;
}

bool FileIsExist(const char* path) {
    if (path == nullptr) return false;
    PackageManager* packages = PackageManager::getInstance();
    if (packages->isPackage(path)) return packages->isFileExistent(path);
    return access(path, F_OK) == 0;
}

}  // namespace SaffraFilter
