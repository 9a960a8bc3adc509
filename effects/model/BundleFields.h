#pragma once
// Field reads shared by the bundle section readers (private to this folder):
// whole little-endian values from the byte reader, and typed members of the
// JSON document with a neutral value when absent or of another type.

#include <rapidjson/document.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "effects/foundation/BundleReader.h"
#include "effects/foundation/Log.h"

namespace SaffraFilter::bundle_fields {

using Value = rapidjson::Value;

// Only whole values count: a short read gives false, leaves the reader at the
// end and is reported as the reader reports its own short reads, so the
// section's message follows the reader's as it does for every other read.
inline bool readBytes(BundleReader& r, void* out, uint64_t n) {
    if (r.position() + n <= r.length()) return r.read(out, 1, n) == n;
    _LogError("SaffraFilter", "warning: bundle reader out of range");
    r.seek(0, 2);
    return false;
}
inline bool readU32(BundleReader& r, uint32_t& v) { return readBytes(r, &v, 4); }
inline bool readI32(BundleReader& r, int32_t& v) { return readBytes(r, &v, 4); }
inline bool readFloats(BundleReader& r, float* out, uint64_t n) { return readBytes(r, out, 4 * n); }

inline const Value* memberOf(const Value& v, const char* key) {
    if (!v.IsObject()) return nullptr;
    auto it = v.FindMember(key);
    return it == v.MemberEnd() ? nullptr : &it->value;
}

inline const Value* arrayOf(const Value& v, const char* key) {
    const Value* m = memberOf(v, key);
    return m && m->IsArray() ? m : nullptr;
}

inline std::string stringOf(const Value& v, const char* key) {
    const Value* m = memberOf(v, key);
    return m && m->IsString() ? std::string(m->GetString(), m->GetStringLength()) : std::string();
}

inline float number(const Value& v) { return v.IsNumber() ? float(v.GetDouble()) : 0.0f; }

// A name from a model file stays inside the folder it is resolved against:
// absolute names, backslashes and ".." steps are refused.
inline bool staysInside(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) return false;
    std::istringstream steps(name);
    std::string step;
    while (std::getline(steps, step, '/'))
        if (step == "..") return false;
    return true;
}

// The folder names from a model file are checked against: the model's own
// folder, or the working directory for a model opened by a bare file name
// (which is where that name, and so its relative names, resolve).
inline std::string containingFolder(const std::string& folder) {
    if (!folder.empty()) return folder;
    std::error_code failed;
    const std::filesystem::path here = std::filesystem::current_path(failed);
    return failed ? std::string() : here.string() + "/";
}

}  // namespace SaffraFilter::bundle_fields
