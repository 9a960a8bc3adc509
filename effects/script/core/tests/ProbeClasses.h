#pragma once
// Small engine-like classes bound by the binding and conformance tests.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "effects/script/core/LuaBinding.h"

namespace SaffraFilter::LuaCpp::testing {

struct Probe {
    float x = 0, y = 0, z = 0;
    int count = 0;
    Probe* next = nullptr;
    static inline int alive = 0;

    Probe() { ++alive; }
    Probe(float a, float b, float c) : x(a), y(b), z(c) { ++alive; }
    Probe(const Probe& o) : x(o.x), y(o.y), z(o.z), count(o.count) { ++alive; }
    virtual ~Probe() { --alive; }
    virtual int kind() const { return 1; }

    float sum() const { return x + y + z; }
    void scale(float s) { x *= s, y *= s, z *= s; }
    std::string label(const std::string& prefix, int n) const { return prefix + std::to_string(n); }
    int join(const std::vector<std::string>& parts) const { return static_cast<int>(parts.size()); }
    int tagged(int n, const std::vector<std::string>& parts) const {
        return static_cast<int>(int64_t(n) * 100 + int64_t(parts.size()));
    }
    float total(const std::vector<Probe>& all) const {
        float t = 0;
        for (const Probe& p : all) t += p.sum();
        return t;
    }
    Probe* self() { return this; }
    const Probe& ref() const { return *this; }
    float dot(const Probe& o) const { return x * o.x + y * o.y + z * o.z; }
    void fail() { throw std::runtime_error("engine failure"); }
    Probe operator+(const Probe& o) const { return Probe(x + o.x, y + o.y, z + o.z); }
    Probe operator*(float s) const { return Probe(x * s, y * s, z * s); }
    Probe operator/(int s) const { return Probe(x / s, y / s, z / s); }
    Probe operator-() const { return Probe(-x, -y, -z); }
    bool operator<(const Probe& o) const { return sum() < o.sum(); }
    static int twice(int v) { return static_cast<int>(2 * int64_t(v)); }
};

struct ProbeChild : Probe {
    int kind() const override { return 2; }
    int extra() const { return 5; }
};

inline void RegisterProbes(lua_State* L) {
    reg_cclass<Probe>::reg(L, "Probe", "", "", "1.0")
        .constructor<>()
        .constructor<float, float, float>()
        .property("x", &Probe::x)
        .property("count", &Probe::count)
        .property("next", &Probe::next)
        .method("sum", &Probe::sum)
        .method("scale", &Probe::scale)
        .method("label", &Probe::label)
        .method("join", &Probe::join)
        .method("tagged", &Probe::tagged)
        .method("total", &Probe::total)
        .method("self", &Probe::self)
        .method("ref", &Probe::ref)
        .method("dot", &Probe::dot)
        .method("kind", &Probe::kind)
        .method("fail", &Probe::fail)
        .static_method("twice", &Probe::twice)
        .operator_add()
        .operator_mul<Probe, float>()
        .operator_div<Probe, int>()
        .operator_neg()
        .operator_lt();
    reg_cclass<ProbeChild, Probe>::reg(L, "ProbeChild").constructor<>().method("extra", &ProbeChild::extra);
}

}  // namespace SaffraFilter::LuaCpp::testing
