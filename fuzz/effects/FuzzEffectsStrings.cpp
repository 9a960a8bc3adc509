// Base64 and UTF conversions of the effects engine's text helpers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "effects/foundation/StringUtils.h"

using namespace SaffraFilter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> out(size + 4);
    unsigned long outLen = out.size();
    if (Base64Decode(data, size, out.data(), &outLen) == 0) {
        std::vector<unsigned char> text((outLen + 2) / 3 * 4 + 1);
        unsigned long textLen = text.size();
        if (Base64Encode(out.data(), outLen, text.data(), &textLen) != 0) abort();
        std::vector<unsigned char> back(outLen + 1);
        unsigned long backLen = back.size();
        if (Base64Decode(text.data(), textLen, back.data(), &backLen) != 0 || backLen != outLen ||
            memcmp(back.data(), out.data(), outLen) != 0)
            abort();
    }
    const std::string s(reinterpret_cast<const char*>(data), size);
    std::u32string u32;
    if (UTF8ToUTF32(s, u32)) {
        std::string again;
        if (!UTF32ToUTF8(u32, again) || again != s) abort();
    }
    std::vector<UTF16> u16(size * 2 + 2);
    const UTF8* src = data;
    UTF16* dst = u16.data();
    ConvertUTF8toUTF16(&src, data + size, &dst, u16.data() + u16.size(), lenientConversion);
    const UTF16* s16 = u16.data();
    std::vector<UTF8> u8(size * 3 + 4);
    UTF8* d8 = u8.data();
    ConvertUTF16toUTF8(&s16, dst, &d8, u8.data() + u8.size(), lenientConversion);
    const std::string z = s.substr(0, s.find('\0'));
    IsValidUTF8(z.c_str());
    getUTF8StringLength(reinterpret_cast<const UTF8*>(z.c_str()));
    return 0;
}
