#pragma once
// A symmetric Hann window of even length N over a table of its first half,
// built on first use: weight(i) = 0.5 - 0.5 cos(2π(i+1)/N) for i < N/2, the
// mirror image above.

#include <vector>

class CHanningWindow {
public:
    explicit CHanningWindow(int length) : n_(length), half_(length / 2) {}
    void CreateHanningTable();
    // False when length differs from N; lengths of 1 or less are left alone.
    bool Process(float* buffer, int length);
    float ProcessSample(float sample, int index);
    void GetHalfWindowTable(float* out);

private:
    float weight(int index);
    int n_, half_;
    std::vector<float> table_;
};
