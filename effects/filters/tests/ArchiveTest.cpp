#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "effects/filters/Archive.h"
#include "effects/foundation/Log.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;

namespace {

// Error lines of the engine log while alive.
class Logged {
public:
    Logged() {
        lines().clear();
        SetLogCallback(&keep);
    }
    ~Logged() { SetLogCallback(nullptr); }
    size_t count(const std::string& text) const {
        return size_t(std::count_if(lines().begin(), lines().end(),
                                    [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }

private:
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    static void keep(const char* line) { lines().push_back(line); }
};

// A stored object whose reading and writing are given by the test.
struct Object : Archive::Serializable {
    std::function<int(Archive&)> write = [](Archive&) { return 0; };
    std::function<int(Archive&)> read = [](Archive&) { return 0; };
    int writeObject(Archive& a) override { return write(a); }
    int readObject(Archive& a) override { return read(a); }
};

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(Archive, TypedReadsOfStoredValues) {
    Archive a;
    ASSERT_EQ(a.parse(R"({"neg": -3, "null": null, "big": 300, "two": 2, "one": 1, "yes": true, "wide": 5000000000,
                       "half": 2.5, "huge": 1e300, "text": "t", "min": -1})"),
              0);
    struct Case {
        const char* what;
        double got;
        double want;
    };
    const Case cases[] = {
        {"Int32 of a missing key", double(a.readInt32("none", 7)), 7},
        {"Int32 of null", double(a.readInt32("null", 7)), 0},
        {"Int32 of -3", double(a.readInt32("neg", 7)), -3},
        {"UInt8 of 300 keeps the low bits", double(a.readUInt8("big", 0)), 44},
        {"Int8 of 300", double(a.readInt8("big", 0)), 44},
        {"UInt16 of -1", double(a.readUInt16("min", 0)), 65535},
        {"Int16 of null", double(a.readInt16("null", 5)), 0},
        {"Int32 of a 64-bit number", double(a.readInt32("wide", 0)), 705032704},
        {"Int64 of a 64-bit number", double(a.readInt64("wide", 0)), 5000000000.0},
        {"UInt64 of null", double(a.readUInt64("null", 9)), 0},
        {"UInt32 of a fraction is the default", double(a.readUInt32("half", 9)), 9},
        {"Int32 of a string is the default", double(a.readInt32("text", 9)), 9},
        {"Float of an integer", double(a.readFloat("two", 0)), 2},
        {"Float of null", double(a.readFloat("null", 4)), 0},
        {"Float of a missing key", double(a.readFloat("none", 4)), 4},
        {"Float beyond its range", double(a.readFloat("huge", 0)), double(FLT_MAX)},
        {"Bool of the number 1", double(a.readBool("one", true)), 0},
        {"Bool of true", double(a.readBool("yes", false)), 1},
        {"Bool of a missing key", double(a.readBool("none", true)), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(a.readString("null", "d"), "d");
    EXPECT_EQ(a.readString("text", "d"), "t");
}

TEST(Archive, NumbersBeyondTheFloatRangeReadAsTheLargestFloatsSoTheObjectWritesBack) {
    // An object that reads a float and a float array and writes them again,
    // as every stored object of the engine does with its settings.
    float one = 0;
    float many[3] = {};
    Object o;
    o.read = [&](Archive& a) {
        one = a.readFloat("one", 0);
        a.readFloatArray("many", many, 3);
        return 0;
    };
    o.write = [&](Archive& a) {
        a.writeFloat("one", one);
        a.writeFloatArray("many", many, 3);
        return 0;
    };
    struct Case {
        const char* text;
        float one, many[3];
    };
    const Case cases[] = {
        {R"({"one": 1e39, "many": [1e300, -1e39, 2]})", FLT_MAX, {FLT_MAX, -FLT_MAX, 2}},
        {R"({"one": -1.7976931348623157e308, "many": [3.4028234663852886e38, 0, -3.5e38]})",
         -FLT_MAX,
         {FLT_MAX, 0, -FLT_MAX}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Archive::loadFromJsonData(&o, c.text), 0) << c.text;
        EXPECT_EQ(one, c.one) << c.text;
        EXPECT_EQ(std::vector<float>(many, many + 3), std::vector<float>(c.many, c.many + 3)) << c.text;
        const std::string written = Archive::saveToJsonData(o, false);
        ASSERT_FALSE(written.empty()) << c.text;
        one = 0;
        std::fill(many, many + 3, 0.0f);
        ASSERT_EQ(Archive::loadFromJsonData(o, written), 0) << written;
        EXPECT_EQ(one, c.one) << written;
        EXPECT_EQ(std::vector<float>(many, many + 3), std::vector<float>(c.many, c.many + 3)) << written;
    }
}

TEST(Archive, ArrayReadsFillWhatTheArrayHolds) {
    Archive a;
    ASSERT_EQ(a.parse(R"({"f": [1, 2.5], "null": null, "n": 4, "i": [-1, 300, "x", 70000]})"), 0);
    float f[4] = {9, 9, 9, 9};
    EXPECT_TRUE(a.readFloatArray("f", f, 4));
    EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{1, 2.5f, 9, 9}));
    EXPECT_FALSE(a.readFloatArray("null", f, 4));
    EXPECT_FALSE(a.readFloatArray("n", f, 4));
    EXPECT_FALSE(a.readFloatArray("none", f, 4));
    EXPECT_EQ(f[0], 1.0f);
    uint8_t bytes[4] = {};
    EXPECT_TRUE(a.readInt8Array("i", bytes, 4));
    EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{255, 44, 0, 112}));
    int16_t shorts[2] = {};
    EXPECT_TRUE(a.readInt16Array("i", shorts, 2));  // never past the caller's count
    EXPECT_EQ(shorts[0], -1);
    EXPECT_EQ(shorts[1], 300);
}

TEST(Archive, EveryArrayKindComesBackAsWritten) {
    const uint8_t bytes[] = {0, 0xFF};
    const int16_t i16[] = {-32768, 32767};
    const uint16_t u16[] = {0, 65535};
    const int32_t i32[] = {INT32_MIN, 5};
    const uint32_t u32[] = {UINT32_MAX, 0};
    const int64_t i64[] = {INT64_MIN, INT64_MAX};
    const uint64_t u64[] = {UINT64_MAX, 1};
    const float floats[] = {0.1f, -3};
    char paths[2][1024] = {"a/b.png", ""};
    char names[2][256] = {"name", ""};
    char uuids[2][64] = {"6f1c", ""};
    memset(names[1], 'n', 255);  // a full entry: 255 characters and the terminator
    const std::string strings[] = {"x", "\"quoted\"\n"};
    Object out;
    out.write = [&](Archive& a) {
        a.writeInt8Array("i8", bytes, 2);
        a.writeUInt8Array("u8", bytes, 2);
        a.writeInt16Array("i16", i16, 2);
        a.writeUInt16Array("u16", u16, 2);
        a.writeInt32Array("i32", i32, 2);
        a.writeUInt32Array("u32", u32, 2);
        a.writeInt64Array("i64", i64, 2);
        a.writeUInt64Array("u64", u64, 2);
        a.writeFloatArray("f", floats, 2);
        a.writePathArray("paths", paths, 2);
        a.writeNameArray("names", names, 2);
        a.writeUUIDArray("uuids", uuids, 2);
        a.writeStringArray("strings", strings, 2);
        a.writeStringArray("empty", strings, 0);
        a.writeInt64("i64s", INT64_MIN);
        a.writeUInt16("u16s", 65535);
        return 0;
    };
    const std::string text = Archive::saveToJsonData(out, false);
    EXPECT_NE(text.find(R"("i8":[0,255])"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("f":[0.10000000149011612,-3.0])"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("empty":[])"), std::string::npos) << text;

    Object in;
    in.read = [&](Archive& a) {
        uint8_t b[2] = {}, ub[2] = {};
        int16_t s[2] = {};
        uint16_t us[2] = {};
        int32_t i[2] = {};
        uint32_t ui[2] = {};
        int64_t l[2] = {};
        uint64_t ul[2] = {};
        float f[2] = {};
        char p[2][1024], n[2][256], u[2][64];
        std::string str[3] = {"", "", "kept"};
        EXPECT_TRUE(a.readInt8Array("i8", b, 2) && a.readUInt8Array("u8", ub, 2) && a.readInt16Array("i16", s, 2) &&
                    a.readUInt16Array("u16", us, 2) && a.readInt32Array("i32", i, 2) &&
                    a.readUInt32Array("u32", ui, 2) && a.readInt64Array("i64", l, 2) &&
                    a.readUInt64Array("u64", ul, 2) && a.readFloatArray("f", f, 2) && a.readPathArray("paths", p, 2) &&
                    a.readNameArray("names", n, 2) && a.readUUIDArray("uuids", u, 2) &&
                    a.readStringArray("strings", str, 3));
        EXPECT_EQ(0, memcmp(b, bytes, 2));
        EXPECT_EQ(0, memcmp(ub, bytes, 2));
        EXPECT_EQ(0, memcmp(s, i16, sizeof s));
        EXPECT_EQ(0, memcmp(us, u16, sizeof us));
        EXPECT_EQ(0, memcmp(i, i32, sizeof i));
        EXPECT_EQ(0, memcmp(ui, u32, sizeof ui));
        EXPECT_EQ(0, memcmp(l, i64, sizeof l));
        EXPECT_EQ(0, memcmp(ul, u64, sizeof ul));
        EXPECT_EQ(0, memcmp(f, floats, sizeof f));
        EXPECT_STREQ(p[0], "a/b.png");
        EXPECT_STREQ(p[1], "");
        EXPECT_STREQ(n[0], "name");
        EXPECT_EQ(strlen(n[1]), 255u);
        EXPECT_STREQ(u[0], "6f1c");
        EXPECT_EQ(str[0], "x");
        EXPECT_EQ(str[1], strings[1]);
        EXPECT_EQ(str[2], "kept");
        EXPECT_EQ(a.readInt64("i64s", 0), INT64_MIN);
        EXPECT_EQ(a.readUInt16("u16s", 0), 65535);
        return 0;
    };
    EXPECT_EQ(Archive::loadFromJsonData(in, text), 0);
}

TEST(Archive, FixedWidthEntriesAreCutToTheirWidth) {
    Archive a;
    const std::string longText(3000, 'x');
    ASSERT_EQ(a.parse(R"({"s": [")" + longText + R"(", 5]})"), 0);
    char names[2][256];
    char uuids[2][64];
    memset(names, 'y', sizeof names);
    memset(uuids, 'y', sizeof uuids);
    EXPECT_TRUE(a.readNameArray("s", names, 2));
    EXPECT_TRUE(a.readUUIDArray("s", uuids, 2));
    EXPECT_EQ(strlen(names[0]), 255u);
    EXPECT_EQ(strlen(uuids[0]), 63u);
    EXPECT_STREQ(names[1], "");  // an element that is no string
}

TEST(Archive, MembersByIndex) {
    Archive a;
    ASSERT_EQ(a.parse(R"({"k": "v", "n": 1, "o": {"x": "y"}})"), 0);
    EXPECT_EQ(a.getMemberCount(), 3u);
    EXPECT_EQ(a.readNameString(1, "d"), "n");
    EXPECT_EQ(a.readNameString(3, "d"), "d");
    std::string key = "-", value = "-";
    EXPECT_TRUE(a.readStringPair(0, key, value));
    EXPECT_EQ(key + "=" + value, "k=v");
    EXPECT_FALSE(a.readStringPair(1, key, value));  // a number is no string
    EXPECT_FALSE(a.readStringPair(3, key, value));
    EXPECT_EQ(key + "=" + value, "k=v");
    EXPECT_TRUE(a.isObject("o"));
    EXPECT_FALSE(a.isObject("k"));
    EXPECT_FALSE(a.isObject("none"));
    ASSERT_TRUE(a.beginReadObject("o"));
    EXPECT_EQ(a.getMemberCount(), 1u);
    EXPECT_TRUE(a.readStringPair(0, key, value));
    EXPECT_EQ(key + "=" + value, "x=y");
    a.endReadObject();
    EXPECT_EQ(a.getMemberCount(), 3u);
}

TEST(Archive, ArrayNavigation) {
    Logged log;
    Archive a;
    ASSERT_EQ(a.parse(R"({"list": [{"v": 1}, 7, {"v": 3}], "empty": []})"), 0);
    EXPECT_EQ(a.beginReadArray("missing"), 0u);
    EXPECT_EQ(log.count("Array node [missing] not exist!"), 1u);
    EXPECT_EQ(a.getArraySize(), 0u);
    EXPECT_FALSE(a.beginReadArrayItem());
    EXPECT_EQ(log.count("_arrayItemNodeStack is empty!"), 2u);
    a.endReadArray();

    EXPECT_EQ(a.beginReadArray("list"), 3u);
    EXPECT_EQ(a.getArraySize(), 3u);
    std::vector<int> values;
    for (uint32_t i = 0; i < a.getArraySize(); ++i) {
        ASSERT_TRUE(a.beginReadArrayItem());
        values.push_back(a.readInt32("v", -1));  // an element that is no object reads defaults
        a.endReadArrayItem();
        EXPECT_EQ(a.getArraySize(), 3u);
    }
    EXPECT_FALSE(a.beginReadArrayItem());  // one more than the array has
    a.endReadArrayItem();                  // pairs with nothing: changes nothing
    EXPECT_EQ(values, (std::vector<int>{1, -1, 3}));
    EXPECT_EQ(a.getArraySize(), 3u);
    a.endReadArray();
    EXPECT_EQ(a.getMemberCount(), 2u);  // back at the root
    EXPECT_EQ(a.beginReadArray("empty"), 0u);
    EXPECT_FALSE(a.beginReadArrayItem());
    a.endReadArray();
    EXPECT_EQ(log.count("not exist"), 1u);
}

TEST(Archive, AMissingInnerArrayKeepsTheOuterReadingInStep) {
    Archive a;
    ASSERT_EQ(a.parse(R"({"outer": [{"name": "a", "inner": [{"v": 1}]}, {"name": "b"}, {"name": "c"}]})"), 0);
    std::vector<std::string> names;
    int inner = 0;
    a.beginReadArray("outer");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(a.beginReadArrayItem());
        names.push_back(a.readString("name", "?"));
        a.beginReadArray("inner");
        // The reader trusts a stored count of 2 that the document does not have.
        for (int k = 0; k < 2; ++k) {
            if (!a.beginReadArrayItem()) continue;
            inner += a.readInt32("v", 0);
            a.endReadArrayItem();
        }
        a.endReadArray();
        a.endReadArrayItem();
    }
    a.endReadArray();
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(inner, 1);
}

