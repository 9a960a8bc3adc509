// Cost of cutting vector shapes into triangles: a filled star, a round
// donut, an arc-heavy path flattened and filled, and a stroked polyline.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "effects/vector/Clip2Tri.h"
#include "effects/vector/SvgPath.h"

using namespace SaffraFilter;

namespace {

std::vector<c2t::Point> ring(float r, int n, bool clockwise) {
    std::vector<c2t::Point> s;
    for (int i = 0; i < n; ++i) {
        const double a = (clockwise ? -1 : 1) * 2 * M_PI * i / n;
        s.emplace_back(float(r * std::cos(a)), float(r * std::sin(a)));
    }
    return s;
}

void BM_FillStar(benchmark::State& state) {
    std::vector<c2t::Point> star;
    for (int i = 0; i < 5; ++i) {
        const double a = M_PI / 2 + i * 4 * M_PI / 5;
        star.emplace_back(float(100 * std::cos(a)), float(100 * std::sin(a)));
    }
    for (auto _ : state) {
        std::vector<c2t::Point> out;
        c2t::clip2tri().triangulate({star}, out, {});
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_FillStar);

void BM_FillDonut(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<std::vector<c2t::Point>> donut = {ring(100, n, false), ring(40, n, true)};
    for (auto _ : state) {
        std::vector<c2t::Point> out;
        c2t::clip2tri().triangulate(donut, out, {});
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_FillDonut)->Arg(64)->Arg(256)->Arg(1024);

void BM_PathFillAndStroke(benchmark::State& state) {
    const bool stroke = state.range(0) != 0;
    for (auto _ : state) {
        SvgaPathData data;
        const float m[] = {0, 0}, a1[] = {50, 50, 0, 0, 1, 100, 0}, c[] = {120, -40, 160, 40, 200, 0},
                    a2[] = {100, 100, 0, 1, 1, 0, 0};
        data.addCommand('M', m);
        data.addCommand('A', a1);
        data.addCommand('C', c);
        data.addCommand('A', a2);
        data.addCommand('Z', nullptr);
        if (stroke)
            data.generateStrokeTriangles(4, true);
        else
            data.generateTriangles();
        benchmark::DoNotOptimize(data.getTriangleSoupCount());
    }
}
BENCHMARK(BM_PathFillAndStroke)->Arg(0)->Arg(1);

}  // namespace
