#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "media/transport/common/protocol/Marshallable.h"

using namespace mediaSox;

namespace {

// A record with every primitive and a nested container, as message Parts use.
struct Rec : public Marshallable {
    uint8_t a = 0;
    int16_t b = 0;
    uint32_t c = 0;
    int64_t d = 0;
    bool e = false;
    std::string s;
    std::map<uint32_t, std::vector<std::map<uint32_t, uint32_t>>> nested;
    std::set<std::string> names;

    void marshal(Pack& p) const override {
        p << a << b << c << d << e << s;
        marshal_container(p, nested);
        p << names;
    }
    void unmarshal(const Unpack& up) override {
        up >> a >> b >> c >> d >> e >> s;
        unmarshal_container(up, std::inserter(nested, nested.end()));
        up >> names;
    }
    bool operator==(const Rec& o) const {
        return a == o.a && b == o.b && c == o.c && d == o.d && e == o.e && s == o.s && nested == o.nested &&
               names == o.names;
    }
};

struct Msg : public Marshallable {
    uint16_t id = 0;
    std::vector<Rec> recs;
    std::map<std::string, Rec> byName;
    std::string payload32;
    void marshal(Pack& p) const override {
        p << id << recs << byName;
        p.push_varstr32(payload32.data(), payload32.size());
    }
    void unmarshal(const Unpack& up) override {
        up >> id >> recs >> byName;
        payload32 = up.pop_varstr32();
    }
};

Rec sampleRec(uint32_t seed) {
    Rec r;
    r.a = static_cast<uint8_t>(seed);
    r.b = -static_cast<int16_t>(seed);
    r.c = 0xDEADBEEF ^ seed;
    r.d = -1234567890123LL * seed;
    r.e = seed % 2;
    r.s = std::string(seed % 7, 'q');
    r.nested[seed] = {{{1, 2}, {3, 4}}, {}};
    r.names = {"x", "y" + std::to_string(seed)};
    return r;
}

Msg sampleMsg() {
    Msg m;
    m.id = 0xBEEF;
    m.recs = {sampleRec(1), sampleRec(2), sampleRec(3)};
    m.byName = {{"one", sampleRec(4)}, {"two", sampleRec(5)}};
    m.payload32 = std::string(300, '\x7f');
    return m;
}

std::string bytesOf(const Marshallable& m) {
    Buffer b;
    Pack p(b);
    m.marshal(p);
    EXPECT_FALSE(p.hasError());
    return std::string(p.data(), p.size());
}

}  // namespace

TEST(MarshalTest, PrimitivesAreLittleEndianWithoutPadding) {
    Buffer b;
    Pack p(b);
    p << uint8_t(0x11) << uint16_t(0x2233) << uint32_t(0x44556677) << uint64_t(0x8899AABBCCDDEEFFull) << true
      << int32_t(-2) << std::string("ab") << std::make_pair(uint16_t(1), uint8_t(2));
    const std::string expect(
        "\x11"
        "\x33\x22"
        "\x77\x66\x55\x44"
        "\xFF\xEE\xDD\xCC\xBB\xAA\x99\x88"
        "\x01"
        "\xFE\xFF\xFF\xFF"
        "\x02\x00"
        "ab"
        "\x01\x00\x02",
        27);
    EXPECT_EQ(std::string(p.data(), p.size()), expect);
}

TEST(MarshalTest, ContainersWriteCountThenElementsInIterationOrder) {
    Buffer b;
    Pack p(b);
    std::set<uint32_t> s = {3, 1, 2};
    std::map<uint16_t, std::string> m = {{2, "b"}, {1, "a"}};
    p << s << m;
    const std::string expect(
        "\x03\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00\x03\x00\x00\x00"
        "\x02\x00\x00\x00\x01\x00\x01\x00"
        "a"
        "\x02\x00\x01\x00"
        "b",
        30);
    EXPECT_EQ(std::string(p.data(), p.size()), expect);
}

