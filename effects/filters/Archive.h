#pragma once
// A JSON document read and written through a stack of current objects and
// arrays: filters write their own keys into the object "ext_data" of their
// description, graph templates are whole documents of nodes and links.
//
// Documents come from effect packages: parsing does not recurse and refuses
// documents nested deeper than kMaxDepth, every reader type-checks its value
// and falls back to the caller's default, and array readers never fill more
// than the caller's n entries.
//
// Begin and end operations come in pairs of one kind (object, array, array
// item); an end that does not match the innermost open value changes
// nothing, so a reader that goes wrong on a hostile document never unwinds
// values it did not open.

#include <rapidjson/fwd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace SaffraFilter {

class Archive {
public:
    // Everything an archive reads and writes; both work on the archive's
    // current object.
    class Serializable {
    public:
        virtual ~Serializable() = default;
        virtual int writeObject(Archive& archive) = 0;
        virtual int readObject(Archive& archive) = 0;
    };

    // Deeper documents are refused as malformed.
    static constexpr int kMaxDepth = 256;

    Archive();
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // readObject's result after `object` read the document; 8 for a missing
    // or empty file, 12 for text that is not one JSON value, 1 for a null
    // object or text (a file is still read first, so a missing one gives 8).
    // A document that is no object (an array, a number) loads, and its keys
    // read as missing.
    static int loadFromJsonFile(Serializable& object, const char* path);
    static int loadFromJsonFile(Serializable* object, const char* path);
    static int loadFromJsonData(Serializable& object, const std::string& text);
    static int loadFromJsonData(Serializable* object, const char* text);
    // Load into this archive, for a caller that reads it itself: 0, 8, 12
    // as above, 1 for a null text.
    int loadFromJsonFile(const char* path);
    // The whole document last parsed or loaded; null when it is no object.
    const rapidjson::Value* document() const;
    int loadFromJsonData(const char* text);
    // The document's text after `object` wrote into a fresh archive; empty
    // when a value (a NaN or infinite float) cannot be written as JSON.
    static std::string saveToJsonData(Serializable& object, bool pretty);
    // 1 for a null object, path or buffer and for a document that cannot be
    // written whole; writeObject's result when not 0; 8 when the file cannot
    // be opened. The file is only opened once the text is complete, so a
    // failed save leaves an existing file as it was.
    static int saveToJsonFile(Serializable* object, const char* path, bool pretty);
    // Copies the text with its terminator into the buffer of `length` bytes;
    // a text that does not fit gives 1 and an empty string in the buffer.
    static int saveToJsonData(Serializable* object, char* buffer, int length, bool pretty);
    // Replaces the document; 0, or 12 when the text is not a JSON object
    // (for readers that take the document itself as an object).
    int parse(const std::string& text);
    // Empty when a value cannot be written as JSON.
    std::string toString(bool pretty) const;

    // Writers, each adding a member under a key to the current object (a key
    // written twice is there twice, and reads find the first).
    void writeBool(const char* key, bool v);
    void writeInt8(const char* key, int8_t v) { writeInt64(key, v); }
    void writeUInt8(const char* key, uint8_t v) { writeUInt64(key, v); }
    void writeInt16(const char* key, int16_t v) { writeInt64(key, v); }
    void writeUInt16(const char* key, uint16_t v) { writeUInt64(key, v); }
    void writeInt32(const char* key, int32_t v) { writeInt64(key, v); }
    void writeUInt32(const char* key, uint32_t v) { writeUInt64(key, v); }
    void writeInt64(const char* key, int64_t v);
    void writeUInt64(const char* key, uint64_t v);
    void writeFloat(const char* key, float v);
    void writeString(const char* key, const std::string& v);
    // A null text is written as an empty string.
    void writeString(const char* key, const char* v);
    // Arrays of n values; n 0 gives an empty array. Both byte forms take
    // unsigned bytes and write 0 to 255.
    void writeInt8Array(const char* key, const uint8_t* v, uint32_t n);
    void writeUInt8Array(const char* key, const uint8_t* v, uint32_t n);
    void writeInt16Array(const char* key, const int16_t* v, uint32_t n);
    void writeUInt16Array(const char* key, const uint16_t* v, uint32_t n);
    void writeInt32Array(const char* key, const int32_t* v, uint32_t n);
    void writeUInt32Array(const char* key, const uint32_t* v, uint32_t n);
    void writeInt64Array(const char* key, const int64_t* v, uint32_t n);
    void writeUInt64Array(const char* key, const uint64_t* v, uint32_t n);
    void writeFloatArray(const char* key, const float* v, uint32_t n);
    // n NUL-terminated entries of fixed width: paths of 1024 bytes, names of
    // 256, UUIDs of 64.
    void writePathArray(const char* key, const char (*paths)[1024], uint32_t n);
    void writeNameArray(const char* key, const char (*names)[256], uint32_t n);
    void writeUUIDArray(const char* key, const char (*uuids)[64], uint32_t n);
    void writeStringArray(const char* key, const std::string* v, uint32_t n);
    void beginWriteObject(const char* key);
    void endWriteObject();
    void beginWriteArray(const char* key);
    void endWriteArray();
    // Appends an object to the array being written and makes it current.
    void beginWriteArrayItem();
    void endWriteArrayItem();

