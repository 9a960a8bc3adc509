// The colour-matched face swap: the colour functions, the face image laid
// on a tracked face with its own or the frame's colour by the mask's
// channels, and the face image handed over by message.
#include <cstring>

#include "effects/catalogue/ColorSpace.h"
#include "effects/catalogue/FaceMeshTables.h"
#include "effects/catalogue/TTPTFaceSwapFilter.h"
#include "effects/catalogue/tests/CatalogueTestSupport.h"
#include "effects/catalogue/tests/StateCallCount.h"
#include "effects/engine/FrameData.h"

using namespace catalogue_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 64, H = 48;

TEST(ColorSpace, LabOfWhiteBlackAndBack) {
    float l, a, b;
    RGB2Lab(1, 1, 1, &l, &a, &b);
    EXPECT_NEAR(l, 1.0f, 1e-3);
    EXPECT_NEAR(a, 0.5f, 1e-3);
    EXPECT_NEAR(b, 0.5f, 1e-3);
    RGB2Lab(0, 0, 0, &l, &a, &b);
    EXPECT_NEAR(l, 0.0f, 1e-6);
    EXPECT_NEAR(a, 0.5f, 1e-6);
    for (const auto& c : {std::array<float, 3>{0.8f, 0.2f, 0.1f}, {0.1f, 0.6f, 0.9f}, {0.5f, 0.5f, 0.5f}}) {
        float r, g, bb;
        RGB2Lab(c[0], c[1], c[2], &l, &a, &b);
        Lab2RGB(l, a, b, &r, &g, &bb);
        EXPECT_NEAR(r, c[0], 2e-3);
        EXPECT_NEAR(g, c[1], 2e-3);
        EXPECT_NEAR(bb, c[2], 2e-3);
    }
}

class TTPTFaceSwap : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        frame_ = std::make_unique<_SF_FrameData>();
        frame_->faceFrameDataArr.faceCount = 1;
        _SF_FaceFrameData& f = frame_->faceFrameDataArr.faceItemArr[0];
        f.facePointsCount = 106;
        for (int k = 0; k < 212; ++k) f.facePoints[k] = 0.5f + (FaceReferenceTexCoords[k] - 0.5f) * 0.8f;
        f_ = create("TTPTFaceSwapFilter");
        setFloat(f_, "MorphIntensity", 0);
        ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, &ext_, sizeof ext_), SF_Result_Success);
        strcpy(ext_.facePath, png("face.png", UniformFrame(32, 32, 0, 200, 0, 255)).c_str());
    }
    std::string png(const std::string& name, const Image& img) {
        const std::string path = (dir_ / name).string();
        EXPECT_TRUE(SavePng(path.c_str(), img.px.data(), img.w, img.h, SF_PIXEL_FORMAT_RGBA));
        return path;
    }
    void mask(uint8_t r, uint8_t g, uint8_t b) {
        strcpy(ext_.maskPath, png("mask" + std::to_string(r) + std::to_string(g) + std::to_string(b) + ".png",
                                  UniformFrame(32, 32, r, g, b, 255))
                                  .c_str());
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success);
    }
    static const uint8_t* at(const Image& img, int x, int y) { return &img.px[(size_t(y) * img.w + x) * 4]; }
    std::unique_ptr<_SF_FrameData> frame_;
    unsigned f_ = 0;
    TTPTFaceSwapExtData ext_{};
};

TEST_F(TTPTFaceSwap, MaskChannelsChooseTheColour) {
    const Image in = UniformFrame(W, H, 128, 128, 128, 255);
    const int nx = int(frame_->faceFrameDataArr.faceItemArr[0].facePoints[2 * 44] * W);
    const int ny = int(frame_->faceFrameDataArr.faceItemArr[0].facePoints[2 * 44 + 1] * H);
    // No mask image: the frame is copied.
    EXPECT_EQ(Compare(apply(f_, in, frame_.get()).px, in.px).max, 0);
    // Green 1 keeps the image's own colour on the face.
    mask(255, 255, 255);
    Image got = apply(f_, in, frame_.get());
    EXPECT_NEAR(at(got, nx, ny)[1], 200, 2);
    EXPECT_NEAR(at(got, nx, ny)[0], 0, 2);
    EXPECT_EQ(at(got, 1, 1)[1], 128);
    // Green 0 with skin (blue) everywhere: the frame's chroma and lightness.
    mask(255, 0, 255);
    got = apply(f_, in, frame_.get());
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(got, nx, ny)[c], 128, 3) << c;
    // Red 0 leaves the frame.
    mask(0, 255, 255);
    EXPECT_EQ(Compare(apply(f_, in, frame_.get()).px, in.px).max, 0);
}