// Containers of plain integers and of pairs of them, the shapes resend
// requests and acknowledgements carry, next to the shapes that are
// written element by element.
TEST(MarshalTest, IntegerContainersWriteCountThenLittleEndianElements) {
    struct Case {
        const char* name;
        void (*write)(Pack&);
        std::string expect;
    } cases[] = {
        {"map u32->u32",
         [](Pack& p) {
             p << std::map<uint32_t, uint32_t>{{0x0A0B0C0D, 1}, {2, 0xFFFFFFFE}};
         },
         std::string("\x02\x00\x00\x00"
                     "\x02\x00\x00\x00\xFE\xFF\xFF\xFF"
                     "\x0D\x0C\x0B\x0A\x01\x00\x00\x00",
                     20)},
        {"vector u16",
         [](Pack& p) {
             p << std::vector<uint16_t>{0x0102, 0xA0B0};
         },
         std::string("\x02\x00\x00\x00\x02\x01\xB0\xA0", 8)},
        {"set i64",
         [](Pack& p) {
             p << std::set<int64_t>{-1, 0x0102030405060708};
         },
         std::string("\x02\x00\x00\x00"
                     "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
                     "\x08\x07\x06\x05\x04\x03\x02\x01",
                     20)},
        {"map u32->u8",
         [](Pack& p) {
             p << std::map<uint32_t, uint8_t>{{5, 9}};
         },
         std::string("\x01\x00\x00\x00\x05\x00\x00\x00\x09", 9)},
        {"empty vector u32", [](Pack& p) { p << std::vector<uint32_t>{}; }, std::string("\x00\x00\x00\x00", 4)},
        {"vector bool",
         [](Pack& p) {
             p << std::vector<bool>{true, false};
         },
         std::string("\x02\x00\x00\x00\x01\x00", 6)},
        {"after other fields", [](Pack& p) { p << uint8_t(7) << std::vector<uint32_t>{3} << uint16_t(0x0102); },
         std::string("\x07\x01\x00\x00\x00\x03\x00\x00\x00\x02\x01", 11)},
    };
    for (const Case& c : cases) {
        Buffer b;
        Pack p(b);
        c.write(p);
        EXPECT_FALSE(p.hasError()) << c.name;
        EXPECT_EQ(std::string(p.data(), p.size()), c.expect) << c.name;
    }
}

// At the buffer's limit an integer container is written as far as it fits,
// field by field, as any other: the count, the key that fits, then the
// error.
TEST(MarshalTest, IntegerContainerAtTheLimitWritesWhatFits) {
    Buffer b;
    Pack p(b);
    const size_t limit = Buffer::kMaxBlocks * Buffer::kBlockSize;
    ASSERT_TRUE(b.appendZeros(limit - 10));
    p << std::map<uint32_t, uint32_t>{{1, 2}, {3, 4}};
    EXPECT_TRUE(p.hasError());
    ASSERT_EQ(p.size(), limit - 2);
    EXPECT_EQ(std::string(p.data() + limit - 10, 8), std::string("\x02\x00\x00\x00\x01\x00\x00\x00", 8));
}

TEST(MarshalTest, MessageRoundTrip) {
    Msg in = sampleMsg();
    std::string wire = bytesOf(in);
    Unpack up(wire.data(), wire.size());
    Msg out;
    out.unmarshal(up);
    EXPECT_FALSE(up.hasError());
    EXPECT_TRUE(up.empty());
    EXPECT_EQ(out.id, in.id);
    ASSERT_EQ(out.recs.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(out.recs[i] == in.recs[i]) << i;
    ASSERT_EQ(out.byName.size(), 2u);
    EXPECT_TRUE(out.byName["two"] == in.byName["two"]);
    EXPECT_EQ(out.payload32, in.payload32);
}

// Every prefix of a valid message must leave the flag set, never read past
// the end (ASan checks this on a heap copy of exactly that length), and
// never report the whole message.
TEST(MarshalTest, EveryTruncationSetsStickyErrorWithinBounds) {
    std::string wire = bytesOf(sampleMsg());
    for (size_t len = 0; len < wire.size(); ++len) {
        std::vector<char> copy(wire.begin(), wire.begin() + static_cast<long>(len));
        Unpack up(copy.data(), copy.size());
        Msg out;
        out.unmarshal(up);
        EXPECT_TRUE(up.hasError()) << "length " << len;
        EXPECT_LE(up.size(), len);
    }
}

TEST(MarshalTest, StringLengthLimits) {
    struct Case {
        size_t len;
        bool error;
        size_t wireSize;
    } cases[] = {{0, false, 2}, {65535, false, 2 + 65535}, {65536, true, 2}};
    for (const auto& c : cases) {
        Buffer b;
        Pack p(b);
        std::string s(c.len, 'z');
        p << s;
        EXPECT_EQ(p.hasError(), c.error) << c.len;
        ASSERT_EQ(p.size(), c.wireSize) << c.len;
        if (c.error) {
            EXPECT_EQ(std::string(p.data(), 2), std::string("\0\0", 2));
        }
    }
}

TEST(MarshalTest, WritesAfterErrorStillTakePlace) {
    Buffer b;
    Pack p(b);
    p << std::string(70000, 'a') << uint8_t(9);
    EXPECT_TRUE(p.hasError());
    EXPECT_EQ(p.size(), 3u);
    EXPECT_EQ(p.data()[2], 9);
}

TEST(MarshalTest, ShortFixedReadKeepsBytesForNextRead) {
    const char bytes[] = {0x01, 0x02, 0x03};
    Unpack up(bytes, 3);
    uint32_t v = 77;
    up >> v;
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(up.hasError());
    EXPECT_EQ(up.size(), 3u);
    uint16_t w = 0;
    up >> w;
    EXPECT_EQ(w, 0x0201);
    EXPECT_TRUE(up.hasError());  // sticky
    EXPECT_EQ(up.size(), 1u);
}

TEST(MarshalTest, StringCountBeyondDataTakesWhatIsLeft) {
    const char bytes[] = {10, 0, 'a', 'b', 'c', 'd'};
    Unpack up(bytes, sizeof(bytes));
    EXPECT_EQ(up.pop_varstr(), "abcd");
    EXPECT_TRUE(up.hasError());
    EXPECT_TRUE(up.empty());

    const char one[] = {5};
    Unpack up2(one, 1);
    EXPECT_EQ(up2.pop_varstr(), "");
    EXPECT_TRUE(up2.hasError());
    EXPECT_EQ(up2.size(), 1u);
}

TEST(MarshalTest, VarstrPtrPointsIntoPacket) {
    const char bytes[] = {3, 0, 'x', 'y', 'z', 9};
    Unpack up(bytes, sizeof(bytes));
    Varstr v = up.pop_varstr_ptr();
    EXPECT_EQ(v.data(), bytes + 2);
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(up.pop_uint8(), 9);
    EXPECT_FALSE(up.hasError());
}

TEST(MarshalTest, ShortContainerKeepsWholeElementsOnly) {
    Buffer b;
    Pack p(b);
    p << uint32_t(5) << uint32_t(10) << uint32_t(20) << uint16_t(30);  // 2.5 elements
    Unpack up(p.data(), p.size());
    std::vector<uint32_t> v;
    up >> v;
    EXPECT_EQ(v, (std::vector<uint32_t>{10, 20}));
    EXPECT_TRUE(up.hasError());
}

TEST(MarshalTest, ContainerAfterErrorConsumesCountAndOneElementInsertsNothing) {
    Buffer b;
    Pack p(b);
    p << uint32_t(2) << uint32_t(10) << uint32_t(20);
    Unpack up(p.data(), p.size());
    up.setError();
    std::vector<uint32_t> v;
    up >> v;
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(up.size(), 4u);
}

TEST(MarshalTest, ContainerWithTooFewBytesForCountIsLeftAsItWas) {
    const char bytes[] = {1, 0, 0};
    Unpack up(bytes, 3);
    std::vector<uint8_t> v = {7};
    up >> v;
    EXPECT_EQ(v, std::vector<uint8_t>{7});
    EXPECT_TRUE(up.hasError());
    EXPECT_EQ(up.size(), 3u);
}

TEST(MarshalTest, MapKeepsFirstOfDuplicateKeys) {
    Buffer b;
    Pack p(b);
    p << uint32_t(2) << uint32_t(1) << uint32_t(100) << uint32_t(1) << uint32_t(200);
    Unpack up(p.data(), p.size());
    std::map<uint32_t, uint32_t> m;
    up >> m;
    EXPECT_FALSE(up.hasError());
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[1], 100u);
}

