// Description documents as effect packages hand them over, walked with
// every reader of the archive: members by index, typed values, each array
// kind into short fixed buffers (never filled past the count given), nested
// objects and arrays with counts that may not match; then the document is
// written again into a buffer of a size the input picks and read back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "effects/filters/Archive.h"
#include "effects/foundation/Log.h"

using namespace SaffraFilter;

namespace {

constexpr uint32_t kEntries = 3;
constexpr uint8_t kCanary = 0xA5;

// Every array reader of the key, each into kEntries entries followed by a
// canary that must survive.
void readArrays(Archive& a, const char* key) {
    struct {
        uint8_t bytes[kEntries];
        int16_t i16[kEntries];
        uint16_t u16[kEntries];
        int32_t i32[kEntries];
        uint32_t u32[kEntries];
        int64_t i64[kEntries];
        uint64_t u64[kEntries];
        float f[kEntries];
        char paths[kEntries][1024];
        char names[kEntries][256];
        char uuids[kEntries][64];
        uint8_t canary[16];
    } b;
    memset(&b, kCanary, sizeof b);
    memset(b.paths, 0, sizeof b.paths), memset(b.names, 0, sizeof b.names), memset(b.uuids, 0, sizeof b.uuids);
    a.readInt8Array(key, b.bytes, kEntries);
    a.readUInt8Array(key, b.bytes, kEntries);
    a.readInt16Array(key, b.i16, kEntries);
    a.readUInt16Array(key, b.u16, kEntries);
    a.readInt32Array(key, b.i32, kEntries);
    a.readUInt32Array(key, b.u32, kEntries);
    a.readInt64Array(key, b.i64, kEntries);
    a.readUInt64Array(key, b.u64, kEntries);
    a.readFloatArray(key, b.f, kEntries);
    if (a.readPathArray(key, b.paths, kEntries) && strnlen(b.paths[0], 1024) == 1024) abort();
    if (a.readNameArray(key, b.names, kEntries) && strnlen(b.names[0], 256) == 256) abort();
    if (a.readUUIDArray(key, b.uuids, kEntries) && strnlen(b.uuids[0], 64) == 64) abort();
    std::string strings[kEntries];
    a.readStringArray(key, strings, kEntries);
    for (uint8_t c : b.canary)
        if (c != kCanary) abort();
}

void walk(Archive& a, int depth) {
    const uint32_t members = a.getMemberCount();
    for (uint32_t i = 0; i <= members && i < 64; ++i) {
        const std::string name = a.readNameString(i, "");
        std::string key, value;
        a.readStringPair(i, key, value);
        const char* k = name.c_str();
        a.readBool(k, false);
        a.readInt8(k, 0), a.readUInt8(k, 0), a.readInt16(k, 0), a.readUInt16(k, 0);
        a.readInt32(k, 0), a.readUInt32(k, 0), a.readInt64(k, 0), a.readUInt64(k, 0);
        a.readFloat(k, 0);
        a.readString(k, "");
        readArrays(a, k);
        if (a.isObject(k)) {
            if (!a.beginReadObject(k)) abort();
            walk(a, depth + 1);
            a.endReadObject();
            continue;
        }
        const uint32_t size = a.beginReadArray(k);
        if (a.getArraySize() != size) abort();
        // One item more than the array holds, as a reader trusting a stored
        // count would ask for.
        for (uint32_t item = 0; item <= size && item < 64; ++item) {
            if (!a.beginReadArrayItem()) continue;
            walk(a, depth + 1);
            a.endReadArrayItem();
        }
        a.endReadArray();
    }
    if (a.getMemberCount() != members) abort();  // every begin met its end
}

struct Copy : Archive::Serializable {
    std::string text;
    int writeObject(Archive& a) override {
        a.writeMembersFrom(text);
        return 0;
    }
    int readObject(Archive& a) override {
        walk(a, 0);
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_logLevel = 0;
    if (size < 1) return 0;
    const int bufferSize = data[0] * 16;
    Copy copy;
    copy.text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    if (Archive::loadFromJsonData(copy, copy.text) != 0) return 0;
    std::vector<char> buffer(size_t(bufferSize) + 1, '*');
    const int r = Archive::saveToJsonData(&copy, buffer.data(), bufferSize, data[0] & 1);
    if (buffer.back() != '*') abort();  // never past the length given
    if (r == 0) {
        Archive again;
        if (again.parse(buffer.data()) != 0) abort();  // what was written reads back
    }
    return 0;
}
