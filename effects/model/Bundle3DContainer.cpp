#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/model/Bundle3D.h"

namespace SaffraFilter {

Bundle3D* Bundle3D::createBundle() { return new (std::nothrow) Bundle3D; }

void Bundle3D::destroyBundle(Bundle3D* bundle) { delete bundle; }

Bundle3D::~Bundle3D() { clear(); }

void Bundle3D::clear() {
    if (isBinary_) {
        binaryData_.clear();
        reader_.init(nullptr, 0);
        references_.reset();
        referenceCount_ = 0;
    } else {
        jsonText_.clear();
    }
}

void Bundle3D::getModelRelativePath(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    modelPath_ = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool Bundle3D::load(const std::string& path) {
    if (path.empty()) return false;
    if (path == path_) return true;
    getModelRelativePath(path);
    const std::string ext = GetFileExtension(path);
    bool ok;
    if (ext == ".sfmodeltext" || ext == ".c3t") {
        isBinary_ = false;
        ok = loadJson(path);
    } else if (ext == ".sfmodel" || ext == ".sfanim" || ext == ".c3b") {
        isBinary_ = true;
        ok = loadBinary(path);
    } else {
        _LogError("SaffraFilter", "warning: %s is invalid file formate", path.c_str());
        path_.clear();
        return false;
    }
    path_ = ok ? path : std::string();
    return ok;
}

bool Bundle3D::loadBinary(const std::string& path) {
    clear();
    binaryData_ = GetDataFromFile(path);
    if (binaryData_.isNull()) {
        clear();
        _LogError("SaffraFilter", "warning: Failed to read file: %s", path.c_str());
        return false;
    }
    reader_.init(reinterpret_cast<char*>(binaryData_.getBytes()), binaryData_.getSize());
    char identifier[4] = {};
    if (reader_.read(identifier, 1, 4) != 4 || std::memcmp(identifier, "SFM\0", 4) != 0) {
        clear();
        _LogError("SaffraFilter", "warning: Invalid identifier: %s", path.c_str());
        return false;
    }
    uint8_t ver[2] = {};
    if (reader_.read(ver, 1, 2) != 2) {
        _LogError("SaffraFilter", "warning: Failed to read version:");
        return false;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d", ver[0], ver[1]);
    version_ = text;
    versionMajor_ = ver[0];
    versionMinor_ = ver[1];
    uint32_t count = 0;
    // A short read counts as one item; only a whole count is taken.
    if (reader_.position() + 4 > reader_.length() || reader_.read(&count, 4, 1) != 1) {
        clear();
        _LogError("SaffraFilter", "warning: Failed to read ref table size '%s'.", path.c_str());
        return false;
    }
    references_.reset();
    referenceCount_ = 0;
    if (count == 0) return true;
    auto failAt = [&](uint32_t i) {
        clear();
        _LogError("SaffraFilter", "warning: Failed to read ref number %u for bundle '%s'.", i, path.c_str());
        references_.reset();
        referenceCount_ = 0;
        return false;
    };
    // Each reference takes at least 13 bytes: the table is never sized past
    // what the bytes left could hold, so a larger count stops at the first
    // entry the file does not have, as it would with the whole table.
    const uint64_t left = reader_.length() - reader_.position();
    const uint64_t room = std::min<uint64_t>(count, left / 13 + 1);
    references_.reset(new (std::nothrow) BundleReference[room]);
    if (!references_) return failAt(0);
    referenceCount_ = count;
    for (uint32_t i = 0; i < count; ++i) {
        if (i == room) return failAt(i);
        BundleReference& r = references_[i];
        r.id = reader_.readString();
        if (r.id.empty() || reader_.position() + 8 > reader_.length() || reader_.read(&r.type, 4, 1) != 1 ||
            reader_.read(&r.offset, 4, 1) != 1)
            return failAt(i);
    }
    return true;
}

bool Bundle3D::loadJson(const std::string& path) {
    clear();
    Data data = GetDataFromFile(path);
    jsonText_.assign(reinterpret_cast<const char*>(data.getBytes()), data.isNull() ? 0 : size_t(data.getSize()));
    jsonDocument_.ParseInsitu(jsonText_.data());
    if (jsonText_.empty() || jsonDocument_.HasParseError() || !jsonDocument_.IsObject()) {
        clear();
        jsonDocument_.SetObject();
        _LogError("SaffraFilter", "Parse json failed in Bundle3D::loadJson function");
        return false;
    }
    auto v = jsonDocument_.FindMember("version");
    if (v != jsonDocument_.MemberEnd()) {
        if (v->value.IsArray())
            version_ = "1.2";
        else if (v->value.IsString())
            version_ = v->value.GetString();
    }
    versionMajor_ = versionMinor_ = 0;
    return true;
}

BundleReference* Bundle3D::seekToFirstType(uint32_t type, const std::string& id) {
    for (uint32_t i = 0; i < referenceCount_; ++i) {
        BundleReference& r = references_[i];
        if (r.type != type || (!id.empty() && r.id != id)) continue;
        if (!reader_.seek(int64_t(r.offset), 0)) {
            _LogError("SaffraFilter", "warning: Failed to seek to object '%s' in bundle '%s'.", r.id.c_str(),
                      path_.c_str());
            return nullptr;
        }
        return &r;
    }
    return nullptr;
}

bool Bundle3D::versionGreaterEqualThan(int32_t major, int32_t minor) const {
    return versionMajor_ * 65536 + versionMinor_ >= major * 65536 + minor;
}

}  // namespace SaffraFilter
