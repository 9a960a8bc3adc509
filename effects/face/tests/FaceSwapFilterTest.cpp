// The face swap: the source face from a file or from the host's texture
// by message, warped onto the tracked face and merged by the seamless
// region blend with the looping blur's step.
#include "effects/face/FaceSwapFilter.h"
#include "effects/face/tests/FaceTestSupport.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 256, H = 256;

std::vector<int> LoopOffsets(int step) {
    std::vector<int> o{0};
    for (int i = 1; i < 20; i += step) o.push_back(-i), o.push_back(i);
    return o;
}

class FaceSwap : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        setFace(SwapFaceLayout());
        f_ = create("FaceSwapFilter");
        ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, &ext_, sizeof ext_), SF_Result_Success);
        strcpy(ext_.maskPath, png("mask.png", UniformFrame(8, 8, 255, 255, 255, 255)).c_str());
    }
    void setFaceImage(const Image& img) {
        strcpy(ext_.facePath, png("face.png", img).c_str());
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success);
    }
    unsigned f_ = 0;
    FaceSwapExtData ext_{};
};

TEST_F(FaceSwap, DefaultLayouts) {
    EXPECT_EQ(ext_.faceIndicesCount, 477u);
    EXPECT_EQ(ext_.maskIndicesCount, 501u);
    EXPECT_FLOAT_EQ(ext_.faceTextureCoords[0], 0.15012f);
    EXPECT_EQ(ext_.faceLandmarkMode, 106);
}

struct StepCase {
    const char* name;
    float blurStep;
    int step;
};
class SwapSteps : public FaceSwap, public ::testing::WithParamInterface<StepCase> {};

// Deep inside the face the source keeps its detail over the frame's
// colour; the blur's sampling step is the truncated "BlurStep", held to
// 1..6.
TEST_P(SwapSteps, SourceDetailOverTheFrame) {
    const Image in = UniformFrame(W, H, 70, 100, 130, 255), source = CoordImage(64, 64, 255);
    setFaceImage(source);
    setFloat(f_, "BlurStep", GetParam().blurStep);
    setFloat(f_, "Opacity", 0.9f);
    const Image got = apply(f_, in, frame_.get());
    int checked = 0;
    EXPECT_LE(SeamlessWorst(got, source, in, SwapFaceLayout(), LoopOffsets(GetParam().step), 0.9, &checked), 3.0);
    EXPECT_GT(checked, 10);
}

