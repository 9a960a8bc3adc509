// Enciphered effect entries: any bytes either decipher to a block whose
// length word is valid or to nothing, and enciphering round-trips.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "effects/foundation/XXTEA.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char key[] = "FZ_KEY_0000001";
    unsigned long n = 0;
    void* plain = SaffraFilter::XXTEADecrypt(data, size, key, &n);
    if (plain != nullptr) {
        const unsigned long words = (size + 3) / 4;
        if (n + 7 < words * 4 || n + 4 > words * 4) abort();
        free(plain);
    }
    unsigned long m = 0;
    void* enc = SaffraFilter::XXTEAEncrypt(data, size, key, &m);
    if (size == 0) return enc == nullptr ? 0 : (abort(), 0);
    void* back = SaffraFilter::XXTEADecrypt(enc, m, key, &n);
    if (back == nullptr || n != size || memcmp(back, data, size) != 0) abort();
    free(enc);
    free(back);
    return 0;
}
