#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "media/transport/common/net/Base64.h"
#include "media/transport/common/net/IFile.h"
#include "media/transport/common/net/Utility.h"

TEST(Base64Test, Rfc4648VectorsRoundTrip) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, text] : vectors) {
        EXPECT_EQ(Utility::base64(plain), text);
        EXPECT_EQ(Utility::base64d(text), plain);
        size_t n = 99;
        Base64().decode(text, nullptr, n);
        EXPECT_EQ(n, plain.size());
        EXPECT_EQ(Base64().decode_length(text), plain.size());
    }
}

TEST(Base64Test, LineBreaksEvery76Characters) {
    Base64 b;
    std::string out;
    b.encode(std::string(57, 'a'), out, true);
    EXPECT_EQ(out.size(), 76u);
    EXPECT_EQ(out.find('\n'), std::string::npos);
    b.encode(std::string(58, 'a'), out, true);
    ASSERT_EQ(out.size(), 76u + 1 + 4);
    EXPECT_EQ(out[76], '\n');
    EXPECT_EQ(out.substr(79), "==");
    std::string back;
    b.decode(out, back);
    EXPECT_EQ(back, std::string(58, 'a'));
    b.encode(std::string(57 * 3, 'z'), out, true);
    EXPECT_EQ(out.size(), 76u * 3 + 2);  // never ends with a line break
}

TEST(Base64Test, CrLfBetweenGroupsSkippedAndDecodeLength) {
    EXPECT_EQ(Utility::base64d("Zm9v\r\nYmFy"), "foobar");
    Base64 b;
    EXPECT_EQ(b.decode_length("Zm9"), 0u);
    EXPECT_EQ(b.decode_length("Zg=="), 1u);
    // Invalid characters decode as zero bits, nothing is rejected.
    EXPECT_EQ(Utility::base64d("!!!!"), std::string(3, '\0'));
}

TEST(Base64Test, StreamEncodingMatchesStringEncoding) {
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    std::string data;
    for (int i = 0; i < 200; ++i) data += static_cast<char>(i * 7);
    fwrite(data.data(), 1, data.size(), f);
    rewind(f);
    std::string fromFile, fromString;
    Base64().encode(f, fromFile, true);
    Base64().encode(data, fromString, true);
    fclose(f);
    EXPECT_EQ(fromFile, fromString);
}

namespace {
// A real temporary file behind the file abstraction, handing out at most
// `chunk` bytes a read.
class TempFile : public IFile {
public:
    TempFile(const std::string& data, size_t chunk) : m_file(tmpfile()), m_chunk(chunk) {
        fwrite(data.data(), 1, data.size(), m_file);
        rewind(m_file);
    }
    ~TempFile() override { fclose(m_file); }
    size_t fread(char* buffer, size_t size, size_t count) override {
        return std::fread(buffer, size, count < m_chunk ? count : m_chunk, m_file);
    }

private:
    FILE* m_file;
    size_t m_chunk;
};
}  // namespace

TEST(Base64Test, FileAbstractionEncodesLikeTheString) {
    std::string data;
    for (int i = 0; i < 200; ++i) data += static_cast<char>(i * 11);
    for (bool lineBreak : {true, false}) {
        TempFile file(data, 3);
        std::string fromFile, fromString;
        Base64().encode(&file, fromFile, lineBreak);
        Base64().encode(data, fromString, lineBreak);
        EXPECT_EQ(fromFile, fromString) << lineBreak;
    }
    // A short read is the final group: the rest of the file is not read.
    TempFile shortReads("foobar", 2);
    std::string out = "old";
    Base64().encode(&shortReads, out, false);
    EXPECT_EQ(out, "Zm8=");
    IFile* none = nullptr;
    Base64().encode(none, out, false);
    EXPECT_EQ(out, "");
}