INSTANTIATE_TEST_SUITE_P(Face, SwapSteps,
                         ::testing::Values(StepCase{"two", 2.9f, 2}, StepCase{"six", 6, 6},
                                           StepCase{"belowRange", 0, 1}, StepCase{"aboveRange", 40, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaceSwap, PassThroughCases) {
    const Image in = GradientFrame(W, H);
    // No source face yet.
    EXPECT_EQ(Compare(apply(f_, in, frame_.get()).px, in.px).max, 0);
    setFaceImage(CoordImage(32, 32, 255));
    // A 68-point face is left alone.
    face().facePointsCount = 68;
    EXPECT_EQ(Compare(apply(f_, in, frame_.get()).px, in.px).max, 0);
    face().facePointsCount = 106;
    // Opacity 0 gives the frame (made opaque).
    setFloat(f_, "Opacity", 0);
    EXPECT_LE(Compare(apply(f_, in, frame_.get()).px, in.px, false).max, 1);
}

// Stripes of one channel: the seamless blend passes on the detail, not
// the flat colour, so the channel that varies tells which face was used.
Image Stripes(int channel) {
    Image img(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = &img.px[(size_t(y) * 16 + x) * 4];
            p[0] = p[1] = p[2] = 0, p[3] = 255;
            p[channel] = x % 2 ? 220 : 0;
        }
    return img;
}

// Which channel carries detail along a run through the nose of a frame
// drawn over a flat grey one.
int DetailChannel(const Image& got, const _SF_FaceFrameData& face) {
    const int y = int(face.facePoints[2 * 45 + 1] * H), x0 = int(face.facePoints[2 * 45] * W);
    double g = 0, b = 0;
    for (int x = x0 - 20; x <= x0 + 20; ++x) {
        const uint8_t* p = &got.px[(size_t(y) * W + x) * 4];
        g += std::abs(p[1] - 128), b += std::abs(p[2] - 128);
    }
    return g > 4 * b + 40 ? 1 : b > 4 * g + 40 ? 2 : 0;
}

std::string FaceMessage(GLuint texture, int w) {
    return "{\"ext_data\":{\"faceTextureID\":" + std::to_string(texture) + ",\"faceTextureW\":" + std::to_string(w) +
           ",\"faceTextureH\":16,\"faceTextureCoordsCount\":212}}";
}

TEST_F(FaceSwap, SourceFaceByMessage) {
    setFaceImage(Stripes(1));
    const Image in = UniformFrame(W, H, 128, 128, 128, 255);
    const Image blue = Stripes(2);
    engine_test::HostTexture host(16, 16, GL_RGBA, blue.px.data());
    auto message = [&](int w) { return FaceMessage(host.id, w); };
    auto detailChannel = [&] { return DetailChannel(apply(f_, in, frame_.get()), face()); };
    BaseFilter* f = filter(f_);
    char reply[64] = {};
    EXPECT_EQ(detailChannel(), 1);
    EXPECT_EQ(f->onReceiveMessage("{\"other\":{}}", reply, sizeof reply), 1);
    EXPECT_EQ(f->onReceiveMessage(message(0).c_str(), reply, sizeof reply), 1);
    EXPECT_EQ(detailChannel(), 1);
    // A short reply buffer: refused, but the texture is taken.
    EXPECT_EQ(f->onReceiveMessage(message(16).c_str(), reply, 33), 1);
    EXPECT_EQ(detailChannel(), 2);
    ASSERT_EQ(f->onReceiveMessage(message(16).c_str(), reply, 34), 0);
    EXPECT_STREQ(reply, "FaceSwapeFilter Received Message.");
    // Ext data naming a file brings the file's face back.
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success);
    EXPECT_EQ(detailChannel(), 1);
}

// An archive naming a face file, read after a face message and before any
// frame has taken the message in, brings the file's face back as ext data
// does.
TEST_F(FaceSwap, AnArchiveReadAfterAFaceMessageLoadsTheFile) {
    setFaceImage(Stripes(1));
    const std::string description = filter(f_)->writeObject(false);
    const Image in = UniformFrame(W, H, 128, 128, 128, 255);
    const Image blue = Stripes(2);
    engine_test::HostTexture host(16, 16, GL_RGBA, blue.px.data());
    char reply[64] = {};
    ASSERT_EQ(filter(f_)->onReceiveMessage(FaceMessage(host.id, 16).c_str(), reply, sizeof reply), 0);
    ASSERT_EQ(filter(f_)->readObject(description), 0);
    EXPECT_EQ(DetailChannel(apply(f_, in, frame_.get()), face()), 1);
    // Read once a frame has taken a message in, likewise.
    ASSERT_EQ(filter(f_)->onReceiveMessage(FaceMessage(host.id, 16).c_str(), reply, sizeof reply), 0);
    EXPECT_EQ(DetailChannel(apply(f_, in, frame_.get()), face()), 2);
    ASSERT_EQ(filter(f_)->readObject(description), 0);
    EXPECT_EQ(DetailChannel(apply(f_, in, frame_.get()), face()), 1);
}

// The host's texture is taken whatever size the message gives it: a size
// the GL cannot hold is refused where the copy's storage is made, and the
// message is answered as taken all the same.
TEST_F(FaceSwap, AFaceMessageOfAnySizeIsTaken) {
    setFaceImage(Stripes(1));
    const Image blue = Stripes(2);
    engine_test::HostTexture host(16, 16, GL_RGBA, blue.px.data());
    const Image in = UniformFrame(W, H, 128, 128, 128, 255);
    for (const char* side : {"16385", "40000"}) {
        SCOPED_TRACE(side);
        const std::string message = "{\"ext_data\":{\"faceTextureID\":" + std::to_string(host.id) +
                                    ",\"faceTextureW\":" + side + ",\"faceTextureH\":16}}";
        char reply[64] = {};
        EXPECT_EQ(filter(f_)->onReceiveMessage(message.c_str(), reply, sizeof reply), 0);
        EXPECT_STREQ(reply, "FaceSwapeFilter Received Message.");
        EXPECT_EQ(apply(f_, in, frame_.get()).px.size(), size_t(W) * H * 4);
        // The copy into the texture the GL gave no storage is refused by the
        // GL; that refusal is the GL's own, not the filter's.
        while (glGetError() != GL_NO_ERROR) {}
    }
}

// The record handed in is the record handed back, byte for byte: paths
// that fill their whole fields keep their last bytes (they are read no
// further than their fields).
TEST_F(FaceSwap, RecordIsKeptByteForByte) {
    memset(ext_.facePath, 'f', sizeof ext_.facePath);
    memset(ext_.maskPath, 'm', sizeof ext_.maskPath);
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success);
    FaceSwapExtData back{};
    ASSERT_EQ(SF_GetFilterExtData(ctx_, f_, &back, sizeof back), SF_Result_Success);
    EXPECT_EQ(memcmp(&back, &ext_, sizeof back), 0);
    EXPECT_EQ(back.facePath[sizeof back.facePath - 1], 'f');
    EXPECT_EQ(back.maskPath[sizeof back.maskPath - 1], 'm');
}

