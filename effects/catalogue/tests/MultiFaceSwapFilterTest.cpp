// The multi-face swap on two synthetic faces: the detail of each face moves
// to the other while each place keeps its own low-frequency colour; one
// face, opacity 0 or a missing mask leave the frame as it is.
#include <cstring>

#include "effects/catalogue/FaceMeshTables.h"
#include "effects/catalogue/MultiFaceSwapFilter.h"
#include "effects/catalogue/tests/CatalogueTestSupport.h"
#include "effects/catalogue/tests/StateCallCount.h"
#include "effects/engine/FrameData.h"
#include "effects/render/Texture.h"

using namespace catalogue_test;
using SaffraFilter::MultiFaceSwapExtData;

namespace {

constexpr int W = 64, H = 48;

class MultiFaceSwap : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        frame_ = std::make_unique<_SF_FrameData>();
        place(0, 0.28f);
        place(1, 0.72f);
        f_ = create("MultiFaceSwapFilter");
        MultiFaceSwapExtData ext{};
        ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, &ext, sizeof ext), SF_Result_Success);
        const std::string mask = (dir_ / "mask.png").string();
        const Image white = UniformFrame(16, 16, 255, 255, 255, 255);
        ASSERT_TRUE(SaffraFilter::SavePng(mask.c_str(), white.px.data(), 16, 16, SF_PIXEL_FORMAT_RGBA));
        strcpy(ext.maskPath, mask.c_str());
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext), SF_Result_Success);
        // Left: red with a checker of +-40; right: plain blue.
        in_ = Image(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint8_t* p = &in_.px[(size_t(y) * W + x) * 4];
                const bool left = x < W / 2;
                p[0] = left ? uint8_t(((x / 2 + y / 2) % 2) ? 220 : 140) : 0;
                p[1] = 0;
                p[2] = left ? 0 : 200;
                p[3] = 255;
            }
    }
    // Face i: the reference face scaled into a 0.35 x 0.7 box centred at x.
    void place(int i, float x) {
        _SF_FaceFrameData& f = frame_->faceFrameDataArr.faceItemArr[i];
        f.facePointsCount = 106;
        for (int k = 0; k < 106; ++k) {
            f.facePoints[2 * k] = x + (SaffraFilter::FaceReferenceTexCoords[2 * k] - 0.5f) * 0.35f;
            f.facePoints[2 * k + 1] = 0.5f + (SaffraFilter::FaceReferenceTexCoords[2 * k + 1] - 0.5f) * 0.7f;
        }
    }
    // Mean and range of channel c over the 6 x 6 block around (x, y).
    static std::pair<double, int> block(const Image& img, int x, int y, int c) {
        double sum = 0;
        int lo = 255, hi = 0;
        for (int j = y - 3; j < y + 3; ++j)
            for (int i = x - 3; i < x + 3; ++i) {
                const int v = img.px[(size_t(j) * W + i) * 4 + c];
                sum += v, lo = std::min(lo, v), hi = std::max(hi, v);
            }
        return {sum / 36, hi - lo};
    }
    std::unique_ptr<_SF_FrameData> frame_;
    unsigned f_ = 0;
    Image in_;
};

TEST_F(MultiFaceSwap, DetailMovesColourStays) {
    frame_->faceFrameDataArr.faceCount = 2;
    const Image got = apply(f_, in_, frame_.get());
    // At the right face: the left face's checker over the right face's blue.
    const auto [redMean, redRange] = block(got, int(0.72f * W), H / 2, 0);
    const auto [blueMean, blueRange] = block(got, int(0.72f * W), H / 2, 2);
    EXPECT_GT(redRange, 30);
    EXPECT_GT(blueMean, 120);
    (void)redMean, (void)blueRange;
    // At the left face the red stays.
    EXPECT_GT(block(got, int(0.28f * W), H / 2, 0).first, 100);
    // Outside the faces the frame is unchanged.
    EXPECT_EQ(std::memcmp(&got.px[0], &in_.px[0], 4), 0);
    EXPECT_EQ(std::memcmp(&got.px[(size_t(H - 1) * W + W - 1) * 4], &in_.px[(size_t(H - 1) * W + W - 1) * 4], 4), 0);
}

