#include "login/sdk/CreditHelper.h"
#include "login/sdk/OpenSSLHelper.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Known answer made outside this code (Python's hashlib and the openssl
// command line): uid 100001, application "10086", target "signap", device
// "dev-1", nonce "ABCD...ZABCDEF", time 1700000000, request key
// "Orv4neL0ginReqK1"; the credential body is "credential-body-plaintext" and
// its header has version 0x12, type 7, group id 0x89AB, ram id 0x15 and the
// cache flag.
const std::string kCredit = "00c0ba9a782a00122000dc79ac96de4f34ba238471e7f766720c7f23713ef273d3f452e0e674ccd5c59a";
const std::string kOtp =
    "7500000001560100f1536520004964e87c1f86c8c291d4bc5d9e8bab11ffa135a82b723079fdf4feb7edc3a05b4a0000c0ba9a784a0012"
    "4000b56fa8863b8b204d0f56ad977a7f3639e9c172edd495ba0d160cdd54808baa208a22bb6df590e6db4daecb0ce436dcf32475634b"
    "009e4009db13c3e8c0fdedcf";
const std::string kNonce = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF";
constexpr uint64_t kUid = 100001;

TEST(CreditHelperTest, PackingPrimitivesAreLittleEndianAndPopsFailCleanly) {
    std::string buf;
    CreditHelper::PushChar(buf, 0x7f);
    CreditHelper::PushUint32(buf, 0x01020304);
    CreditHelper::PushUint64(buf, 0x1122334455667788ULL);
    CreditHelper::PushString(buf, "hi");
    EXPECT_EQ(OpenSSLHelper::Bin2Hex(buf),
              "7f04030201"
              "8877665544332211"
              "02006869");
    uint8_t c = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    std::string s;
    EXPECT_EQ(CreditHelper::PopChar(buf, c), 0);
    EXPECT_EQ(CreditHelper::PopUint32(buf, u32), 0);
    EXPECT_EQ(CreditHelper::PopUint64(buf, u64), 0);
    EXPECT_EQ(CreditHelper::PopString(buf, s), 0);
    EXPECT_EQ(c, 0x7f);
    EXPECT_EQ(u32, 0x01020304u);
    EXPECT_EQ(u64, 0x1122334455667788ULL);
    EXPECT_EQ(s, "hi");
    EXPECT_TRUE(buf.empty());

    struct Case {
        std::string buf;
        int want;
        int kind;  // 0 char, 1 u32, 2 u64, 3 string
    } cases[] = {{"", -1, 0},
                 {"abc", -1, 1},
                 {"abcdefg", -1, 2},
                 {"a", -1, 3},
                 {std::string("\x05\x00"
                              "abc",
                              5),
                  -2, 3}};
    for (auto& cs : cases) {
        std::string before = cs.buf;
        int got = cs.kind == 0   ? CreditHelper::PopChar(cs.buf, c)
                  : cs.kind == 1 ? CreditHelper::PopUint32(cs.buf, u32)
                  : cs.kind == 2 ? CreditHelper::PopUint64(cs.buf, u64)
                                 : CreditHelper::PopString(cs.buf, s);
        EXPECT_EQ(got, cs.want) << cs.kind;
        EXPECT_EQ(cs.buf, before) << "a failed pop changed the string";
    }
}