TEST(Archive, EndsThatMatchNothingChangeNothing) {
    Archive a;
    ASSERT_EQ(a.parse(R"({"o": {"k": 2}, "k": 1})"), 0);
    a.endReadObject();
    a.endReadArray();
    a.endReadArrayItem();
    EXPECT_EQ(a.readInt32("k", 0), 1);
    ASSERT_TRUE(a.beginReadObject("o"));
    a.endReadArray();
    a.endReadArrayItem();
    EXPECT_EQ(a.readInt32("k", 0), 2);  // still inside "o"
    a.endReadObject();
    EXPECT_EQ(a.readInt32("k", 0), 1);
}

TEST(Archive, WritingNavigationAndRepeatedKeys) {
    Object out;
    out.write = [](Archive& a) {
        a.writeInt32("k", 1);
        a.writeInt32("k", 2);  // a second member
        a.beginWriteObject("o");
        a.writeInt32("first", 1);
        a.endWriteObject();
        a.beginWriteArray("list");
        a.beginWriteArrayItem();
        a.writeString("s", static_cast<const char*>(nullptr));
        a.endWriteArrayItem();
        a.endWriteArray();
        a.beginWriteArrayItem();  // the root is no array: written nowhere
        a.writeInt32("lost", 1);
        a.endWriteArrayItem();
        a.beginWriteObject("o");
        a.writeBool("b", true);
        a.endWriteObject();
        return 0;
    };
    const std::string text = Archive::saveToJsonData(out, false);
    EXPECT_EQ(text, R"({"k":1,"k":2,"o":{"first":1},"list":[{"s":""}],"o":{"b":true}})");
    // Reads find the first of each.
    Archive in;
    ASSERT_EQ(in.parse(text), 0);
    EXPECT_EQ(in.readInt32("k", 0), 1);
    ASSERT_TRUE(in.beginReadObject("o"));
    EXPECT_EQ(in.readInt32("first", 0), 1);
    EXPECT_FALSE(in.readBool("b", false));
}

