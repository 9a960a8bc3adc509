#include "media/audio/audiodsp/src/source/TempoTrackV2.h"

#include "media/audio/audiodsp/src/source/DetectionFunction.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kNormFloor = 0.0000008;
constexpr int kProbes[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 18, 20, 22, 24, 28, 32, 36, 40, 44, 48, 52, 56};

int mod1024(int x) { return ((x % 1024) + 1024) % 1024; }
int circ(int a, int b) { return a < b ? a - b + 1024 : a - b; }
double roundAway(double x) { return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5); }

std::vector<std::vector<double>> transitions() {
    std::vector<std::vector<double>> t(TempoTrackV2::kLags, std::vector<double>(TempoTrackV2::kLags, 0.0));
    for (int i = 20; i < 108; ++i)
        for (int j = 20; j < 108; ++j) t[size_t(i)][size_t(j)] = std::exp(-double((j - i) * (j - i)) / 128.0);
    return t;
}

void normaliseColumn(std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    for (double& x : v) x /= (sum + kNormFloor);
}
}  // namespace

TempoTrackV2::TempoTrackV2(float rate, size_t increment) : m_rate(rate), m_increment(increment) {}

double TempoTrackV2::get_max_val(const d_vec_t& v) {
    double best = 0;
    for (double x : v)
        if (x > best) best = x;
    return best;
}

int TempoTrackV2::get_max_ind(const d_vec_t& v) {
    double best = 0;
    int at = 0;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] > best) {
            best = v[i];
            at = int(i);
        }
    return at;
}

void TempoTrackV2::normalise_vec(d_vec_t& v) { normaliseColumn(v); }

double TempoTrackV2::intervalWeight(double d, double p, double tightness) const {
    const double x = tightness * std::log(d / p);
    return std::exp(-0.5 * x * x);
}

TempoTrackV2::d_vec_t TempoTrackV2::lagWeights(double r, bool constrain) {
    d_vec_t w(kLags);
    for (int i = 0; i < kLags; ++i)
        w[size_t(i)] = constrain ? std::exp(-(i - r) * (i - r) / (2 * (r / 4) * (r / 4)))
                                 : (i / (r * r)) * std::exp(-double(i) * i / (2 * r * r));
    return w;
}

int TempoTrackV2::combElements(size_t length) {
    int m = 1;
    for (int a = 1; a <= 4; ++a)
        if (size_t(a * kLags - 2) < length) m = a;
    return m;
}

void TempoTrackV2::get_rcf(const d_vec_t& dfframe, const d_vec_t& wv, d_vec_t& rcf) {
    d_vec_t frame = dfframe;
    MathUtilities::adaptiveThreshold(frame);
    const size_t L = frame.size();
    d_vec_t acf(L, 0.0);
    for (size_t k = 0; k < L; ++k) {
        double s = 0;
        for (size_t n = 0; n + k < L; ++n) s += frame[n] * frame[n + k];
        acf[k] = s / double(L - k);
    }
    const int m = combElements(L);
    const int N = int(rcf.size());
    for (int i = 2; i < N; ++i)
        for (int a = 1; a <= m; ++a)
            for (int b = 1 - a; b <= a - 1; ++b) {
                const size_t at = size_t(a * i + b - 1);
                if (at < L) rcf[size_t(i - 1)] += acf[at] * wv[size_t(i - 1)] / (2 * a - 1);
            }
    MathUtilities::adaptiveThreshold(rcf);
    double sum = 0;
    for (double& x : rcf) {
        x += kNormFloor;
        sum += x;
    }
    for (double& x : rcf) x /= (sum + kNormFloor);
}

void TempoTrackV2::calculateBeatPeriod(const d_vec_t& df, d_vec_t& beatPeriod, d_vec_t& tempi, double inputTempo,
                                       bool constrainTempo) {
    const d_vec_t wv = lagWeights(5167.0 / inputTempo, constrainTempo);
    std::vector<d_vec_t> columns;
    for (size_t s = 0; s + 512 < df.size(); s += 128) {
        d_vec_t frame(df.begin() + long(s), df.begin() + long(s) + 512);
        d_vec_t rcf(kLags, 0.0);
        get_rcf(frame, wv, rcf);
        columns.push_back(rcf);
    }
    viterbi_decode(columns, wv, beatPeriod, tempi);
}

