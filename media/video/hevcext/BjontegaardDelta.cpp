#include "media/video/hevcext/BjontegaardDelta.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Least-squares cubic y = c0 + c1 x + c2 x^2 + c3 x^3 by the normal
// equations (4 x 4, Gaussian elimination with partial pivoting).
bool fitCubic(const std::vector<double>& x, const std::vector<double>& y, double c[4]) {
    double a[4][5] = {};
    for (size_t i = 0; i < x.size(); ++i) {
        double p[7];
        p[0] = 1;
        for (int k = 1; k < 7; ++k) p[k] = p[k - 1] * x[i];
        for (int r = 0; r < 4; ++r) {
            for (int col = 0; col < 4; ++col) a[r][col] += p[r + col];
            a[r][4] += p[r] * y[i];
        }
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        if (std::fabs(a[pivot][col]) < 1e-300) return false;
        std::swap(a[col], a[pivot]);
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            const double f = a[r][col] / a[col][col];
            for (int k = col; k < 5; ++k) a[r][k] -= f * a[col][k];
        }
    }
    for (int k = 0; k < 4; ++k) c[k] = a[k][4] / a[k][k];
    return true;
}

double integral(const double c[4], double lo, double hi) {
    auto prim = [&](double x) { return c[0] * x + c[1] * x * x / 2 + c[2] * x * x * x / 3 + c[3] * x * x * x * x / 4; };
    return prim(hi) - prim(lo);
}

}  // namespace

double bdRatePercent(const std::vector<RatePoint>& reference, const std::vector<RatePoint>& test) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (reference.size() < 4 || test.size() < 4) return nan;
    std::vector<double> qr, lr, qt, lt;
    for (const auto& p : reference) {
        qr.push_back(p.quality);
        lr.push_back(std::log10(p.kbps));
    }
    for (const auto& p : test) {
        qt.push_back(p.quality);
        lt.push_back(std::log10(p.kbps));
    }
    double cr[4], ct[4];
    if (!fitCubic(qr, lr, cr) || !fitCubic(qt, lt, ct)) return nan;
    const double lo = std::max(*std::min_element(qr.begin(), qr.end()), *std::min_element(qt.begin(), qt.end()));
    const double hi = std::min(*std::max_element(qr.begin(), qr.end()), *std::max_element(qt.begin(), qt.end()));
    if (hi <= lo) return nan;
    const double avgDiff = (integral(ct, lo, hi) - integral(cr, lo, hi)) / (hi - lo);
    return (std::pow(10.0, avgDiff) - 1) * 100;
}
