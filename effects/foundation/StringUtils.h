#pragma once
// Text helpers of the effects engine: splitting, trimming, case, replacing,
// version comparison, UTF-8/16/32 conversion and validation, Base64.
// None of them logs or keeps state.

#include <cstdint>
#include <string>
#include <vector>

namespace SaffraFilter {

void StrCpyA(char* dst, int dstSize, const char* src);
unsigned long StrLenA(const char* s);
void SplitString(const std::string& text, char separator, std::vector<std::string>& out);
std::vector<std::string> SplitString(const std::string& text, char separator);
std::string& Trim(std::string& s);
std::string& ToUpper(std::string& s);
std::string& ToLower(std::string& s);
uint32_t ReplaceString(std::string& text, const std::string& from, const std::string& to);
uint32_t RemoveString(std::string& text, const std::string& sub);
bool IsVersionGreaterThan(const std::string& a, const std::string& b);

// Unicode conversions with resumable source and target pointers.
using UTF32 = uint32_t;
using UTF16 = uint16_t;
using UTF8 = uint8_t;

enum ConversionResult { conversionOK = 0, sourceExhausted = 1, targetExhausted = 2, sourceIllegal = 3 };
enum ConversionFlags { strictConversion = 0, lenientConversion = 1 };

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                                     UTF32* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags);

int getNumBytesForUTF8(UTF8 firstByte);
bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd);
bool isLegalUTF8String(const UTF8** source, const UTF8* sourceEnd);
int getUTF8StringLength(const UTF8* s);
bool UTF8ToUTF32(const std::string& utf8, std::u32string& out);
bool UTF32ToUTF8(const std::u32string& utf32, std::string& out);
bool IsValidUTF8(const char* s);

// Base64 with '=' padding. Result 0 success, 1 output too small, 2 (decode)
// malformed text.
int Base64Encode(const unsigned char* data, unsigned long len, unsigned char* out, unsigned long* outLen);
int Base64Decode(const unsigned char* text, unsigned long len, unsigned char* out, unsigned long* outLen);

}  // namespace SaffraFilter