TEST(MarshalTest, AnyNonZeroByteIsTrue) {
    const char bytes[] = {7, 0};
    Unpack up(bytes, 2);
    bool a = false, b = true;
    up >> a >> b;
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);
}

TEST(MarshalTest, ReplaceUint32Positions) {
    struct Case {
        size_t pos;
        std::string expect;
    } cases[] = {
        {0, std::string("\x04\x03\x02\x01\xAA\xBB", 6)},                   // wholly inside: in place
        {4, std::string("\x00\x00\x00\x00\x04\x03\x02\x01", 8)},           // would pass end: cut and append
        {9, std::string("\x00\x00\x00\x00\xAA\xBB\x04\x03\x02\x01", 10)},  // beyond end: append
    };
    for (const auto& c : cases) {
        Buffer b;
        Pack p(b);
        p << uint32_t(0) << uint8_t(0xAA) << uint8_t(0xBB);
        p.replace_uint32(c.pos, 0x01020304);
        EXPECT_EQ(std::string(p.data(), p.size()), c.expect) << c.pos;
    }
}

TEST(MarshalTest, BufferGrowsByWholeBlocksAndCountsThem) {
    size_t before = Buffer::s_current_total_blocks.load();
    {
        Buffer b;
        Pack p(b);
        for (int i = 0; i < 4096; ++i) p << uint8_t(1);
        EXPECT_EQ(b.blocks(), 1u);
        p << uint8_t(2);
        EXPECT_EQ(b.blocks(), 2u);
        std::string big(10000, 'x');
        p.push(big.data(), big.size());
        EXPECT_EQ(b.blocks(), 4u);  // ceil(14097 / 4096)
        EXPECT_EQ(Buffer::s_current_total_blocks.load(), before + 4);
        EXPECT_GE(Buffer::s_peak_total_blocks.load(), before + 4);
    }
    EXPECT_EQ(Buffer::s_current_total_blocks.load(), before);
}

TEST(MarshalTest, BufferLimitSetsErrorAndKeepsContent) {
    Buffer b;
    Pack p(b);
    p << uint32_t(42);
    std::vector<char> tooBig(Buffer::kMaxBlocks * Buffer::kBlockSize, 0);
    p.push(tooBig.data(), tooBig.size());
    EXPECT_TRUE(p.hasError());
    EXPECT_EQ(p.size(), 4u);
}

TEST(MarshalTest, BaseTraceText) {
    Voidmable v;
    std::ostringstream os;
    v.trace(os);
    EXPECT_EQ(os.str(), "trace Marshallable [ not immplement ]");
}