TEST(Archive, LoadResults) {
    orvane::testing::TempDir dir;
    const std::string good = (dir.path() / "good.json").string();
    std::ofstream(good) << R"({"v": 5})";
    const std::string empty = (dir.path() / "empty.json").string();
    std::ofstream(empty) << "";
    Object object;
    int v = 0;
    object.read = [&](Archive& a) {
        v = a.readInt32("v", 0);
        return v == 5 ? 0 : 3;
    };
    struct Case {
        const char* what;
        std::function<int()> load;
        int result;
    };
    const std::string nested = std::string(300, '[') + std::string(300, ']');
    const std::string abyss = "{\"a\":" + std::string(1000000, '[') + std::string(1000000, ']') + "}";
    const Case cases[] = {
        {"file", [&] { return Archive::loadFromJsonFile(&object, good.c_str()); }, 0},
        {"missing file", [&] { return Archive::loadFromJsonFile(&object, (good + "x").c_str()); }, 8},
        {"empty file", [&] { return Archive::loadFromJsonFile(&object, empty.c_str()); }, 8},
        {"null object, missing file", [&] { return Archive::loadFromJsonFile(nullptr, (good + "x").c_str()); }, 8},
        {"null object, file", [&] { return Archive::loadFromJsonFile(nullptr, good.c_str()); }, 1},
        {"null path", [&] { return Archive::loadFromJsonFile(&object, nullptr); }, 8},
        {"text", [&] { return Archive::loadFromJsonData(&object, R"({"v": 5})"); }, 0},
        {"readObject's own result", [&] { return Archive::loadFromJsonData(&object, R"({"v": 4})"); }, 3},
        {"null text", [&] { return Archive::loadFromJsonData(&object, nullptr); }, 1},
        {"null object", [&] { return Archive::loadFromJsonData(nullptr, "{}"); }, 1},
        {"two values", [&] { return Archive::loadFromJsonData(&object, "{}{}"); }, 12},
        {"cut text", [&] { return Archive::loadFromJsonData(&object, R"({"v": )"); }, 12},
        {"comment", [&] { return Archive::loadFromJsonData(&object, "{} // c"); }, 12},
        // One value of any kind is a document; an array has no keys to read.
        {"an array", [&] { return Archive::loadFromJsonData(&object, "[1,2]"); }, 3},
        {"a number", [&] { return Archive::loadFromJsonData(&object, "5"); }, 3},
        {"nested too deep", [&] { return Archive::loadFromJsonData(&object, ("{\"a\":" + nested + "}").c_str()); }, 12},
        // Refused, not parsed by recursion until the stack runs out.
        {"nested a million deep", [&] { return Archive::loadFromJsonData(&object, abyss.c_str()); }, 12},
    };
    for (const Case& c : cases) EXPECT_EQ(c.load(), c.result) << c.what;
    // Without an object the file is read but not parsed.
    const std::string bad = (dir.path() / "bad.json").string();
    std::ofstream(bad) << "{";
    {
        Logged log;
        EXPECT_EQ(Archive::loadFromJsonFile(nullptr, bad.c_str()), 1);
        EXPECT_EQ(log.count("parse json failed"), 0u);
        EXPECT_EQ(Archive::loadFromJsonFile(&object, bad.c_str()), 12);
        EXPECT_EQ(log.count("parse json failed"), 1u);
    }
    Archive a;
    EXPECT_EQ(a.loadFromJsonFile(good.c_str()), 0);
    EXPECT_EQ(a.readInt32("v", 0), 5);
    EXPECT_EQ(a.loadFromJsonData(nullptr), 1);
    EXPECT_EQ(a.loadFromJsonData("{\"v\": 6}\n"), 0);
    EXPECT_EQ(a.readInt32("v", 0), 6);
    EXPECT_EQ(a.loadFromJsonData("[{\"v\": 6}]"), 0);
    EXPECT_EQ(a.readInt32("v", 7), 7);
    EXPECT_EQ(a.toString(false), R"([{"v":6}])");
    const std::string deepButFine = std::string(200, '[') + std::string(200, ']');
    EXPECT_EQ(a.loadFromJsonData(("{\"a\":" + deepButFine + "}").c_str()), 0);
}