// The face and mask layers and the colour pass share one viewport and one
// switch of blending.
TEST_F(TTPTFaceSwap, ViewportAndBlendingAreSetOnceForAllItsDraws) {
    mask(255, 255, 255);
    const Image in = UniformFrame(W, H, 128, 128, 128, 255);
    Image drawn;
    const StateCalls calls = CountFrame(context(), filter(f_), in, frame_.get(), &drawn);
    EXPECT_GT(Compare(drawn.px, in.px).max, 0);
    EXPECT_EQ(calls.viewports, 1);
    EXPECT_EQ(calls.blendOffs, 1);
}

// The image's face is aligned by all 106 pairs of the record, whatever
// count of them the record names for the mesh: a record naming 105 pairs
// (its mesh then leaves out the last landmark's triangles) places the face
// where the full record does, away from that landmark.
TEST_F(TTPTFaceSwap, TheAlignmentTakesEveryPairOfTheRecord) {
    _SF_FaceFrameData& f = frame_->faceFrameDataArr.faceItemArr[0];
    for (int k = 0; k < 106; ++k) {
        f.facePoints[2 * k] = 0.5f + (FaceReferenceTexCoords[2 * k] - 0.5f) * 0.9f;
        f.facePoints[2 * k + 1] = 0.5f + (FaceReferenceTexCoords[2 * k + 1] - 0.5f) * 0.45f;
    }
    setFloat(f_, "MorphIntensity", 1);
    mask(255, 255, 255);
    const Image in = UniformFrame(W, H, 128, 128, 128, 255);
    const Image full = apply(f_, in, frame_.get());
    ext_.faceTextureCoordsCount = 210;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success);
    const Image fewer = apply(f_, in, frame_.get());
    // Rows below the eyes (landmark 105 lies at the eye line).
    const int eyes = int((0.5f + (FaceReferenceTexCoords[2 * 105 + 1] - 0.5f) * 0.45f) * H);
    int changed = 0, face = 0;
    for (int y = eyes + 3; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t i = (size_t(y) * W + x) * 4;
            changed += std::abs(full.px[i + 1] - fewer.px[i + 1]) > 8;
            face += full.px[i + 1] > 150;
        }
    EXPECT_GT(face, 20);
    EXPECT_EQ(changed, 0);
}

TEST_F(TTPTFaceSwap, FaceImageByMessage) {
    mask(255, 255, 255);
    const Image in = UniformFrame(W, H, 128, 128, 128, 255);
    const Image blue = UniformFrame(16, 16, 0, 0, 220, 255);
    engine_test::HostTexture host(16, 16, GL_RGBA, blue.px.data());
    const std::string message = "{\"ext_data\":{\"faceTextureID\":" + std::to_string(host.id) +
                                ",\"faceTextureW\":16,\"faceTextureH\":16,\"faceTextureCoordsCount\":212}}";
    BaseFilter* f = filter(f_);
    char reply[64];
    EXPECT_EQ(f->onReceiveMessage("{\"ext_data\":{}}", reply, sizeof reply), 1);
    EXPECT_EQ(f->onReceiveMessage("not json", reply, sizeof reply), 1);
    Image got = apply(f_, in, frame_.get());
    const int nx = W / 2, ny = H / 2;
    EXPECT_NEAR(at(got, nx, ny)[1], 200, 2);  // still the file's face
    ASSERT_EQ(f->onReceiveMessage(message.c_str(), reply, 34), 0);
    EXPECT_STREQ(reply, "FaceSwapeFilter Received Message.");
    got = apply(f_, in, frame_.get());
    EXPECT_NEAR(at(got, nx, ny)[2], 220, 3);
    EXPECT_NEAR(at(got, nx, ny)[1], 0, 3);
}

