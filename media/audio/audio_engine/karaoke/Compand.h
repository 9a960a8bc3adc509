#pragma once
// Dynamic-range compander on interleaved samples held in 32-bit integers: a
// soft-kneed transfer function evaluated once into a 32768-entry gain table,
// volumes that follow the signal with attack and decay, and an optional
// look-ahead delay line.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ZQAudio {

class Compand {
public:
    Compand(uint32_t sampleRate, uint32_t channels, int bits);
    Compand(const Compand&) = delete;
    Compand& operator=(const Compand&) = delete;

    // attackDecay: "attack,decay[,attack,decay...]" in seconds; transfer:
    // "[knee:]in,out,..." in dB; gain (dB), initial volume (dB) and delay (s)
    // may be null. Replaces everything; false (and no parameters) on an error.
    bool SetParameter(const char* attackDecay, const char* transfer, const char* gain, const char* initialVolume,
                      const char* delay);
    // count samples, a multiple of the channel count; in and out may be one buffer.
    bool Process(const int32_t* in, int count, int32_t* out, int bits);

    // The transfer function's gain at a linear input level (0 … 1).
    double Gain(double input) const { return lsx_compandt(input); }
    float TableAt(int index) const { return table_[static_cast<size_t>(index)]; }
    double Attack(int pair) const { return pairs_[static_cast<size_t>(pair)].attack; }
    double Decay(int pair) const { return pairs_[static_cast<size_t>(pair)].decay; }
    double Volume(int pair) const { return pairs_[static_cast<size_t>(pair)].volume; }
    size_t Pairs() const { return pairs_.size(); }
    bool HasParameters() const { return ready_; }

private:
    struct Pair {
        double attack = 0, decay = 0, volume = 1.0;
    };
    struct Entry {
        double x = 0, y = 0, a = 0, b = 0;
    };
    bool fail(const char* message);
    // The transfer function: parse the text, prepare the curve, evaluate it.
    bool lsx_compandt_parse(const char* text);
    static bool parse_transfer_value(const std::string& text, double minusInf, double& value);
    bool prepare_transfer_fn(std::vector<std::pair<double, double>> points);
    double lsx_compandt(double input) const;
    void Start();
    void Free();
    void doVolume(double& volume, double level, const Pair& p);

    uint32_t rate_, channels_;
    int bits_;
    bool ready_ = false;
    std::vector<Pair> pairs_;
    std::vector<Entry> entries_;
    size_t entryCount_ = 0;
    double knee_ = 0.01, outGain_ = 0, floorIn_ = 0, floorGain_ = 1;
    double delaySeconds_ = 0;
    std::vector<int32_t> delayLine_;
    size_t delayPos_ = 0, delayFill_ = 0;
    std::vector<float> table_;
};

}  // namespace ZQAudio