// With no column the periods stay as they are; with one the path is that
// column's best lag.
void TempoTrackV2::viterbi_decode(const std::vector<d_vec_t>& rcfmat, const d_vec_t& wv, d_vec_t& beatPeriod,
                                  d_vec_t& tempi) {
    const size_t T = rcfmat.size();
    if (T > 0) {
        const auto tmat = transitions();
        std::vector<d_vec_t> delta(T, d_vec_t(kLags, 0.0));
        std::vector<i_vec_t> psi(T, i_vec_t(kLags, 0));
        for (int j = 0; j < kLags; ++j) delta[0][size_t(j)] = wv[size_t(j)] * rcfmat[0][size_t(j)];
        normaliseColumn(delta[0]);
        d_vec_t tmp(kLags);
        for (size_t t = 1; t < T; ++t) {
            for (int j = 0; j < kLags; ++j) {
                for (int i = 0; i < kLags; ++i) tmp[size_t(i)] = delta[t - 1][size_t(i)] * tmat[size_t(j)][size_t(i)];
                delta[t][size_t(j)] = get_max_val(tmp) * rcfmat[t][size_t(j)];
                psi[t][size_t(j)] = get_max_ind(tmp);
            }
            normaliseColumn(delta[t]);
        }
        i_vec_t best(T, 0);
        best[T - 1] = get_max_ind(delta[T - 1]);
        for (size_t t = T - 1; t-- > 1;) best[t] = psi[t + 1][size_t(best[t + 1])];
        if (T > 1) best[0] = psi[1][size_t(best[1])];
        size_t at = 0;
        for (size_t t = 0; t < T; ++t)
            for (int k = 0; k < kLags && at < beatPeriod.size(); ++k) beatPeriod[at++] = best[t];
        for (; at < beatPeriod.size(); ++at) beatPeriod[at] = best[T - 1];
    }
    // A period of 0 (no column could be formed) gives an infinite tempo.
    for (double p : beatPeriod) tempi.push_back(60.0 * m_rate / double(m_increment) / p);
}

void TempoTrackV2::calculateBeats(const d_vec_t& df, const d_vec_t& bp, d_vec_t& beats, double alpha,
                                  double tightness) {
    if (df.empty() || bp.empty()) return;
    const int N = int(df.size());
    d_vec_t cumscore(size_t(N), 0.0);
    i_vec_t backlink(size_t(N), -1);
    for (int i = 0; i < N; ++i) {
        const double p = bp[size_t(std::min(i, int(bp.size()) - 1))];
        const int lo = int(-2 * p);
        const int hi = int(roundAway(-0.5 * p));
        d_vec_t cand(size_t(std::max(0, hi - lo + 1)), 0.0);
        for (int j = 0; j <= hi - lo; ++j) {
            const int at = i + lo + j;
            cand[size_t(j)] = at >= 0 ? intervalWeight(roundAway(2 * p) - j, p, tightness) * cumscore[size_t(at)] : 0.0;
        }
        cumscore[size_t(i)] = alpha * get_max_val(cand) + (1 - alpha) * df[size_t(i)];
        backlink[size_t(i)] = i + lo + get_max_ind(cand);
    }
    const int P = int(bp.back());
    d_vec_t tail;
    for (int i = std::max(0, N - P); i < N; ++i) tail.push_back(cumscore[size_t(i)]);
    int start = std::max(0, N - P) + get_max_ind(tail);
    if (start >= N || tail.empty()) start = N - 1;
    i_vec_t found{start};
    while (true) {
        const int b = found.back();
        const int link = backlink[size_t(b)];
        if (!(link > 0 && link != b) || int(found.size()) > N) break;
        found.push_back(link);
    }
    for (auto it = found.rbegin(); it != found.rend(); ++it) beats.push_back(double(*it));
}

void TempoTrackV2::filter_df(d_vec_t& df) {
    const double a[3] = {1, -0.3695, 0.1958}, b[3] = {0.2066, 0.4131, 0.2066};
    auto pass = [&](d_vec_t& x) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : x) {
            const double y = b[0] * v + b[1] * x1 + b[2] * x2 - a[1] * y1 - a[2] * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    };
    pass(df);
    std::reverse(df.begin(), df.end());
    pass(df);
    std::reverse(df.begin(), df.end());
}

