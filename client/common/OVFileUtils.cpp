#include "client/common/OVFileUtils.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <minizip/zip.h>

#include "platform/foundation/ProcessInfo.h"

namespace fs = std::filesystem;

std::vector<std::string> OVFileUtils::filesInDirectory(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) return out;
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec)) out.push_back(it->path().string());
    }
    return out;
}

std::optional<std::string> OVFileUtils::tempZipPathForName(const std::string& name) {
    if (name.empty()) return std::nullopt;
    // Without a temporary folder of our own the path would fall in the
    // current folder, and the file of that name there would be deleted.
    const fs::path dir = platform::ProcessInfo::temporaryDirectory();
    if (dir.empty()) return std::nullopt;
    std::error_code ec;
    fs::path p = dir / (name + ".zip");
    fs::remove_all(p, ec);
    return p.string();
}

void OVFileUtils::removeFile(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
}

bool OVFileUtils::createZipFileAtPath(const std::string& zipPath, const std::vector<std::string>& files) {
    zipFile zf = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
    if (!zf) return false;
    bool ok = true;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        if (!in) {
            ok = false;
            continue;
        }
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        zip_fileinfo info{};
        std::string entry = fs::path(f).filename().string();
        if (zipOpenNewFileInZip64(zf, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 1) !=
            ZIP_OK) {
            ok = false;
            continue;
        }
        if (!data.empty() && zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK)
            ok = false;
        zipCloseFileInZip(zf);
    }
    if (zipClose(zf, nullptr) != ZIP_OK) ok = false;
    return ok;
}
