#pragma once

#include <cstdint>

// Minimum, maximum and average over the last `window` values (2 to 256).
class CValueAvgStat {
public:
    CValueAvgStat() { init(2); }
    virtual ~CValueAvgStat() = default;

    void init(int32_t window);
    void AddValue(int32_t v);
    void GetStat(int32_t& average, int32_t& min, int32_t& max) const;

private:
    int32_t m_min = 2147483647;
    int32_t m_max = -1;
    uint32_t m_count = 0;
    int32_t m_window = 2;
    int32_t m_values[256] = {};
    int64_t m_sum = 0;
};
