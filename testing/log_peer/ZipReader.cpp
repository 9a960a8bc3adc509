#include "testing/log_peer/ZipReader.h"

#include <minizip/unzip.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace orvane::testing {

std::optional<std::map<std::string, std::string>> readZip(const std::string& zipPath) {
    unzFile uf = unzOpen64(zipPath.c_str());
    if (!uf) return std::nullopt;
    std::map<std::string, std::string> out;
    bool ok = true;
    for (int r = unzGoToFirstFile(uf); ok && r == UNZ_OK; r = unzGoToNextFile(uf)) {
        char name[1024];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(uf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(uf) != UNZ_OK) {
            ok = false;
            break;
        }
        std::string content;
        std::vector<char> buf(16384);
        for (int n; (n = unzReadCurrentFile(uf, buf.data(), static_cast<unsigned>(buf.size()))) != 0;) {
            if (n < 0) {
                ok = false;
                break;
            }
            content.append(buf.data(), static_cast<std::size_t>(n));
        }
        if (unzCloseCurrentFile(uf) != UNZ_OK) ok = false;
        out[name] = std::move(content);
    }
    unzClose(uf);
    if (!ok) return std::nullopt;
    return out;
}

std::optional<std::map<std::string, std::string>> readZipBytes(const std::string& bytes) {
    char path[] = "/tmp/orvane-zip-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    {
        std::ofstream o(path, std::ios::binary);
        o << bytes;
    }
    auto r = readZip(path);
    std::remove(path);
    return r;
}

}  // namespace orvane::testing
