#include "media/audio/audio_engine/PreProc/libAecMobile/aec_fft.h"

#include <cmath>
#include <complex>
#include <mutex>

namespace {

using cf = std::complex<float>;

// The product as the complex type's operator gives it for finite values,
// without its test for infinite and not-a-number results: that test and its
// library call kept every butterfly from being compiled straight through.
inline cf mul(cf a, cf b) {
  return cf(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
}

// Tables of one size n: the twiddles of the n/2-point complex transform, the
// bit-reversed order of its indices and the twiddles that split its result
// into the real spectrum.
struct Tables {
  int n = 0;
  cf half[512];    // e^{-i 2 pi k / (n/2)}, k < n/4
  cf halfConj[512];  // their conjugates, for the inverse direction
  cf split[513];   // e^{-i 2 pi k / n}, k <= n/2
  int16_t rev[512];
  std::once_flag once;
};

Tables gTables[4];

int sizeIndex(int n) {
  switch (n) {
    case 128: return 0;
    case 256: return 1;
    case 512: return 2;
    case 1024: return 3;
    default: return -1;
  }
}

void build(Tables& t, int n) {
  t.n = n;
  const int m = n / 2;
  for (int k = 0; k < m / 2; ++k) {
    t.half[k] = std::polar(1.0f, static_cast<float>(-2 * M_PI * k / m));
    t.halfConj[k] = std::conj(t.half[k]);
  }
  for (int k = 0; k <= m; ++k) t.split[k] = std::polar(1.0f, static_cast<float>(-2 * M_PI * k / n));
  int bits = 0;
  while ((1 << bits) < m) ++bits;
  for (int i = 0; i < m; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1 << (bits - 1 - b);
    t.rev[i] = static_cast<int16_t>(r);
  }
}

const Tables* tablesFor(int n) {
  const int idx = sizeIndex(n);
  if (idx < 0) return nullptr;
  Tables& t = gTables[idx];
  std::call_once(t.once, [&] { build(t, n); });
  return &t;
}

// Reorders the n/2 complex values into bit-reversed index order.
void bitrv2(const Tables& t, cf* z) {
  const int m = t.n / 2;
  for (int i = 0; i < m; ++i)
    if (i < t.rev[i]) std::swap(z[i], z[t.rev[i]]);
}

// The first stage of butterflies: pairs of neighbours, no twiddle.
void cft1st(const Tables& t, cf* z) {
  const int m = t.n / 2;
  for (int i = 0; i < m; i += 2) {
    const cf a = z[i], b = z[i + 1];
    z[i] = a + b;
    z[i + 1] = a - b;
  }
}

// One later stage of butterflies over groups of len values.
void cftmdl(const Tables& t, const cf* twiddle, cf* z, int len) {
  const int m = t.n / 2;
  const int step = m / len;
  for (int i = 0; i < m; i += len)
    for (int k = 0; k < len / 2; ++k) {
      const cf w = twiddle[k * step];
      const cf a = z[i + k], b = mul(z[i + k + len / 2], w);
      z[i + k] = a + b;
      z[i + k + len / 2] = a - b;
    }
}

// In-place radix-2 complex transform of n/2 points, unscaled; the inverse
// direction uses the conjugate twiddles.
void cftfsub(const Tables& t, cf* z, bool inverse) {
  const cf* twiddle = inverse ? t.halfConj : t.half;
  bitrv2(t, z);
  cft1st(t, z);
  for (int len = 4; len <= t.n / 2; len <<= 1) cftmdl(t, twiddle, z, len);
}

// Forward: the complex transform of the sample pairs, then the split into
// the real spectrum.
void rftfsub(const Tables& t, float* a) {
  const int n = t.n, m = n / 2;
  cf* z = reinterpret_cast<cf*>(a);  // pairs of samples as complex values
  cftfsub(t, z, false);
  // Split into the real spectrum X[k] (standard sign), then store the
  // cosine sum and the sine sum (the negated imaginary part).
  const cf z0 = z[0];
  for (int k = 1; k <= m / 2; ++k) {
    const cf zk = z[k], zc = std::conj(z[m - k]);
    const cf e = 0.5f * (zk + zc), o = mul(cf(0, -0.5f), zk - zc);
    const cf xk = e + mul(t.split[k], o);
    // The mirrored bin m - k from the same pair.
    const cf zk2 = z[m - k], zc2 = std::conj(z[k]);
    const cf e2 = 0.5f * (zk2 + zc2), o2 = mul(cf(0, -0.5f), zk2 - zc2);
    const cf xk2 = e2 + mul(t.split[m - k], o2);
    z[k] = cf(xk.real(), -xk.imag());
    z[m - k] = cf(xk2.real(), -xk2.imag());
  }
  a[0] = z0.real() + z0.imag();
  a[1] = z0.real() - z0.imag();
}

// Inverse: the merge of the real spectrum into the transform of the sample
// pairs, then the inverse complex transform.
void rftbsub(const Tables& t, float* a) {
  const int n = t.n, m = n / 2;
  cf* z = reinterpret_cast<cf*>(a);
  const float dc = a[0], ny = a[1];
  // Back to the standard sign, then merge bins k and m - k into the
  // transform of the even and odd samples.
  for (int k = 1; k <= m / 2; ++k) {
    const cf xk(z[k].real(), -z[k].imag()), xm(z[m - k].real(), -z[m - k].imag());
    const cf e = 0.5f * (xk + std::conj(xm)), o = mul(0.5f * (xk - std::conj(xm)), std::conj(t.split[k]));
    const cf e2 = 0.5f * (xm + std::conj(xk)), o2 = mul(0.5f * (xm - std::conj(xk)), std::conj(t.split[m - k]));
    z[k] = e + mul(cf(0, 1), o);
    z[m - k] = e2 + mul(cf(0, 1), o2);
  }
  z[0] = cf(0.5f * (dc + ny), 0.5f * (dc - ny));
  cftfsub(t, z, true);
  // The unscaled inverse of m points gives m times the samples: Ooura's
  // inverse gives n/2 = m times them, so nothing is left to scale.
}

// The generic real transform: one code path serves every size.
void rdft(const Tables& t, int isgn, float* a) {
  if (isgn >= 0) rftfsub(t, a);
  else rftbsub(t, a);
}

}  // namespace

void aec_rdft(int n, int isgn, float* a) {
  const Tables* t = tablesFor(n);
  if (t) rdft(*t, isgn, a);
}

void AecMobile_aec_rdft_init() { tablesFor(128); }
void AecMobile_aec_rdft_forward_128(float* a) { aec_rdft(128, 1, a); }
void AecMobile_aec_rdft_inverse_128(float* a) { aec_rdft(128, -1, a); }

int aec_fft_init(int16_t n) { return tablesFor(n) ? 0 : -1; }

int aec_fft(const float* in, float* out, int n) {
  if (!tablesFor(n)) return -1;
  const float scale = 1.0f / static_cast<float>(n);
  for (int i = 0; i < n; ++i) out[i] = in[i] * scale;
  aec_rdft(n, 1, out);
  return 0;
}

int aec_ifft(const float* in, float* out, int n) {
  if (!tablesFor(n)) return -1;
  for (int i = 0; i < n; ++i) out[i] = 2.0f * in[i];
  aec_rdft(n, -1, out);
  return 0;
}