    // Readers: the default when the key is missing or holds a value of
    // another type (an integer read of a number with a fraction among them);
    // the numeric readers give 0 for JSON null. Integers are cut to the width
    // asked for (their low bits). readBool is true exactly for JSON true.
    bool readBool(const char* key, bool def) const;
    int8_t readInt8(const char* key, int8_t def) const;
    uint8_t readUInt8(const char* key, uint8_t def) const;
    int16_t readInt16(const char* key, int16_t def) const;
    uint16_t readUInt16(const char* key, uint16_t def) const;
    int32_t readInt32(const char* key, int32_t def) const;
    uint32_t readUInt32(const char* key, uint32_t def) const;
    int64_t readInt64(const char* key, int64_t def) const;
    uint64_t readUInt64(const char* key, uint64_t def) const;
    float readFloat(const char* key, float def) const;
    std::string readString(const char* key, const std::string& def) const;
    // Fill the first min(n, array length) entries in order and leave the rest;
    // false, with nothing touched, when the key is missing, null or no array.
    // Elements of another type read as 0 (or an empty string).
    bool readInt8Array(const char* key, uint8_t* out, uint32_t n) const;
    bool readUInt8Array(const char* key, uint8_t* out, uint32_t n) const;
    bool readInt16Array(const char* key, int16_t* out, uint32_t n) const;
    bool readUInt16Array(const char* key, uint16_t* out, uint32_t n) const;
    bool readInt32Array(const char* key, int32_t* out, uint32_t n) const;
    bool readUInt32Array(const char* key, uint32_t* out, uint32_t n) const;
    bool readInt64Array(const char* key, int64_t* out, uint32_t n) const;
    bool readUInt64Array(const char* key, uint64_t* out, uint32_t n) const;
    bool readFloatArray(const char* key, float* out, uint32_t n) const;
    // Strings longer than an entry are cut; every entry read is terminated.
    bool readPathArray(const char* key, char (*paths)[1024], uint32_t n) const;
    bool readNameArray(const char* key, char (*names)[256], uint32_t n) const;
    bool readUUIDArray(const char* key, char (*uuids)[64], uint32_t n) const;
    bool readStringArray(const char* key, std::string* out, uint32_t n) const;
    bool hasKey(const char* key) const;
    // True when the key holds an object.
    bool isObject(const char* key) const;
    // The members of the current object, in document order: their count,
    // the name at an index (the default past the end), and name and string
    // value (false past the end or for a value that is no string).
    uint32_t getMemberCount() const;
    std::string readNameString(uint32_t index, const char* def) const;
    bool readStringPair(uint32_t index, std::string& key, std::string& value) const;
    // The current object as JSON text, and the members of a JSON object text
    // added to the current object (keys it already has are kept).
    std::string currentToString() const;
    void writeMembersFrom(const std::string& json);
    // False, entering nothing, when the key is missing or not an object.
    bool beginReadObject(const char* key);
    void endReadObject();
    // The element count (0 when missing, logged); always pair with
    // endReadArray: a key that holds no array enters an empty one.
    uint32_t beginReadArray(const char* key);
    // The element count of the array being read; 0, logged, when no array
    // is open.
    uint32_t getArraySize() const;
    void endReadArray();
    // Enters the next element of the array being read; false, entering
    // nothing, past its end or with no array open (logged).
    // endReadArrayItem after a false one changes nothing.
    bool beginReadArrayItem();
    void endReadArrayItem();

private:
    int load(const std::string& text, bool objectOnly);

    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace SaffraFilter
