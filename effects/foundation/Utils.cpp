#include "effects/foundation/Utils.h"

#include <sys/time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "effects/foundation/MD5.h"

namespace SaffraFilter {

namespace {
constexpr double kDblEpsilon = 2.220446049250313e-16;

double& at(double* base, unsigned long step, int row, int col) {
    return reinterpret_cast<double*>(reinterpret_cast<unsigned char*>(base) +
                                     step * static_cast<unsigned long>(row))[col];
}
}  // namespace

int LUS(double* A, unsigned long aStep, int m, double* B, unsigned long bStep, int n) {
    int p = 1;
    for (int i = 0; i < m; ++i) {
        int k = i;
        for (int j = i + 1; j < m; ++j)
            if (std::fabs(at(A, aStep, j, i)) > std::fabs(at(A, aStep, k, i))) k = j;
        if (std::fabs(at(A, aStep, k, i)) < kDblEpsilon) return 0;
        if (k != i) {
            for (int c = i; c < m; ++c) std::swap(at(A, aStep, i, c), at(A, aStep, k, c));
            if (B)
                for (int c = 0; c < n; ++c) std::swap(at(B, bStep, i, c), at(B, bStep, k, c));
            p = -p;
        }
        const double d = -1.0 / at(A, aStep, i, i);
        for (int j = i + 1; j < m; ++j) {
            const double alpha = at(A, aStep, j, i) * d;
            for (int c = i + 1; c < m; ++c) at(A, aStep, j, c) += alpha * at(A, aStep, i, c);
            if (B)
                for (int c = 0; c < n; ++c) at(B, bStep, j, c) += alpha * at(B, bStep, i, c);
        }
    }
    if (B) {
        for (int i = m - 1; i >= 0; --i) {
            for (int c = 0; c < n; ++c) {
                double s = at(B, bStep, i, c);
                for (int t = i + 1; t < m; ++t) s -= at(A, aStep, i, t) * at(B, bStep, t, c);
                at(B, bStep, i, c) = s / at(A, aStep, i, i);
            }
        }
    }
    return p;
}

bool solveS(double* A, unsigned long, const double b[6], double x[6]) {
    for (int i = 0; i < 6; ++i) x[i] = b[i];
    return LUS(A, sizeof(double) * 6, 6, x, sizeof(double), 1) != 0;
}

bool GetAffineTransform(const Vec2f* src, const Vec2f* dst, int, double out[6]) {
    double a[36] = {};
    double b[6];
    for (int i = 0; i < 3; ++i) {
        const double x = src[i].x, y = src[i].y;
        double* r0 = a + (2 * i) * 6;
        double* r1 = a + (2 * i + 1) * 6;
        r0[0] = x, r0[1] = y, r0[2] = 1;
        r1[3] = x, r1[4] = y, r1[5] = 1;
        b[2 * i] = dst[i].x;
        b[2 * i + 1] = dst[i].y;
    }
    return solveS(a, sizeof(double) * 6, b, out);
}

bool GetRotationMatrix2D(double cx, double cy, double angle, double scaleX, double scaleY, double out[6]) {
    const double theta = angle * static_cast<double>(0.01745329238474369f);
    const double alpha = std::cos(theta) * scaleX;
    const double beta = std::sin(theta) * scaleY;
    out[0] = alpha;
    out[1] = beta;
    out[2] = (1 - alpha) * cx - beta * cy;
    out[3] = -beta;
    out[4] = alpha;
    out[5] = beta * cx + (1 - alpha) * cy;
    return true;
}

bool MultiplyMatrix2D(const double a[6], const double b[6], double out[6]) {
    double r[6];
    for (int i = 0; i < 3; ++i) {
        r[i] = a[0] * b[i] + a[1] * b[3 + i];
        r[3 + i] = a[3] * b[i] + a[4] * b[3 + i];
    }
    memcpy(out, r, sizeof r);
    return true;
}

bool IsTwoRectOverlap(int cx1, int cy1, int w1, int h1, int cx2, int cy2, int w2, int h2) {
    auto edges = [](int cx, int cy, int w, int h, int e[4]) {
        e[0] = static_cast<int>(static_cast<float>(cx) - static_cast<float>(w) * 0.5f);
        e[1] = static_cast<int>(static_cast<float>(cx) + static_cast<float>(w) * 0.5f);
        e[2] = static_cast<int>(static_cast<float>(cy) - static_cast<float>(h) * 0.5f);
        e[3] = static_cast<int>(static_cast<float>(cy) + static_cast<float>(h) * 0.5f);
    };
    int a[4], b[4];
    edges(cx1, cy1, w1, h1, a);
    edges(cx2, cy2, w2, h2, b);
    return a[0] < b[1] && a[1] > b[0] && a[3] > b[2] && a[2] < b[3];
}

namespace {
struct CosTable {
    float v[360];
    CosTable() {
        for (int k = 0; k < 360; ++k) v[k] = static_cast<float>(std::cos(k * M_PI / 180.0));
    }
};
const CosTable& cosTable() {
    static const CosTable table;
    return table;
}
float tableLookup(float d) {
    const float a = std::fabs(d) + 0.5f;
    // Out-of-range degree values (not finite or beyond int) read entry 0.
    if (!(a < 2147483647.0f)) return cosTable().v[0];
    return cosTable().v[static_cast<int>(a) % 360];
}
}  // namespace

float table_cosf(float x) { return tableLookup(x / 3.1415927f * 180.0f); }
float table_sinf(float x) { return tableLookup((1.5707964f - x) / 3.1415927f * 180.0f); }

std::string MD5Crypt(const char* data, uint32_t length) {
    if (data == nullptr || length == 0) return {};
    encryption::MD5 md5;
    md5.update(reinterpret_cast<const unsigned char*>(data), length);
    md5.finalize();
    char hex[33];
    return md5.hex_digest(hex);
}

// ---- randomness and clock -----------------------------------------------------

namespace {
struct Generator {
    std::mutex mutex;
    std::mt19937 engine{std::random_device{}()};
};
Generator& generator() {
    static Generator g;
    return g;
}

std::mutex g_clockMutex;
std::function<uint64_t()> g_clock;
}  // namespace

uint32_t RandomNext() {
    Generator& g = generator();
    std::lock_guard<std::mutex> lock(g.mutex);
    return g.engine() & 0x7fffffffu;
}

void RandomSeed(uint32_t seed) {
    Generator& g = generator();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.engine.seed(seed);
}

std::string CreateUuid() {
    static const char kHex[] = "0123456789abcdef";
    static const char kVariant[] = "89ab";
    std::string out;
    out.reserve(36);
    char buf[3];
    // The process's rand, which the engine leaves unseeded.
    for (int i = 0; i < 16; ++i) {
        const uint32_t v = static_cast<uint32_t>(rand()) % 255;
        if (i == 6) {
            out += '4';
            out += kHex[v % 15];
        } else if (i == 8) {
            out += kVariant[rand() & 3];
            out += kHex[v % 15];
        } else {
            snprintf(buf, sizeof buf, "%02x", v);
            out += buf;
        }
        if (i == 3 || i == 5 || i == 7 || i == 9) out += '-';
    }
    return out;
}

uint64_t CurrentTime() {
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        if (g_clock) return g_clock();
    }
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<uint64_t>(tv.tv_sec) * 1000 + static_cast<uint64_t>(tv.tv_usec) / 1000;
}

void SetCurrentTimeSource(std::function<uint64_t()> clock) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_clock = std::move(clock);
}

}  // namespace SaffraFilter
