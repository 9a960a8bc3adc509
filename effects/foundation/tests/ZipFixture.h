#pragma once
// Writes real zip archives with minizip for the package tests.

#include <zip.h>

#include <string>
#include <utility>
#include <vector>

namespace effects_test {

struct ZipEntry {
    std::string name;
    std::string content;
    bool deflate = true;
    // The high 16 bits are a Unix mode (0120777 << 16: a symbolic link).
    unsigned long externalAttributes = 0;
};

inline bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (zf == nullptr) return false;
    for (const auto& e : entries) {
        zip_fileinfo info{};
        info.external_fa = e.externalAttributes;
        if (zipOpenNewFileInZip(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, e.deflate ? Z_DEFLATED : 0,
                                Z_DEFAULT_COMPRESSION) != ZIP_OK)
            return false;
        if (!e.content.empty() &&
            zipWriteInFileInZip(zf, e.content.data(), static_cast<unsigned>(e.content.size())) != ZIP_OK)
            return false;
        zipCloseFileInZip(zf);
    }
    return zipClose(zf, nullptr) == ZIP_OK;
}

}  // namespace effects_test
