#pragma once
// Signals shared by the echo canceller's tests.

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace aectest {

// Gaussian noise of the given standard deviation, saturated to 16 bits.
inline std::vector<int16_t> Noise(int n, float amp, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.f, amp);
  std::vector<int16_t> v(n);
  for (auto& s : v) s = static_cast<int16_t>(std::clamp(g(rng), -32768.f, 32767.f));
  return v;
}

}  // namespace aectest
