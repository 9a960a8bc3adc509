#pragma once
// The effect-file cipher: XXTEA (corrected block TEA) over the content padded
// to whole 32-bit words plus one word holding the content length, and the
// helpers that encipher or decipher standalone effect files with the
// effect-file key.

#include <string>

#include "effects/foundation/Data.h"

namespace SaffraFilter {

// Returns a malloc'ed buffer (4·(⌈len/4⌉+1) bytes and a trailing NUL that
// outLen does not count), or null for empty input.
void* XXTEAEncrypt(const void* data, unsigned long len, const void* key, unsigned long* outLen);
// Returns a malloc'ed buffer of the plain bytes and a trailing NUL, or null
// when the input is empty or its length word is not valid.
void* XXTEADecrypt(const void* data, unsigned long len, const void* key, unsigned long* outLen);

// The effect-file key: a text of which the bytes up to the first NUL, at
// most 16, count. Its default is a build setting; the program (or a test)
// may install another before any package is read.
void SetEffectFileKey(const std::string& key);
std::string EffectFileKey();

bool EncryptSFFile(const char* data, uint32_t len, Data& out);
bool DecryptSFFile(const char* data, uint32_t len, Data& out);
bool EncryptSFFile(const std::string& inPath, const std::string& outPath);
bool DecryptSFFile(const std::string& inPath, const std::string& outPath);

}  // namespace SaffraFilter