// Whatever size a caller names, the 6164 bytes of the record come out whole
// and nothing past them is written.
TEST_F(FaceSwap, ExtDataComesOutWholeWhateverTheSizeNamed) {
    ext_.faceLandmarkMode = 68;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success);
    FaceSwapExtData whole{};
    filter(f_)->extData(&whole, sizeof whole);
    for (unsigned asked : {0u, 8u, 1024u, 6163u}) {
        SCOPED_TRACE(asked);
        std::vector<uint8_t> buffer(sizeof whole + 16, 0xA5);
        filter(f_)->extData(buffer.data(), asked);
        EXPECT_EQ(memcmp(buffer.data(), &whole, sizeof whole), 0);
        EXPECT_EQ(std::count(buffer.begin() + sizeof whole, buffer.end(), uint8_t(0xA5)), 16);
    }
}

TEST_F(FaceSwap, DescriptionWithThePlainFilterKeys) {
    ext_.faceLandmarkMode = 68;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, &ext_), SF_Result_Success);
    const std::string json = filter(f_)->writeObject(false);
    EXPECT_EQ(json.find("transform_flag"), std::string::npos);
    FaceSwapFilter copy;
    copy.setType("FaceSwapFilter");
    ASSERT_EQ(copy.readObject(json), 0);
    FaceSwapExtData back{};
    copy.extData(&back, sizeof back);
    EXPECT_EQ(memcmp(&back, &ext_, sizeof back), 0);
    ASSERT_EQ(copy.readObject("{\"type\":\"FaceSwapFilter\",\"ext_data\":{\"maskIndicesCount\":601}}"), 0);
    copy.extData(&back, sizeof back);
    EXPECT_EQ(back.faceLandmarkMode, 106);
    EXPECT_EQ(back.maskIndicesCount, 600u);
    EXPECT_EQ(back.faceTextureCoordsCount, 0u);
    // The base's answer is not passed on: its "ext_data" is read even from a
    // description that names another filter type.
    ASSERT_EQ(copy.readObject("{\"type\":\"FacialMaskFilter\",\"ext_data\":{\"facePath\":\"face.png\"}}"), 0);
    copy.extData(&back, sizeof back);
    EXPECT_STREQ(back.facePath, "face.png");
}

}  // namespace
