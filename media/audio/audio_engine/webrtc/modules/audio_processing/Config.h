#pragma once
// The processing module's typed options: each is stored under its type and
// read with its defaults when absent.

#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace zqwebrtc {

// Transient suppression of keyboard clicks.
struct ExperimentalNs {
    ExperimentalNs() = default;
    explicit ExperimentalNs(bool on) : enabled(on) {}
    bool enabled = false;
};

// Microphone-array beamforming (not part of this module: refused).
struct Beamforming {
    struct Point {
        float x = 0, y = 0, z = 0;
    };
    Beamforming() = default;
    Beamforming(bool on, std::vector<Point> geometry) : enabled(on), array_geometry(std::move(geometry)) {}
    bool enabled = false;
    std::vector<Point> array_geometry;
};

// The echo canceller's longer filter for delays it has to correct itself.
struct DelayCorrection {
    DelayCorrection() = default;
    explicit DelayCorrection(bool on) : enabled(on) {}
    bool enabled = false;
};

// Whether the stream delay the module reports is trusted.
struct ReportedDelay {
    ReportedDelay() = default;
    explicit ReportedDelay(bool on) : enabled(on) {}
    bool enabled = true;
};

class Config {
public:
    // Takes ownership of the option.
    template <typename T>
    void Set(T* value) {
        options_[std::type_index(typeid(T))] = std::shared_ptr<void>(value, [](void* p) { delete static_cast<T*>(p); });
    }
    template <typename T>
    const T& Get() const {
        auto it = options_.find(std::type_index(typeid(T)));
        if (it == options_.end()) {
            static const T kDefault{};
            return kDefault;
        }
        return *static_cast<const T*>(it->second.get());
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> options_;
};

}  // namespace zqwebrtc