void TempoTrackV2::initRealTime(int delayDecision) {
    m_dfHistory.assign(kHistory, 0.0);
    m_rcfColumns.assign(kColumns, d_vec_t(kLags, 0.0));
    m_delta.assign(kColumns, d_vec_t(kLags, 0.0));
    m_psi.assign(kColumns, i_vec_t(kLags, 0));
    m_bestPath.assign(kColumns, 0);
    m_cumScore.assign(kHistory, 0.0);
    m_backlink.assign(kHistory, 0);
    m_dfHistoryFull = m_columnsFull = m_cumFull = false;
    m_dfPos = m_columnPos = m_cumPos = 0;
    m_beatCounter = -1;
    m_tempoSteps = 0;
    m_delayDecision = std::min(delayDecision, 512);
    m_peakLevel = 61318179.5;
    m_beatPeriods.assign(kColumns, double(m_rate) / double(m_increment) / (m_inputTempo / 60));
    const float r = m_rate * 60.0f / 512.0f;
    m_weights = lagWeights(double(r) / m_inputTempo, m_constrainTempo);
    m_transitions = transitions();
}

int TempoTrackV2::getCurBPM() const {
    if (m_beatPeriods.empty()) return 0;
    return int(double(m_rate) / double(m_increment) / m_beatPeriods[size_t((m_columnPos + 7) % 8)] * 60);
}

bool TempoTrackV2::loopbigger(int a, int b) {
    if (a == b) return false;
    return (a > b && a - b < 512) || (a < b && b - a >= 512);
}

bool TempoTrackV2::helpersmaller(int a, int b) { return loopbigger(b, a); }

void TempoTrackV2::helpercalccumscore(int i, double period) {
    const double P = std::max(4.0, period);
    int hi = i + int(roundAway(-P / 2));
    if (hi < 0 && !m_cumFull) {
        m_cumScore[size_t(i)] = (1 - m_alpha) * m_dfHistory[size_t(i)];
        m_backlink[size_t(i)] = -1;
        return;
    }
    int lo = i + int(-2 * P);
    int offset = 0;
    if (lo < 0) {
        if (m_cumFull) {
            lo += 1024;
        } else {
            offset = -lo;
            lo = 0;
        }
    }
    if (hi < 0) hi += 1024;
    if (m_cumFull && circ(m_cumPos, lo) < circ(i, lo)) return;
    int count = hi - lo + 1;
    if (hi - lo < -1) count += 1024;
    d_vec_t cand(size_t(std::max(count, 0)));
    for (int j = 0; j < count; ++j)
        cand[size_t(j)] =
            intervalWeight(roundAway(2 * P) - (offset + j), P, m_tightness) * m_cumScore[size_t(mod1024(lo + j))];
    m_cumScore[size_t(i)] = m_alpha * get_max_val(cand) + (1 - m_alpha) * m_dfHistory[size_t(i)];
    m_backlink[size_t(i)] = mod1024(lo + get_max_ind(cand));
}

double TempoTrackV2::helpercalfitvalue(double p, int x, int j, int r, int last, double v) const {
    const double toRef = std::max(0.01, double(circ(x, r) + j));
    const double toLast = double(circ(x, last) + j);
    return (m_alpha * intervalWeight(toRef, p, m_tightness) * m_cumScore[size_t(r)] + (1 - m_alpha) * v) *
           (m_alpha * intervalWeight(toLast, p, m_tightness) * m_cumScore[size_t(last)] + (1 - m_alpha) * v);
}

