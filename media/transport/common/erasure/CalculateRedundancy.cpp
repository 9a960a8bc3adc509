#include "media/transport/common/erasure/CalculateRedundancy.h"

#include <array>
#include <cmath>
#include <vector>

namespace fecRedundancy {
namespace {

// ln(n!) for n = 0..254.
const std::array<double, 255>& logFactorialTable() {
    static const std::array<double, 255> table = [] {
        std::array<double, 255> t{};
        long double acc = 0;
        t[0] = 0;
        for (int n = 1; n < 255; ++n) {
            acc += std::log(static_cast<long double>(n));
            t[n] = static_cast<double>(acc);
        }
        return t;
    }();
    return table;
}

// Doubling stops here: no count this large is ever useful, and p = 1 (or a
// value outside [0, 1]) would otherwise double for ever.
constexpr int kDoublingLimit = 1 << 30;

}  // namespace

double erfc(double x) {
    if (x == 0) return 1;
    double z = std::fabs(x);
    double t = 1 / (1 + 0.5 * z);
    double y =
        t * std::exp(
                -z * z - 1.26551223 +
                t * (1.00002368 +
                     t * (0.37409196 +
                          t * (0.09678418 +
                               t * (-0.18628806 +
                                    t * (0.27886807 + t * (-1.13520398 +
                                                           t * (1.48851587 + t * (-0.82215223 + t * 0.17087277)))))))));
    return x > 0 ? y : 2 - y;
}

double erf(double x) {
    if (x == 0) return 0;
    return 1 - erfc(x);
}

double LogFactorial(int n) {
    if (n <= 254) return n < 0 ? 0 : logFactorialTable()[n];
    double x = n + 1.0;
    return (x - 0.5) * std::log(x) - x + 0.9189385332046727 + 1.0 / (12.0 * x);
}

double NormalApproximation(int k, int r, double p) {
    double n = static_cast<double>(k) + r;
    double mu = n * p;
    double z = (r - mu - 0.5) * 0.70710678118655 / std::sqrt((1 - p) * mu);
    if (z == 0) return 0.5;
    return 0.5 * erfc(z);
}

int CalculateApproximate(double p, int k, double target) {
    if (k <= 0) return 0;
    int r = 1;
    while (!(target > NormalApproximation(k, r, p)) && r < kDoublingLimit) r *= 2;
    int P = r;
    int l = P - 1;
    if (!(NormalApproximation(k, l, p) < target)) return P + 1;
    for (int b = P / 2; b > 0; b /= 2) {
        int c = l ^ b;
        if (NormalApproximation(k, c, p) < target) l = c;
    }
    return l + 1;
}

int CalculateExact(double p, int k, double scale, double target) {
    const double q = 1 - p;
    // q^k by square and multiply.
    double qk = 1, base = q;
    for (unsigned e = static_cast<unsigned>(k < 0 ? 0 : k); e; e >>= 1) {
        if (e & 1) qk *= base;
        base *= base;
    }
    std::vector<double> pPow{1.0};  // p^i
    std::vector<double> qPow{qk};   // q^(k + j)
    for (int R = 1; R < 50; ++R) {
        pPow.push_back(pPow.back() * p);
        qPow.push_back(qPow.back() * q);
        const int n = k + R;
        double sum = 0;
        for (int i = 1; i <= R; ++i) {
            double binom = std::exp(LogFactorial(n) - LogFactorial(i) - LogFactorial(n - i));
            sum += binom * pPow[i] * qPow[R - i] * scale;  // q^(n - i) = q^(k + R - i)
        }
        double tail = 1 - sum - qPow[R];
        if (!(tail >= target)) return R;
    }
    return CalculateApproximate(p, k, target);
}

int CalculateRedundancy(double p, int k, double target) {
    if (k * p >= 10 && (1 - p) * k >= 10) return CalculateApproximate(p, k, target);
    return CalculateExact(p, k, 1.0, target);
}

}  // namespace fecRedundancy
