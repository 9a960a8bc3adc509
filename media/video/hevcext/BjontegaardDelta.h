#pragma once
// Bjontegaard delta rate: the average bit-rate difference (percent) of a
// test curve against a reference curve at equal quality, from cubic fits of
// log10(rate) over quality, integrated over the overlapping quality range.

#include <vector>

struct RatePoint {
    double kbps;
    double quality;  // PSNR in dB, or SSIM in dB
};

// NaN when either curve has fewer than four points or the ranges do not
// overlap.
double bdRatePercent(const std::vector<RatePoint>& reference, const std::vector<RatePoint>& test);