int TempoTrackV2::calculateBeatRealTime(double value, int& beat) {
    beat = 0;
    const int k = m_dfPos;
    m_dfHistory[size_t(k)] = value;
    m_dfPos = (k + 1) % kHistory;
    if (m_dfPos == 0) m_dfHistoryFull = true;

    if (m_dfPos % kLags == 0) {
        d_vec_t frame;
        if (m_dfPos >= 512) {
            frame.assign(m_dfHistory.begin() + (m_dfPos - 512), m_dfHistory.begin() + m_dfPos);
        } else if (m_dfHistoryFull) {
            frame.assign(m_dfHistory.begin() + (m_dfPos + 512), m_dfHistory.end());
            frame.insert(frame.end(), m_dfHistory.begin(), m_dfHistory.begin() + m_dfPos);
        } else {
            frame.assign(m_dfHistory.begin(), m_dfHistory.begin() + m_dfPos);
        }
        const int c = m_columnPos;
        m_rcfColumns[size_t(c)].assign(kLags, 0.0);
        get_rcf(frame, m_weights, m_rcfColumns[size_t(c)]);
        if (m_tempoSteps == 0) {
            for (int j = 0; j < kLags; ++j) {
                m_delta[size_t(c)][size_t(j)] = m_weights[size_t(j)] * m_rcfColumns[size_t(c)][size_t(j)];
                m_psi[size_t(c)][size_t(j)] = 0;
            }
        } else {
            const int d = (c + 7) % 8;
            d_vec_t tmp(kLags);
            for (int j = 0; j < kLags; ++j) {
                for (int i = 0; i < kLags; ++i)
                    tmp[size_t(i)] = m_delta[size_t(d)][size_t(i)] * m_transitions[size_t(j)][size_t(i)];
                m_psi[size_t(c)][size_t(j)] = get_max_ind(tmp);
                m_delta[size_t(c)][size_t(j)] = get_max_val(tmp) * m_rcfColumns[size_t(c)][size_t(j)];
            }
        }
        normaliseColumn(m_delta[size_t(c)]);
        ++m_tempoSteps;
        m_columnPos = (c + 1) % kColumns;
        if (m_columnPos == 0) m_columnsFull = true;
        const int n = m_columnsFull ? 7 : m_columnPos - 1;

        int g = -1;
        auto store = [&](int column, int h) {
            m_bestPath[size_t(column)] = h;
            const double np = std::max(h, 4);
            if (std::fabs(np - m_beatPeriods[size_t(column)]) > 1) g = column;
            m_beatPeriods[size_t(column)] = np;
        };
        int h = get_max_ind(m_delta[size_t(c)]);
        store(c, h);
        for (int m = c, step = 0; step < n; ++step) {
            const int prevColumn = (m + 7) % 8;
            h = m_psi[size_t(m)][size_t(h)];
            store(prevColumn, h);
            m = prevColumn;
        }
        if (g >= 0)
            for (int x = g * kLags; x != m_cumPos; x = (x + 1) % kHistory)
                helpercalccumscore(x, m_beatPeriods[size_t(x / kLags)]);
    }

    const double p = m_beatPeriods[size_t(((m_cumPos + 897) % kHistory) / kLags)];
    helpercalccumscore(m_cumPos, p);
    m_cumPos = (m_cumPos + 1) % kHistory;
    if (m_cumPos == 0) m_cumFull = true;
    m_peakLevel *= 0.999;

    const int q = m_cumPos, P = int(p), D = m_delayDecision;
    if (!((q >= P || m_cumFull) && (q > D || m_cumFull))) return 0;
    int t = k;
    double best = -1;
    for (int n = 0, at = k; n < P; ++n, at = mod1024(at - 1)) {
        if (m_cumScore[size_t(at)] > best) {
            best = m_cumScore[size_t(at)];
            t = at;
        }
        if (!m_cumFull && at == 0) break;
    }
    if (m_backlink[size_t(t)] == -1) return 0;
    const int c = mod1024(k - D);
    if (double(m_beatCounter - D) > 3 * p) m_beatCounter = -1;
    int b = t;
    while (b != c && loopbigger(b, c) && m_backlink[size_t(b)] != -1) b = m_backlink[size_t(b)];
    if (m_backlink[size_t(b)] == -1) return 0;
    if (m_beatCounter == -1) {
        if (b == c) {
            beat = 1;
            m_beatCounter = D;
        }
        return 0;
    }
    ++m_beatCounter;
    const int prev = m_backlink[size_t(b)];
    const int mid = b >= prev ? (b + prev) / 2 : ((b + prev + 1024) / 2) % 1024;
    const int last = mod1024(k - m_beatCounter);
    const int r = loopbigger(mid, last) ? prev : b;
    m_peakLevel = std::max(m_peakLevel, m_dfHistory[size_t(r)]);
    m_peakLevel = std::max(m_peakLevel, m_dfHistory[size_t(last)]);
    const double floorLevel = m_peakLevel * m_detectLevel;
    const double fit = helpercalfitvalue(p, c, 0, r, last, m_dfHistory[size_t(c)]);
    for (int x = mod1024(c + 1), n = 0; n < D; ++n, x = mod1024(x + 1))
        if (helpercalfitvalue(p, x, 0, r, last, std::max(m_dfHistory[size_t(x)], floorLevel)) > fit) return 0;
    for (int j : kProbes)
        if (helpercalfitvalue(p, k, j, r, last, floorLevel) > fit) return 0;
    beat = 1;
    m_beatCounter = D;
    return 0;
}