// The nine draws of a swap share one viewport and one switch of blending.
TEST_F(MultiFaceSwap, ViewportAndBlendingAreSetOnceForAllItsDraws) {
    frame_->faceFrameDataArr.faceCount = 2;
    const Image swapped = apply(f_, in_, frame_.get());
    SaffraFilter::Texture in(context(), GL_TEXTURE_2D), out(context(), GL_TEXTURE_2D);
    in.create(W, H, GL_RGBA, in_.px.data(), GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    out.create(W, H, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    auto* swap = dynamic_cast<SaffraFilter::MultiFaceSwapFilter*>(filter(f_));
    const StateCalls calls =
        CountStateCalls([&] { swap->applyMultiFace(frame_->faceFrameDataArr, &in, &out, nullptr); });
    Image drawn(W, H);
    out.bindFBO(context()->sharedFrameBufferID());
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, drawn.px.data());
    EXPECT_EQ(Compare(drawn.px, swapped.px).max, 0);
    EXPECT_EQ(calls.viewports, 1);
    EXPECT_EQ(calls.blendOffs, 1);
}

TEST_F(MultiFaceSwap, NothingToSwap) {
    struct Case {
        const char* name;
        uint32_t faces;
        float opacity;
    } cases[] = {{"one face", 1, 1}, {"opacity 0", 2, 0}, {"no face", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame_->faceFrameDataArr.faceCount = c.faces;
        setFloat(f_, "Opacity", c.opacity);
        EXPECT_EQ(Compare(apply(f_, in_, frame_.get()).px, in_.px).max, 0);
    }
    // Without its mask the filter copies; counts past the block are cut.
    MultiFaceSwapExtData ext{};
    ext.maskTextureCoordsCount = 100000;
    ext.maskIndicesCount = 100000;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext), SF_Result_Success);
    setFloat(f_, "Opacity", 1);
    frame_->faceFrameDataArr.faceCount = 2;
    EXPECT_EQ(Compare(apply(f_, in_, frame_.get()).px, in_.px).max, 0);
    std::vector<char> text(200000);
    ASSERT_EQ(SF_SaveFilterToData(ctx_, f_, text.data(), int(text.size())), SF_Result_Success);
    const unsigned g = create("MultiFaceSwapFilter");
    ASSERT_EQ(SF_UpdateFilterFromData(ctx_, g, text.data()), SF_Result_Success);
    MultiFaceSwapExtData back{};
    ASSERT_EQ(SF_GetFilterExtData(ctx_, g, &back, sizeof back), SF_Result_Success);
    EXPECT_EQ(back.maskTextureCoordsCount, 212u);
    EXPECT_EQ(back.maskIndicesCount, 600u);
}

// The face swaps read their mesh triangles from the description whole: every
// index of the list, not only the first.
TEST_F(CatalogueTest, FaceSwapsReadEveryMeshIndexFromTheDescription) {
    struct Case {
        const char* type;
        const char* prefix;  // the key's prefix in "ext_data"
        size_t offset;       // of the indices in the filter's block
        size_t blockSize;
    };
    const Case cases[] = {
        {"MultiFaceSwapFilter", "mask", 1876, 3080},
        {"PupilSwapFilter", "mask", 3924, 4200},
        {"TTPTFaceSwapFilter", "mask", 4956, 6164},
        {"TTPTFaceSwapFilter", "face", 3752, 6164},
    };
    const uint16_t indices[6] = {5, 6, 7, 1, 3, 2};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.type) + " " + k.prefix);
        const unsigned id = create(k.type);
        // The filter's own description with the list put first in "ext_data".
        std::string json = filter(id)->writeObject(false);
        const size_t at = json.find("\"ext_data\":{");
        ASSERT_NE(at, std::string::npos);
        json.insert(at + 12,
                    std::string("\"") + k.prefix + "IndicesCount\":6,\"" + k.prefix + "Indices\":[5,6,7,1,3,2],");
        ASSERT_EQ(filter(id)->readObject(json), 0);
        std::vector<uint8_t> block(k.blockSize);
        ASSERT_EQ(SF_GetFilterExtData(ctx_, id, block.data(), static_cast<unsigned>(block.size())), SF_Result_Success);
        uint16_t got[6];
        memcpy(got, block.data() + k.offset, sizeof got);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], indices[i]) << i;
        uint32_t count = 0;
        memcpy(&count, block.data() + k.offset + (std::string(k.type) == "PupilSwapFilter" ? 264 : 1200), 4);
        EXPECT_EQ(count, 6u);
    }
}

}  // namespace