TEST(CreditHelperTest, HeaderFieldsSitWhereTheRecordPutsThem) {
    uint64_t h = 0;
    CreditHelper::SetCredHeaderVer(h, 0x12);
    CreditHelper::SetCredHeaderLen(h, 0x002a);
    CreditHelper::SetCredHeaderType(h, 7);
    CreditHelper::SetCredHeaderGroupId(h, 0x89AB);
    CreditHelper::SetCredHeaderRamId(h, 0x15);
    CreditHelper::SetCredHeaderCache(h, 1);
    EXPECT_EQ(h, 0x12002a789abac000ULL);
    EXPECT_EQ(CreditHelper::GetCredHeaderVer(h), 0x12u);
    EXPECT_EQ(CreditHelper::GetCredHeaderLen(h), 0x2au);
    EXPECT_EQ(CreditHelper::GetCredHeaderType(h), 7u);
    EXPECT_EQ(CreditHelper::GetCredHeaderGroupId(h), 0x89ABu);
    EXPECT_EQ(CreditHelper::GetCredHeaderRamId(h), 0x15u);
    EXPECT_EQ(CreditHelper::GetCredHeaderCache(h), 1u);
    // A setter replaces its field only.
    CreditHelper::SetCredHeaderLen(h, 0xffff);
    EXPECT_EQ(h, 0x12ffff789abac000ULL);
    // Positions 24..27 from the top are the type field.
    uint64_t w = 0;
    CreditHelper::SetBits(w, 24, 27, 0xA);
    EXPECT_EQ(CreditHelper::GetCredHeaderType(w), 0xAu);
    EXPECT_EQ(CreditHelper::GetBits(w, 24, 27), 0xAu);
    EXPECT_EQ(w, 0xAULL << 36);
    // Byte forms read the record's first 8 bytes; short records give 0.
    std::string rec = OpenSSLHelper::HexToBin(kCredit);
    EXPECT_EQ(CreditHelper::GetCredHeaderLen(rec), rec.size());
    EXPECT_EQ(CreditHelper::GetCredHeaderVer(rec), 0x12u);
    EXPECT_EQ(CreditHelper::GetCredHeaderType(rec), 7u);
    EXPECT_EQ(CreditHelper::GetCredHeaderLen(rec.substr(0, 7)), 0u);
}

TEST(CreditHelperTest, DerivedKeysAreKnownDigests) {
    std::string k2, k3;
    EXPECT_EQ(CreditHelper::GenKey2(kUid, k2), 0);
    EXPECT_EQ(CreditHelper::GenKey3("10086", "signap", kUid, k3), 0);
    EXPECT_EQ(OpenSSLHelper::Bin2Hex(k2), "1e3f93164bbdea045a47f30616a5eeec");
    EXPECT_EQ(OpenSSLHelper::Bin2Hex(k3), "b73ad6c4109dcb567b0fae0206273417");
}

TEST(CreditHelperTest, OneTimePasswordMatchesTheKnownAnswer) {
    if (CreditHelper::RequestKey() != "Orv4neL0ginReqK1") GTEST_SKIP() << "built with another request key";
    std::string out;
    int n = CreditHelper::GetOtp(kCredit, kUid, "10086", "signap", 1700000000, kNonce, "dev-1", out);
    EXPECT_EQ(out, kOtp);
    EXPECT_EQ(n, static_cast<int>(kOtp.size()));
}

TEST(CreditHelperTest, FailuresLeaveTheOutputAndPrintTheirLine) {
    struct Case {
        std::string name, credit;
        uint64_t uid;
        int code;
        std::string printed;
    } cases[] = {
        {"empty credential", "", kUid, -3, "AesDecrypt err"},
        {"two bytes more than the header says", kCredit + "abcd", kUid, -2, "creditLen 42, binCredit.size() 44\n"},
        {"another uid", kCredit, kUid + 1, -3, "AesDecrypt err"},
        {"damaged body", kCredit.substr(0, kCredit.size() - 2) + "00", kUid, -3, "AesDecrypt err"},
        {"body length beyond the record", kCredit.substr(0, 16) + "ff00" + kCredit.substr(20), kUid, -3,
         "AesDecrypt err"},
    };
    for (const auto& c : cases) {
        std::string out = "untouched";
        testing::internal::CaptureStdout();
        int got = CreditHelper::GetOtp(c.credit, c.uid, "10086", "signap", 1700000000, kNonce, "dev-1", out);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, c.code) << c.name;
        EXPECT_EQ(out, "untouched") << c.name;
        EXPECT_EQ(printed, c.printed) << c.name;
        testing::internal::CaptureStdout();
        EXPECT_EQ(CreditHelperOC::getOptWithCredit(c.credit, c.uid, "10086", "signap", 1, "dev-1"), "") << c.name;
        testing::internal::GetCapturedStdout();
    }
}