TEST(Archive, SaveResults) {
    orvane::testing::TempDir dir;
    const std::string path = (dir.path() / "out.json").string();
    Object small;  // {"a":1}: 7 bytes
    small.write = [](Archive& a) {
        a.writeInt32("a", 1);
        return 0;
    };
    Object refusing;
    refusing.write = [](Archive&) { return 9; };
    Object notANumber;
    notANumber.write = [](Archive& a) {
        a.writeFloat("x", std::numeric_limits<float>::quiet_NaN());
        return 0;
    };
    char buffer[16];
    struct Case {
        const char* what;
        Archive::Serializable* object;
        int length;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {"fits with its terminator", &small, 8, 0, R"({"a":1})"},
        {"exactly the text, no room for the terminator", &small, 7, 1, ""},
        {"too small", &small, 5, 1, ""},
        {"no buffer length", &small, 0, 1, "*"},
        {"writeObject's result", &refusing, 16, 9, "*"},
        {"a NaN", &notANumber, 16, 1, ""},
        {"null object", nullptr, 16, 1, "*"},
    };
    for (const Case& c : cases) {
        memset(buffer, '*', sizeof buffer);
        buffer[sizeof buffer - 1] = '\0';
        EXPECT_EQ(Archive::saveToJsonData(c.object, buffer, c.length, false), c.result) << c.what;
        EXPECT_EQ(std::string(buffer).substr(0, strlen(c.text)), c.text) << c.what;
        if (c.text[0] == '\0') {
            EXPECT_EQ(buffer[0], '\0') << c.what;
        }
    }
    EXPECT_EQ(Archive::saveToJsonData(nullptr, nullptr, 4, false), 1);

    EXPECT_EQ(Archive::saveToJsonFile(&small, path.c_str(), false), 0);
    EXPECT_EQ(fileText(path), R"({"a":1})");
    EXPECT_EQ(Archive::saveToJsonFile(&notANumber, path.c_str(), false), 1);
    EXPECT_EQ(Archive::saveToJsonFile(&refusing, path.c_str(), false), 9);
    EXPECT_EQ(fileText(path), R"({"a":1})");  // a failed save leaves the file as it was
    EXPECT_EQ(Archive::saveToJsonFile(&small, path.c_str(), true), 0);
    EXPECT_EQ(fileText(path), "{\n    \"a\": 1\n}");
    EXPECT_EQ(Archive::saveToJsonFile(&small, (dir.path() / "no/such/dir.json").c_str(), false), 8);
    // A file that opens but takes no byte (a full disk): the text is not
    // stored, and the save says so.
    EXPECT_EQ(Archive::saveToJsonFile(&small, "/dev/full", false), 1);
    EXPECT_EQ(Archive::saveToJsonFile(nullptr, path.c_str(), false), 1);
    EXPECT_EQ(Archive::saveToJsonFile(&small, nullptr, false), 1);
    EXPECT_EQ(Archive::saveToJsonData(notANumber, false), "");
}
