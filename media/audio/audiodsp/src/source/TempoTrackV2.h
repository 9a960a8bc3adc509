#pragma once
// Beat period and beat placement from an onset detection function (one value
// per detection frame). Offline: comb-filtered autocorrelation columns of 512
// frames every 128, a Viterbi path through their lags, and dynamic
// programming for the beats. Real time: the same estimation sliding over
// fixed rings (1024 frames, 8 columns of 128 lags) and a beat decision per
// frame that waits until no frame seen after the candidate, and no probe
// into the future, could make a better beat.

#include <cstddef>
#include <vector>

class TempoTrackV2 {
public:
    using d_vec_t = std::vector<double>;
    using i_vec_t = std::vector<int>;
    static constexpr int kLags = 128;
    static constexpr int kHistory = 1024;
    static constexpr int kColumns = 8;

    TempoTrackV2(float rate, size_t increment);

    void calculateBeatPeriod(const d_vec_t& df, d_vec_t& beatPeriod, d_vec_t& tempi, double inputTempo,
                             bool constrainTempo);
    void calculateBeats(const d_vec_t& df, const d_vec_t& beatPeriod, d_vec_t& beats, double alpha, double tightness);
    void get_rcf(const d_vec_t& dfframe, const d_vec_t& wv, d_vec_t& rcf);
    void viterbi_decode(const std::vector<d_vec_t>& rcfmat, const d_vec_t& wv, d_vec_t& beatPeriod, d_vec_t& tempi);
    void filter_df(d_vec_t& df);
    static double get_max_val(const d_vec_t& v);
    static int get_max_ind(const d_vec_t& v);
    static void normalise_vec(d_vec_t& v);
    // The lag weighting: Rayleigh with parameter r, or a Gaussian around r.
    static d_vec_t lagWeights(double r, bool constrain);
    // Number of comb elements get_rcf uses for a frame of this length.
    static int combElements(size_t frameLength);

    void initRealTime(int delayDecision);
    int calculateBeatRealTime(double value, int& beat);
    int getCurBPM() const;
    void helpercalccumscore(int i, double period);
    static bool helpersmaller(int a, int b);
    static bool loopbigger(int a, int b);
    double helpercalfitvalue(double p, int x, int j, int r, int last, double v) const;

    void setTightness(double t) { m_tightness = t; }
    void setDetectLevel(double l) { m_detectLevel = l; }
    int delayDecision() const { return m_delayDecision; }
    int beatCounter() const { return m_beatCounter; }
    double beatPeriod(int column) const { return m_beatPeriods[size_t(column)]; }
    double weight(int lag) const { return m_weights[size_t(lag)]; }
    int tempoSteps() const { return m_tempoSteps; }

private:
    double intervalWeight(double d, double p, double tightness) const;

    float m_rate;
    size_t m_increment;
    d_vec_t m_weights;
    std::vector<d_vec_t> m_transitions;
    d_vec_t m_dfHistory;
    bool m_dfHistoryFull = false;
    int m_dfPos = 0;
    std::vector<d_vec_t> m_rcfColumns, m_delta;
    std::vector<i_vec_t> m_psi;
    i_vec_t m_bestPath;
    d_vec_t m_beatPeriods;
    bool m_columnsFull = false;
    int m_columnPos = 0;
    d_vec_t m_cumScore;
    i_vec_t m_backlink;
    bool m_cumFull = false;
    int m_cumPos = 0;
    int m_beatCounter = -1;
    double m_inputTempo = 120.0;
    bool m_constrainTempo = false;
    double m_alpha = 0.9;
    double m_tightness = 3.0;
    double m_detectLevel = 0.6;
    double m_peakLevel = 0;
    int m_delayDecision = 0;
    int m_tempoSteps = 0;
};
