#pragma once
// The face filters' tests: the catalogue filters' GL fixture with the face
// filters registered, a synthetic face whose landmarks are a layout's
// texture coordinates (so a mesh maps its image onto the same place of the
// frame), a head pose that carries the forehead points near the layout's
// forehead vertices, and the centres of a layout's landmark triangles
// where the expected colour is known on the CPU.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/catalogue/tests/CatalogueTestSupport.h"
#include "effects/engine/FrameData.h"
#include "effects/face/FaceFilters.h"
#include "effects/face/FaceMeshSupport.h"
#include "effects/foundation/Utils.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Engine.h"

namespace face_test {

using namespace catalogue_test;

struct Centre {
    double u, v;
};

// Centres of the triangles of `layout` whose vertices are all landmarks
// and that lie at least `margin` pixels (of w x h) inside their edges
// and below the brows.
inline std::vector<Centre> LandmarkCentres(const SaffraFilter::FaceLayout& layout, int w, int h, double margin = 1.5) {
    std::vector<Centre> out;
    for (int t = 0; t < layout.triangles; ++t) {
        const uint16_t* i = &layout.indices[3 * t];
        if (i[0] >= 106 || i[1] >= 106 || i[2] >= 106) continue;
        double x[3], y[3];
        for (int k = 0; k < 3; ++k) x[k] = layout.coords[2 * i[k]] * w, y[k] = layout.coords[2 * i[k] + 1] * h;
        const double cx = (x[0] + x[1] + x[2]) / 3, cy = (y[0] + y[1] + y[2]) / 3;
        bool inside = cy / h > 0.36;
        for (int k = 0; k < 3 && inside; ++k) {
            const int j = (k + 1) % 3;
            const double ex = x[j] - x[k], ey = y[j] - y[k], len = std::hypot(ex, ey);
            const double dist = std::abs(ex * (cy - y[k]) - ey * (cx - x[k])) / len;
            inside = len > 0 && dist > margin;
        }
        if (inside) out.push_back({cx / w, cy / h});
    }
    return out;
}

inline bool InsideLandmarkTriangles(const SaffraFilter::FaceLayout& l, double u, double v) {
    for (int t = 0; t < l.triangles; ++t) {
        const uint16_t* i = &l.indices[3 * t];
        if (i[0] >= 106 || i[1] >= 106 || i[2] >= 106) continue;
        double s[3];
        for (int k = 0; k < 3; ++k) {
            const float* a = &l.coords[2 * i[k]];
            const float* b = &l.coords[2 * i[(k + 1) % 3]];
            s[k] = (b[0] - a[0]) * (v - a[1]) - (b[1] - a[1]) * (u - a[0]);
        }
        if (s[0] < 0 && s[1] < 0 && s[2] < 0) return true;
    }
    return false;
}

// The seamless blend of an opaque layer warped onto its own coordinates
// over a uniform frame, checked where every blur sample (offsets in
// pixels, across then down) lies inside the layout's landmark triangles:
// there the output is mix(frame, layer + frame - blurred layer, opacity).
// The largest difference in 8-bit steps; `checked` counts the pixels.
inline double SeamlessWorst(const Image& got, const Image& layer, const Image& in, const SaffraFilter::FaceLayout& l,
                            const std::vector<int>& offsets, double opacity, int* checked) {
    const int W = got.w, H = got.h;
    auto warped = [&](int x, int y) { return layer.sample((x + 0.5) / W, (y + 0.5) / H); };
    auto px = [&](const Image& img, int x, int y) {
        const uint8_t* p = &img.px[(size_t(y) * img.w + x) * 4];
        return Rgba{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
    };
    const double n = static_cast<double>(offsets.size());
    double worst = 0;
    *checked = 0;
    for (int y = H / 3; y < H - 4; y += 3)
        for (int x = 4; x < W - 4; x += 3) {
            bool deep = true;
            for (int j : offsets)
                for (int i : offsets) deep = deep && InsideLandmarkTriangles(l, (x + i + 0.5) / W, (y + j + 0.5) / H);
            if (!deep) continue;
            ++*checked;
            Rgba bm{};
            for (int j : offsets) {
                Rgba across{};
                for (int i : offsets) {
                    const Rgba s = warped(x + i, y + j);
                    for (int k = 0; k < 3; ++k) across[k] += toByte(s[k]) / 255.0 / n;
                }
                for (int k = 0; k < 3; ++k) bm[k] += toByte(across[k]) / 255.0 / n;
            }
            const Rgba m = warped(x, y), c = px(in, x, y), have = px(got, x, y);
            for (int k = 0; k < 3; ++k) {
                const double s = std::clamp(toByte(m[k]) / 255.0 + c[k] - toByte(bm[k]) / 255.0, 0.0, 1.0);
                worst = std::max(worst, std::abs(c[k] + (s - c[k]) * opacity - have[k]) * 255);
            }
        }
    return worst;
}

// A layer mixed over the frame by its alpha times `opacity`.
inline std::function<Rgba(const Rgba&, const Rgba&)> MixedAt(double opacity) {
    return [opacity](const Rgba& s, const Rgba& b) {
        const double a = s[3] * opacity;
        return Rgba{b[0] + (s[0] - b[0]) * a, b[1] + (s[1] - b[1]) * a, b[2] + (s[2] - b[2]) * a, 1};
    };
}

class FaceFilterTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        SaffraFilter::RegisterFaceFilters();
        frame_ = std::make_unique<_SF_FrameData>();
        frame_->faceFrameDataArr.faceCount = 1;
        setFace(SaffraFilter::MaskLayout());
    }
    _SF_FaceFrameData& face() { return frame_->faceFrameDataArr.faceItemArr[0]; }
    // Landmarks at the layout's first 106 coordinates; the pose puts the
    // forehead where the layout has it (least squares over the five points).
    void setFace(const SaffraFilter::FaceLayout& layout) {
        _SF_FaceFrameData& f = face();
        f.facePointsCount = 106;
        for (int k = 0; k < 212; ++k) f.facePoints[k] = layout.coords[k];
        SaffraFilter::Vec2f src[5], dst[5];
        for (int k = 0; k < 5; ++k) {
            src[k] = {SaffraFilter::HeadForeheadPoints[k][0], SaffraFilter::HeadForeheadPoints[k][1]};
            const float u = layout.vertices > 106 + k ? layout.coords[2 * (106 + k)] : 0.5f;
            const float v = layout.vertices > 106 + k ? layout.coords[2 * (106 + k) + 1] : 0.0f;
            dst[k] = {2 * u - 1, -(2 * v - 1)};  // before the pose's y reflection
        }
        double a[6] = {};
        ASSERT_TRUE(SaffraFilter::GetAffineTransform(src, dst, 5, a));
        const float mv[16] = {float(a[0]), float(a[3]), 0, 0, float(a[1]), float(a[4]), 0, 0,
                              0,           0,           1, 0, float(a[2]), float(a[5]), 0, 1};
        const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        memcpy(f.headPose.modelViewMat, mv, sizeof mv);
        memcpy(f.headPose.projectionMat, id, sizeof id);
    }
    std::string png(const std::string& name, const Image& img) {
        const std::string path = (dir_ / name).string();
        EXPECT_TRUE(SaffraFilter::SavePng(path.c_str(), img.px.data(), img.w, img.h, SF_PIXEL_FORMAT_RGBA));
        return path;
    }
    // A two-frame SVGA animation at 10 frames a second, red then blue, 40 x
    // 40; the context's resource folder becomes the test's folder and the
    // file's name within it is returned.
    std::string svgaAnimation() {
        context()->setGlobalResDir(dir_.path().c_str());
        png("red.png", UniformFrame(4, 4, 255, 0, 0, 255));
        png("blue.png", UniformFrame(4, 4, 0, 0, 255, 255));
        dir_.write("anim.spec", R"({"movie": {"fps": 10, "frames": 2, "viewBox": {"width": 40, "height": 40}},
      "images": {"r": "red", "b": "blue"},
      "sprites": [
        {"imageKey": "r", "frames": [{"alpha": 1, "layout": {"width": 40, "height": 40}}, {"alpha": 0}]},
        {"imageKey": "b", "frames": [{"alpha": 0}, {"alpha": 1, "layout": {"width": 40, "height": 40}}]}]})");
        return "anim.spec";
    }
    // A white 2 x 2 particle image named "spark" in the engine's cache.
    void AddSpark() {
        auto* white = new SaffraFilter::Texture(context(), GL_TEXTURE_2D);
        white->create(2, 2, GL_RGBA, GL_NEAREST, GL_CLAMP_TO_EDGE, false);
        const std::vector<uint8_t> pixels(16, 255);
        glBindTexture(GL_TEXTURE_2D, white->textureID());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        context()->engine3d()->resource()->addTexture("spark", white);
    }
    // An image whose colour tells where it was sampled: red across, green
    // down, with the given alpha.
    static Image CoordImage(int w, int h, uint8_t alpha) {
        Image img(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &img.px[(size_t(y) * w + x) * 4];
                p[0] = uint8_t(x * 255 / (w - 1)), p[1] = uint8_t(y * 255 / (h - 1)), p[2] = 90, p[3] = alpha;
            }
        return img;
    }
    static Rgba at(const Image& img, double u, double v) {
        const int x = int(u * img.w), y = int(v * img.h);
        const uint8_t* p = &img.px[(size_t(y) * img.w + x) * 4];
        return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
    }
    // The largest colour difference (in 8-bit steps) at the centres between
    // the output and fn(sticker sample, input pixel).
    static double WorstAtCentres(const std::vector<Centre>& centres, const Image& got, const Image& layer,
                                 const Image& in, const std::function<Rgba(const Rgba&, const Rgba&)>& fn) {
        double worst = 0;
        for (const Centre& c : centres) {
            const int x = int(c.u * got.w), y = int(c.v * got.h);
            const double u = (x + 0.5) / got.w, v = (y + 0.5) / got.h;
            const Rgba want = fn(layer.sample(u, v), at(in, u, v)), have = at(got, u, v);
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(want[k] - have[k]) * 255);
        }
        return worst;
    }
    std::unique_ptr<_SF_FrameData> frame_;
};

}  // namespace face_test
