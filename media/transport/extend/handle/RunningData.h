#pragma once

#include <cstdint>
#include <map>
#include <mutex>

// Named running values (u32 key to u32 value) that statistics producers
// publish for later readers. Key 100: the video upload volume of the last
// three one-second send windows, in kilobits.
class RunningData {
public:
    virtual ~RunningData() = default;

    void setRunData(uint32_t key, uint32_t value);
    uint32_t getRunData(uint32_t key, uint32_t def);
    void clearData();

private:
    std::recursive_mutex m_lock;
    std::map<uint32_t, uint32_t> m_values;
};
