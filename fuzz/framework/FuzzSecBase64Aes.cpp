// Base64 text and framed ciphertexts of the device-information record.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/device_identity/SECAESWrapper.h"
#include "framework/device_identity/SECAes256.h"
#include "framework/device_identity/SECBase64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = sec_base64_decode_ex(text);
    // Whatever decodes re-encodes to a prefix-compatible text of the input.
    const std::string again = sec_base64_encode_ex(reinterpret_cast<const unsigned char*>(decoded.data()),
                                                   static_cast<uint32_t>(decoded.size()));
    if (sec_base64_decode_ex(again) != decoded) std::abort();
    (void)SECAESWrapper::decodeJson(text);
    if (size > 0) {
        const size_t keyLen = data[0] % 40;
        const std::vector<uint8_t> key(data, data + std::min(size, keyLen));
        std::vector<uint8_t> plain;
        SECAes256::decrypt(key, data, size, plain);
        std::vector<uint8_t> framed;
        SECAes256::encrypt(key, data, size, framed);
        std::vector<uint8_t> back;
        SECAes256::decrypt(key, framed, back);
        if (back != std::vector<uint8_t>(data, data + size)) std::abort();
    }
    return 0;
}
