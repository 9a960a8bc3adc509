#include "media/audio/audio_engine/PreProc/libAecMobile/aec_fft.h"

#include <algorithm>
#include <cstddef>
#include <mutex>

#include "media/audio/audio_engine/webrtc/modules/audio_processing/WebRtcCoreApi.h"

namespace {

// The split-radix real DFT is the one webrtc-audio-processing carries
// (WebRtc_rdft). Its tables for one size: the twiddle table (n/4 entries)
// and the cosine table (n/4 entries) in w, their sizes in ip[0] and ip[1].
// They are built once; afterwards every call only reads them.
struct Tables {
    size_t ip0 = 0, ip1 = 0;
    float w[512] = {};
    std::once_flag once;
};

Tables gTables[4];

// ip[2...] is the bit reversal's work area, written by every call: each
// call has its own (2 + sqrt(n/2) entries at most; 25 for 1024 points).
constexpr int kIpEntries = 2 + 32;

int sizeIndex(int n) {
    switch (n) {
        case 128:
            return 0;
        case 256:
            return 1;
        case 512:
            return 2;
        case 1024:
            return 3;
        default:
            return -1;
    }
}

Tables* tablesFor(int n) {
    const int idx = sizeIndex(n);
    if (idx < 0) return nullptr;
    Tables& t = gTables[idx];
    std::call_once(t.once, [&] {
        // A call with ip[0] = 0 builds the tables for n before it transforms.
        size_t ip[kIpEntries] = {};
        float scratch[1024] = {};
        WebRtc_rdft(static_cast<size_t>(n), 1, scratch, ip, t.w);
        t.ip0 = ip[0];
        t.ip1 = ip[1];
    });
    return &t;
}

void rdft(Tables& t, int n, int isgn, float* a) {
    size_t ip[kIpEntries] = {t.ip0, t.ip1};
    WebRtc_rdft(static_cast<size_t>(n), isgn, a, ip, t.w);
}

}  // namespace

int aec_fft_init(int16_t n) { return tablesFor(n) ? 0 : -1; }

void aec_rdft(int n, int isgn, float* a) {
    Tables* t = tablesFor(n);
    if (t) rdft(*t, n, isgn, a);
}

void AecMobile_aec_rdft_init() { tablesFor(128); }
void AecMobile_aec_rdft_forward_128(float* a) { aec_rdft(128, 1, a); }
void AecMobile_aec_rdft_inverse_128(float* a) { aec_rdft(128, -1, a); }

bool aec_rdft_forward_scaled(int n, float scale, const float* in, float* out) {
    Tables* t = tablesFor(n);
    if (!t) return false;
    for (int i = 0; i < n; ++i) out[i] = in[i] * scale;
    rdft(*t, n, 1, out);
    return true;
}

int aec_fft(const float* in, float* out, int n) {
    Tables* t = tablesFor(n);
    if (!t) return -1;
    const float size = static_cast<float>(n);
    for (int i = 0; i < n; ++i) out[i] = in[i] / size;
    rdft(*t, n, 1, out);
    return 0;
}

int aec_ifft(const float* in, float* out, int n) {
    Tables* t = tablesFor(n);
    if (!t) return -1;
    for (int i = 0; i < n; ++i) out[i] = 2.0f * in[i];
    rdft(*t, n, -1, out);
    return 0;
}