TEST(CreditHelperTest, NewRecordGrowsByNonceAndTimeAndKeepsHeaderBits) {
    const std::string appId = "10086", desc = "10086";
    // (A body that decrypts to nothing counts as not decrypting.)
    for (size_t p : {1u, 10u, 15u, 16u, 26u, 100u}) {
        std::string key2;
        CreditHelper::GenKey2(kUid, key2);
        std::string body = OpenSSLHelper::AesEncrypt(std::string(p, 'q'), key2);
        uint64_t header = 0x12002a789abac000ULL;
        CreditHelper::SetCredHeaderLen(header, static_cast<uint32_t>(body.size() + 10));
        std::string rec;
        CreditHelper::PushUint64(rec, header);
        CreditHelper::PushString(rec, body);
        std::string out;
        int n = CreditHelper::GetOtp(OpenSSLHelper::Bin2Hex(rec), kUid, appId, desc, 5, kNonce, "d", out);
        std::string otp = OpenSSLHelper::HexToBin(out);
        ASSERT_GT(n, 0) << p;
        uint32_t rest = 0, time = 0;
        uint8_t kind = 0, v = 0, one = 0;
        std::string req, cred;
        ASSERT_EQ(CreditHelper::PopUint32(otp, rest), 0);
        EXPECT_EQ(rest, otp.size());
        CreditHelper::PopChar(otp, kind);
        CreditHelper::PopChar(otp, v);
        CreditHelper::PopChar(otp, one);
        CreditHelper::PopUint32(otp, time);
        EXPECT_EQ(kind, 1);
        EXPECT_EQ(v, 'V');
        EXPECT_EQ(one, 1);
        EXPECT_EQ(time, 5u);
        ASSERT_EQ(CreditHelper::PopString(otp, req), 0);
        ASSERT_EQ(CreditHelper::PopString(otp, cred), 0);
        EXPECT_TRUE(otp.empty());
        EXPECT_EQ(cred.size(), 10 + 16 * ((p + 38) / 16 + 1)) << p;
        uint64_t newHeader = 0;
        CreditHelper::PopUint64(cred, newHeader);
        EXPECT_EQ(newHeader & ~(0xffffULL << 40), header & ~(0xffffULL << 40)) << p;
        EXPECT_EQ(CreditHelper::GetCredHeaderLen(newHeader), cred.size() + 8) << p;
        EXPECT_EQ(OpenSSLHelper::AesDecrypt(req, CreditHelper::RequestKey()),
                  CreditHelper::PackReqJson(kUid, appId, desc, "d"));
    }
}

// The largest credential the 16-bit length field can carry (a 65520-byte body)
// grows past that field once the nonce and time are added: a record whose
// length fields had wrapped would be read by the service as another record,
// so no password is made.
TEST(CreditHelperTest, NewRecordTooLongForItsLengthFieldIsRefused) {
    std::string key2;
    CreditHelper::GenKey2(kUid, key2);
    std::string body = OpenSSLHelper::AesEncrypt(std::string(65504, 'q'), key2);
    ASSERT_EQ(body.size(), 65520u);
    uint64_t header = 0x12002a789abac000ULL;
    CreditHelper::SetCredHeaderLen(header, static_cast<uint32_t>(body.size() + 10));
    std::string rec;
    CreditHelper::PushUint64(rec, header);
    CreditHelper::PushString(rec, body);
    ASSERT_EQ(CreditHelper::GetCredHeaderLen(rec), rec.size());
    std::string out = "untouched";
    testing::internal::CaptureStdout();
    int got = CreditHelper::GetOtp(OpenSSLHelper::Bin2Hex(rec), kUid, "10086", "signap", 5, kNonce, "d", out);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AesEncrypt err");
    EXPECT_EQ(got, -4);
    EXPECT_EQ(out, "untouched");
}

TEST(CreditHelperTest, NoncesAreFreshCapitals) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        std::string nonce = CreditHelperOC::ret32bitString();
        ASSERT_EQ(nonce.size(), 32u);
        for (char ch : nonce) ASSERT_TRUE(ch >= 'A' && ch <= 'Z') << nonce;
        seen.insert(nonce);
    }
    EXPECT_EQ(seen.size(), 20u);
    // Two passwords from one credential in the same second differ.
    std::string a = CreditHelperOC::getOptWithCredit(kCredit, kUid, "10086", "signap", 7, "dev-1");
    std::string b = CreditHelperOC::getOptWithCredit(kCredit, kUid, "10086", "signap", 7, "dev-1");
    EXPECT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), b.size());
}

}  // namespace