// A sender without room for the reply (a script's context message gives
// none, a buffer of 33 bytes has no room for the terminator) hears of the
// short buffer, but the face it handed over is taken all the same.
TEST_F(TTPTFaceSwap, AFaceSentWithoutRoomForTheReplyIsStillTaken) {
    mask(255, 255, 255);
    const Image in = UniformFrame(W, H, 128, 128, 128, 255);
    const Image blue = UniformFrame(16, 16, 0, 0, 220, 255);
    engine_test::HostTexture host(16, 16, GL_RGBA, blue.px.data());
    const std::string message = "{\"ext_data\":{\"faceTextureID\":" + std::to_string(host.id) +
                                ",\"faceTextureW\":16,\"faceTextureH\":16,\"faceTextureCoordsCount\":212}}";
    const int nx = W / 2, ny = H / 2;
    struct Case {
        bool throughContext;
        unsigned replySize;
    };
    for (const Case& k : {Case{false, 33}, Case{true, 0}}) {
        SCOPED_TRACE(k.throughContext ? "context message" : "33-byte reply buffer");
        mask(255, 255, 255);  // the file's green face again
        ASSERT_NEAR(at(apply(f_, in, frame_.get()), nx, ny)[1], 200, 2);
        char reply[64] = {};
        const int result = k.throughContext ? context()->sendMessage(f_, message.c_str())
                                            : filter(f_)->onReceiveMessage(message.c_str(), reply, k.replySize);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(reply[0], '\0');
        const Image got = apply(f_, in, frame_.get());
        EXPECT_NEAR(at(got, nx, ny)[2], 220, 3);
        EXPECT_NEAR(at(got, nx, ny)[1], 0, 3);
    }
}

// The size a message gives is taken whatever it is: a face past what this
// GL can hold replaces the file's face, and frames go on being drawn.
TEST_F(TTPTFaceSwap, AFaceOfAnySizeIsTaken) {
    const Image in = UniformFrame(W, H, 128, 128, 128, 255);
    const Image blue = UniformFrame(16, 16, 0, 0, 220, 255);
    engine_test::HostTexture host(16, 16, GL_RGBA, blue.px.data());
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    for (const uint64_t side : {uint64_t(largest) + 1, uint64_t(3000000000u)}) {
        SCOPED_TRACE(side);
        mask(255, 255, 255);
        const int nx = W / 2, ny = H / 2;
        ASSERT_NEAR(at(apply(f_, in, frame_.get()), nx, ny)[1], 200, 2);
        const std::string message = "{\"ext_data\":{\"faceTextureID\":" + std::to_string(host.id) +
                                    ",\"faceTextureW\":" + std::to_string(side) + ",\"faceTextureH\":16" +
                                    ",\"faceTextureCoordsCount\":212}}";
        char reply[64] = {};
        EXPECT_EQ(filter(f_)->onReceiveMessage(message.c_str(), reply, sizeof reply), 0);
        EXPECT_STREQ(reply, "FaceSwapeFilter Received Message.");
        const Image got = apply(f_, in, frame_.get());
        EXPECT_LT(at(got, nx, ny)[1], 150) << "the file's face is still drawn";
    }
}

// Textures of different sizes are measured over what they share.
TEST_F(TTPTFaceSwap, MeanSkinColourOverTheSharedPart) {
    Texture small(context(), GL_TEXTURE_2D), large(context(), GL_TEXTURE_2D), mask(context(), GL_TEXTURE_2D);
    const Image a = UniformFrame(8, 8, 255, 255, 255, 255), b = UniformFrame(32, 32, 0, 0, 0, 255);
    small.create(8, 8, GL_RGBA, a.px.data(), GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    large.create(32, 32, GL_RGBA, b.px.data(), GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    mask.create(32, 32, GL_RGBA, UniformFrame(32, 32, 0, 0, 255, 255).px.data(), GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    float dL = 0, da = 1, db = 1;
    EXPECT_TRUE(CalculateMeanSkinColor(&small, &large, &mask, context()->sharedFrameBufferID(), 4, &dL, &da, &db));
    EXPECT_NEAR(dL, -1.0f, 1e-3);
    EXPECT_NEAR(da, 0.0f, 1e-3);
}

}  // namespace
