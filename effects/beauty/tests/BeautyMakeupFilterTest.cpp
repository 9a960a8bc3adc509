// Makeup through a lookup table limited by a mask warped onto the face:
// an identity table keeps colours, an inverting one recolours only inside
// the mesh, a black mask changes nothing; looks from documents and
// extension records are cut to the record, triangles naming missing
// vertices are dropped; the look saves and reloads. The variant with the
// head-pose outline places the outline by the pose and keeps, where the
// mesh folds, the first triangle drawn, at every output size.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/beauty/BeautyMakeupFilter.h"
#include "effects/beauty/tests/BeautyFixture.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/render/Context.h"
#include "testing/TempDir.h"

using namespace SaffraFilter;
using namespace engine_test;
using namespace beauty_test;

namespace {

constexpr int W = 64, H = 64;

// A 64 x 64 table: tile q (4 x 4 tiles) holds blue level q, red and green
// rising along the tile; `invertRed` flips red.
std::string writeTable(orvane::testing::TempDir& dir, const char* name, bool invertRed) {
    std::vector<uint8_t> px(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const int q = (y / 16) * 4 + x / 16;
            uint8_t* p = &px[(size_t(y) * 64 + x) * 4];
            const int r = (x % 16) * 17;
            p[0] = uint8_t(invertRed ? 255 - r : r), p[1] = uint8_t((y % 16) * 17), p[2] = uint8_t(q * 17), p[3] = 255;
        }
    const std::string path = (dir / name).string();
    EXPECT_TRUE(SavePng(path.c_str(), px.data(), 64, 64, SF_PIXEL_FORMAT_RGBA));
    return path;
}

std::string writeMask(orvane::testing::TempDir& dir, const char* name, uint8_t level) {
    std::vector<uint8_t> px(16 * 16 * 4, level);
    const std::string path = (dir / name).string();
    EXPECT_TRUE(SavePng(path.c_str(), px.data(), 16, 16, SF_PIXEL_FORMAT_RGBA));
    return path;
}

// A square mesh over the middle of the frame: four vertices, two triangles.
BeautyMakeupFilterExtData squareLook(const std::string& lut, const std::string& mask) {
    BeautyMakeupFilterExtData look{};
    snprintf(look.lutPath, sizeof look.lutPath, "%s", lut.c_str());
    snprintf(look.maskPath, sizeof look.maskPath, "%s", mask.c_str());
    const float coords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    std::memcpy(look.textureCoords, coords, sizeof coords);
    look.textureCoordsCount = 8;
    const uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
    std::memcpy(look.indices, indices, sizeof indices);
    look.indicesCount = 6;
    return look;
}

class Makeup : public BeautyContext {
protected:
    void SetUp() override {
        BeautyContext::SetUp();
        ASSERT_EQ(SF_CreateFilter(ctx, "BeautyMakeupFilter", &id), SF_Result_Success);
        filter = dynamic_cast<BeautyMakeupFilter*>(GetGraphicsEngine()->getContext(ctx)->getFilter(id));
        frame = std::make_unique<_SF_FrameData>();
        frame->faceFrameDataArr.faceCount = 1;
        _SF_FaceFrameData& f = frame->faceFrameDataArr.faceItemArr[0];
        f.facePointsCount = 4;  // the mesh's own vertices, one landmark each
        const float square[8] = {0.25f, 0.25f, 0.75f, 0.25f, 0.25f, 0.75f, 0.75f, 0.75f};
        std::memcpy(f.facePoints, square, sizeof square);
        inTexture = std::make_unique<HostTexture>(W, H, GL_RGBA, src.data());
        outTexture = std::make_unique<HostTexture>(W, H, GL_RGBA, nullptr);
        i = inTexture->record(), o = outTexture->record();
    }
    void TearDown() override {
        inTexture.reset(), outTexture.reset();
        BeautyContext::TearDown();
    }
    std::vector<uint8_t> run(const BeautyMakeupFilterExtData& look) {
        EXPECT_EQ(SF_SetFilterExtData(ctx, id, &look), SF_Result_Success);
        EXPECT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
        return outTexture->read();
    }

    unsigned id = 0;
    BeautyMakeupFilter* filter = nullptr;
    std::unique_ptr<_SF_FrameData> frame;
    std::vector<uint8_t> src = [] {
        std::vector<uint8_t> px(size_t(W) * H * 4);
        for (size_t k = 0; k < px.size(); k += 4) px[k] = 200, px[k + 1] = 90, px[k + 2] = 120, px[k + 3] = 255;
        return px;
    }();
    // Made once the test's GL context is current.
    std::unique_ptr<HostTexture> inTexture, outTexture;
    _SF_Texture i{}, o{};
};

TEST_F(Makeup, TableRecoloursInsideTheWarpedMask) {
    orvane::testing::TempDir dir;
    const std::string identity = writeTable(dir, "id.png", false), invert = writeTable(dir, "inv.png", true);
    const std::string white = writeMask(dir, "white.png", 255), black = writeMask(dir, "black.png", 0);
    // Without a look the frame passes through.
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);
    EXPECT_EQ(outTexture->read(), src);

    auto at = [](const std::vector<uint8_t>& px, int x, int y) { return &px[(size_t(y) * W + x) * 4]; };
    std::vector<uint8_t> got = run(squareLook(identity, white));
    EXPECT_NEAR(at(got, 32, 32)[0], 200, 3);
    EXPECT_NEAR(at(got, 32, 32)[2], 120, 3);
    got = run(squareLook(invert, white));
    EXPECT_NEAR(at(got, 32, 32)[0], 55, 3);  // red flipped inside the mesh
    EXPECT_NEAR(at(got, 32, 32)[1], 90, 3);
    EXPECT_EQ(at(got, 4, 4)[0], 200);  // outside it the frame stays
    ASSERT_EQ(SF_SetFilterParamf(ctx, id, 0, 0.5f), SF_Result_Success);
    got = run(squareLook(invert, white));
    EXPECT_NEAR(at(got, 32, 32)[0], 128, 3);
    got = run(squareLook(invert, black));
    EXPECT_EQ(got, src);

    // A 106-point face drives the 68 vertices through the selection table.
    _SF_FaceFrameData& f = frame->faceFrameDataArr.faceItemArr[0];
    f.facePointsCount = 106;
    const int corners[4] = {0, 2, 4, 6};  // landmarks of mesh vertices 0 to 3
    const float square[8] = {0.25f, 0.25f, 0.75f, 0.25f, 0.25f, 0.75f, 0.75f, 0.75f};
    for (int k = 0; k < 4; ++k)
        f.facePoints[2 * corners[k]] = square[2 * k], f.facePoints[2 * corners[k] + 1] = square[2 * k + 1];
    ASSERT_EQ(SF_SetFilterParamf(ctx, id, 0, 1.0f), SF_Result_Success);
    got = run(squareLook(invert, white));
    EXPECT_NEAR(at(got, 32, 32)[0], 55, 3);
}

// A fresh filter carries a default mesh over a mean face of the mask image,
// so a caller that only fills in the two paths of the record it reads back
// gets the makeup on the face. Each row: type, vertex count, triangle count,
// given vertices, first triangles.
template <class Record>
void DefaultMeshCoversTheFace(unsigned ctx, const char* type, uint32_t vertices, uint32_t triangles,
                              const std::vector<std::array<float, 3>>& rows,
                              const std::vector<std::array<uint16_t, 3>>& first, _SF_FrameData& frame,
                              const _SF_Texture& in, const _SF_Texture& out, HostTexture& output,
                              const std::string& lut, const std::string& mask) {
    SCOPED_TRACE(type);
    unsigned id = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, type, &id), SF_Result_Success);
    Record look{};
    ASSERT_EQ(SF_GetFilterExtData(ctx, id, &look, sizeof look), SF_Result_Success);
    ASSERT_EQ(look.textureCoordsCount, 2 * vertices);
    ASSERT_EQ(look.indicesCount, 3 * triangles);
    for (const auto& r : rows) {
        const int v = int(r[0]);
        EXPECT_FLOAT_EQ(look.textureCoords[2 * v], r[1]) << "vertex " << v;
        EXPECT_FLOAT_EQ(look.textureCoords[2 * v + 1], r[2]) << "vertex " << v;
    }
    for (size_t t = 0; t < first.size(); ++t)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(look.indices[3 * t + k], first[t][k]) << "triangle " << t;
    const float* uv = look.textureCoords;
    for (uint32_t t = 0; t < look.indicesCount; t += 3) {
        const uint16_t* tri = &look.indices[t];
        ASSERT_LT(std::max({tri[0], tri[1], tri[2]}), vertices);
        const float area = (uv[2 * tri[1]] - uv[2 * tri[0]]) * (uv[2 * tri[2] + 1] - uv[2 * tri[0] + 1]) -
                           (uv[2 * tri[1] + 1] - uv[2 * tri[0] + 1]) * (uv[2 * tri[2]] - uv[2 * tri[0]]);
        EXPECT_GT(std::fabs(area), 1e-6f) << "triangle " << t / 3;
    }

    // The face lies where the mask's mean face is: the mesh maps the mask
    // onto the frame unchanged.
    _SF_FaceFrameData& face = frame.faceFrameDataArr.faceItemArr[0];
    face.facePointsCount = 106;
    std::memset(&face.headPose, 0, sizeof face.headPose);
    const bool selected = vertices == 68;
    for (uint32_t v = 0; v < std::min(vertices, 106u); ++v) {
        const uint32_t landmark = selected ? BeautyMakeupFilter::kSelection[v] : v;
        face.facePoints[2 * landmark] = uv[2 * v], face.facePoints[2 * landmark + 1] = uv[2 * v + 1];
    }
    snprintf(look.lutPath, sizeof look.lutPath, "%s", lut.c_str());
    snprintf(look.maskPath, sizeof look.maskPath, "%s", mask.c_str());
    ASSERT_EQ(SF_SetFilterExtData(ctx, id, &look), SF_Result_Success);
    _SF_Texture i = in, o = out;
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, &frame), SF_Result_Success);
    const std::vector<uint8_t> got = output.read();
    auto red = [&](float u, float v) { return int(got[(size_t(v * H) * W + size_t(u * W)) * 4]); };
    EXPECT_NEAR(red(0.5f, 0.5f), 55, 3);   // the nose
    EXPECT_NEAR(red(0.35f, 0.4f), 55, 3);  // below the left eye
    EXPECT_NEAR(red(0.5f, 0.8f), 55, 3);   // the chin
    EXPECT_EQ(red(0.02f, 0.02f), 200);     // beside the face
    EXPECT_EQ(red(0.97f, 0.97f), 200);
    ASSERT_EQ(SF_DestroyFilter(ctx, id), SF_Result_Success);
}

// A frame that is its own output gets the makeup it gets from a separate
// input, with and without the outline variant's depth-tested mask.
TEST_F(Makeup, TheSameTextureInAndOutIsRecolouredFromACopy) {
    orvane::testing::TempDir dir;
    const BeautyMakeupFilterExtData look =
        squareLook(writeTable(dir, "inv.png", true), writeMask(dir, "white.png", 255));
    unsigned outline = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyMakeupFilter0", &outline), SF_Result_Success);
    BeautyMakeupFilter0ExtData look0{};
    std::memcpy(look0.lutPath, look.lutPath, sizeof look.lutPath);
    std::memcpy(look0.maskPath, look.maskPath, sizeof look.maskPath);
    std::memcpy(look0.textureCoords, look.textureCoords, sizeof(float) * look.textureCoordsCount);
    look0.textureCoordsCount = look.textureCoordsCount;
    std::memcpy(look0.indices, look.indices, sizeof(uint16_t) * look.indicesCount);
    look0.indicesCount = look.indicesCount;
    ASSERT_EQ(SF_SetFilterExtData(ctx, id, &look), SF_Result_Success);
    ASSERT_EQ(SF_SetFilterExtData(ctx, outline, &look0), SF_Result_Success);
    for (unsigned f : {id, outline}) {
        const auto [separate, inPlace] = separateAndInPlace(f, src, W, H, frame.get());
        EXPECT_NE(separate, src) << f;  // the look recolours the square
        EXPECT_EQ(inPlace, separate) << f;
    }
}

TEST_F(Makeup, DefaultMeshesCoverTheFaceOfTheMask) {
    orvane::testing::TempDir dir;
    const std::string invert = writeTable(dir, "inv.png", true), white = writeMask(dir, "white.png", 255);
    DefaultMeshCoversTheFace<BeautyMakeupFilterExtData>(ctx, "BeautyMakeupFilter", 68, 111,
                                                        {{0, 0.194043f, 0.431697f},
                                                         {8, 0.499482f, 0.948802f},
                                                         {16, 0.822679f, 0.434348f},
                                                         {48, 0.363935f, 0.692828f},
                                                         {67, 0.439932f, 0.715571f}},
                                                        {{58, 67, 59}, {60, 49, 48}, {58, 59, 6}}, *frame, i, o,
                                                        *outTexture, invert, white);
    DefaultMeshCoversTheFace<BeautyMakeupFilter0ExtData>(ctx, "BeautyMakeupFilter0", 120, 198,
                                                         {{0, 0.10392f, 0.277623f},
                                                          {16, 0.480438f, 0.825751f},
                                                          {32, 0.878536f, 0.28924f},
                                                          {106, 0.102486f, 0.215642f},
                                                          {107, 0.230975f, 0.096216f},
                                                          {108, 0.469298f, 0.069495f},
                                                          {109, 0.756238f, 0.100323f},
                                                          {110, 0.887354f, 0.22285f},
                                                          {111, 0.286601f, 0.762839f},
                                                          {115, 0.479054f, 0.987872f},
                                                          {119, 0.680769f, 0.760145f}},
                                                         {{57, 73, 104}, {1, 2, 52}, {0, 1, 52}}, *frame, i, o,
                                                         *outTexture, invert, white);
}

TEST_F(Makeup, HostileLooksAreCutToTheRecord) {
    BeautyMakeupFilterExtData look = squareLook("", "");
    std::memset(look.lutPath, 'a', sizeof look.lutPath);  // no terminator
    look.textureCoordsCount = 5000;
    look.indicesCount = 100000;
    look.indices[0] = 900;  // a vertex the mesh does not have
    ASSERT_EQ(SF_SetFilterExtData(ctx, id, &look), SF_Result_Success);
    BeautyMakeupFilterExtData back{};
    ASSERT_EQ(SF_GetFilterExtData(ctx, id, &back, sizeof back), SF_Result_Success);
    EXPECT_EQ(back.textureCoordsCount, 212u);
    EXPECT_EQ(back.indicesCount % 3, 0u);
    EXPECT_LE(back.indicesCount, 597u);
    for (uint32_t k = 0; k < back.indicesCount; ++k) EXPECT_LT(back.indices[k], 106);
    EXPECT_EQ(strlen(back.lutPath), 1023u);
    // The whole record comes back whatever size is named, and nothing past it.
    std::vector<uint8_t> buffer(sizeof back + 16, 0xAB);
    ASSERT_EQ(SF_GetFilterExtData(ctx, id, buffer.data(), 16), SF_Result_Success);
    EXPECT_EQ(std::memcmp(buffer.data(), &back, sizeof back), 0);
    EXPECT_EQ(std::count(buffer.begin() + sizeof back, buffer.end(), uint8_t(0xAB)), 16);
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, id, &i, &o, nullptr, frame.get()), SF_Result_Success);

    const char* hostile =
        "{\"type\":\"BeautyMakeupFilter\",\"ext_data\":{\"lutPath\":7,\"textureCoordsCount\":4000000,"
        "\"textureCoords\":[0.1,0.2,0.3],\"indicesCount\":9,\"indices\":[0,1,2,0,1,70000,\"x\",1,0]}}";
    ASSERT_EQ(SF_UpdateFilterFromData(ctx, id, hostile), SF_Result_Success);
    EXPECT_EQ(filter->look().textureCoordsCount, 2u);
    EXPECT_EQ(filter->look().indicesCount, 0u);  // one vertex: no triangle names only vertices that exist
    EXPECT_STREQ(filter->look().lutPath, "");
}

TEST_F(Makeup, LookSavesAndReloads) {
    BeautyMakeupFilterExtData look = squareLook("lut.png", "mask.png");
    ASSERT_EQ(SF_SetFilterExtData(ctx, id, &look), SF_Result_Success);
    std::vector<char> text(1 << 16);
    ASSERT_EQ(SF_SaveFilterToData(ctx, id, text.data(), int(text.size())), SF_Result_Success);
    EXPECT_EQ(std::string(text.data()).find("exclusive"), std::string::npos);
    unsigned copy = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyMakeupFilter", &copy), SF_Result_Success);
    ASSERT_EQ(SF_UpdateFilterFromData(ctx, copy, text.data()), SF_Result_Success);
    BeautyMakeupFilterExtData back{};
    ASSERT_EQ(SF_GetFilterExtData(ctx, copy, &back, sizeof back), SF_Result_Success);
    EXPECT_STREQ(back.maskPath, "mask.png");
    EXPECT_EQ(back.textureCoordsCount, 8u);
    EXPECT_EQ(back.indicesCount, 6u);
    EXPECT_EQ(back.indices[4], 3);
    EXPECT_FLOAT_EQ(back.textureCoords[7], 1.0f);
}

// Variant 0: 120-vertex record; outline vertices projected by the head
// pose (the band under the jaw only for a head facing the camera); where
// triangles overlap the first one drawn keeps the pixel.
TEST_F(Makeup, OutlineFollowsTheHeadPoseAndFirstTriangleWins) {
    orvane::testing::TempDir dir;
    const std::string invert = writeTable(dir, "inv.png", true);
    std::vector<uint8_t> half(16 * 16 * 4, 255);  // left half black, right half white
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) std::fill_n(&half[(size_t(y) * 16 + x) * 4], 3, uint8_t(0));
    const std::string mask = (dir / "half.png").string();
    ASSERT_TRUE(SavePng(mask.c_str(), half.data(), 16, 16, SF_PIXEL_FORMAT_RGBA));
    unsigned v0 = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyMakeupFilter0", &v0), SF_Result_Success);

    BeautyMakeupFilter0ExtData look{};
    snprintf(look.lutPath, sizeof look.lutPath, "%s", invert.c_str());
    snprintf(look.maskPath, sizeof look.maskPath, "%s", mask.c_str());
    for (int k = 0; k < 120; ++k) look.textureCoords[2 * k] = 0.9f, look.textureCoords[2 * k + 1] = 0.5f;
    look.textureCoordsCount = 240;
    const uint16_t outline[3] = {106, 110, 115};  // forehead ends, bottom of the jaw band
    std::memcpy(look.indices, outline, sizeof outline);
    look.indicesCount = 3;
    ASSERT_EQ(SF_SetFilterExtData(ctx, v0, &look), SF_Result_Success);
    BeautyMakeupFilter0ExtData back{};
    ASSERT_EQ(SF_GetFilterExtData(ctx, v0, &back, sizeof back), SF_Result_Success);
    EXPECT_EQ(back.textureCoordsCount, 240u);  // the plain makeup record holds 212

    // Model view scales the outline into the frame; identity projection.
    _SF_HeadPose& pose = frame->faceFrameDataArr.faceItemArr[0].headPose;
    std::memset(&pose, 0, sizeof pose);
    for (int k = 0; k < 4; ++k) pose.modelViewMat[5 * k] = k < 3 ? 1 / 200.0f : 1, pose.projectionMat[5 * k] = 1;
    auto frameWith = [&](float turned) {
        pose.modelViewMat[2] = turned;
        EXPECT_EQ(SF_ApplyFilterRGBA(ctx, v0, &i, &o, nullptr, frame.get()), SF_Result_Success);
        return outTexture->read();
    };
    auto red = [](const std::vector<uint8_t>& px, int x, int y) { return int(px[(size_t(y) * W + x) * 4]); };
    // Turned head: the jaw band keeps its first place (the origin), so the
    // triangle ends at the centre.
    std::vector<uint8_t> got = frameWith(0.5f);
    EXPECT_NEAR(red(got, 32, 41), 55, 3);  // between forehead and centre
    EXPECT_EQ(red(got, 32, 19), 200);      // below the centre
    EXPECT_EQ(red(got, 4, 60), 200);
    got = frameWith(0.0f);  // facing: the band moves under the chin
    EXPECT_NEAR(red(got, 32, 19), 55, 3);
    got = frameWith(0.5f);  // turned again: the band stays
    EXPECT_NEAR(red(got, 32, 19), 55, 3);
    // The debug picture marks the mesh's vertices, the outline's among them:
    // the top of the forehead arc lands near (0, 0.67) in clip space.
    GetGraphicsEngine()->getContext(ctx)->getFilter(v0)->setDebug(true);
    HostTexture debugTexture(W, H, GL_RGBA, nullptr);
    _SF_Texture d = debugTexture.record();
    frame->faceFrameDataArr.faceItemArr[0].facePointsCount = 106;
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, v0, &i, &o, &d, frame.get()), SF_Result_Success);
    const std::vector<uint8_t> marks = debugTexture.read();
    auto green = [&](int x, int y) {
        const uint8_t* p = &marks[(size_t(y) * W + x) * 4];
        return p[0] == 0 && p[1] == 255 && p[2] == 0;
    };
    EXPECT_TRUE(green(31, 53) || green(32, 53));
    EXPECT_FALSE(green(32, 41));  // the frame elsewhere
    GetGraphicsEngine()->getContext(ctx)->getFilter(v0)->setDebug(false);
    frame->faceFrameDataArr.faceItemArr[0].facePointsCount = 4;

    // Two triangles over the same place, black-masked and white-masked.
    _SF_FaceFrameData& f = frame->faceFrameDataArr.faceItemArr[0];
    f.facePointsCount = 7;
    std::memcpy(&f.facePoints[8], &f.facePoints[0], 6 * sizeof(float));  // landmarks 4-6 = 0-2
    for (int k = 0; k < 3; ++k) look.textureCoords[2 * k] = 0.1f;
    look.textureCoordsCount = 14;
    look.indicesCount = 6;
    for (bool blackFirst : {true, false}) {
        const uint16_t black[3] = {0, 1, 2}, white[3] = {4, 5, 6};
        std::memcpy(&look.indices[0], blackFirst ? black : white, sizeof black);
        std::memcpy(&look.indices[3], blackFirst ? white : black, sizeof black);
        ASSERT_EQ(SF_SetFilterExtData(ctx, v0, &look), SF_Result_Success);
        got = frameWith(0.0f);
        if (blackFirst) {
            EXPECT_EQ(red(got, 24, 24), 200);
        } else {
            EXPECT_NEAR(red(got, 24, 24), 55, 3);
        }
    }
    // A larger frame: the depth buffer takes the new output size, so the
    // mask covers the whole frame, not only the part the first size spanned.
    constexpr int B = 192;
    std::vector<uint8_t> big(size_t(B) * B * 4);
    for (size_t k = 0; k < big.size(); k += 4) big[k] = 200, big[k + 1] = 90, big[k + 2] = 120, big[k + 3] = 255;
    HostTexture bigIn(B, B, GL_RGBA, big.data()), bigOut(B, B, GL_RGBA, nullptr);
    _SF_Texture bi = bigIn.record(), bo = bigOut.record();
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, v0, &bi, &bo, nullptr, frame.get()), SF_Result_Success);
    const std::vector<uint8_t> wide = bigOut.read();
    EXPECT_NEAR(int(wide[(size_t(72) * B + 72) * 4]), 55, 3);  // inside the triangles, past 64 pixels
    EXPECT_EQ(int(wide[(size_t(150) * B + 150) * 4]), 200);    // outside them
    ASSERT_EQ(SF_DestroyFilter(ctx, v0), SF_Result_Success);
}

// A face brought without a head pose projects its outline through a zero
// matrix: the outline has no place on the frame, so a triangle that uses an
// outline vertex is not drawn (it is not stretched to where the outline was
// last, the frame's centre at first).
TEST_F(Makeup, AFaceWithoutAHeadPoseDrawsNoOutline) {
    orvane::testing::TempDir dir;
    unsigned v0 = 0;
    ASSERT_EQ(SF_CreateFilter(ctx, "BeautyMakeupFilter0", &v0), SF_Result_Success);
    BeautyMakeupFilter0ExtData look{};
    snprintf(look.lutPath, sizeof look.lutPath, "%s", writeTable(dir, "inv.png", true).c_str());
    snprintf(look.maskPath, sizeof look.maskPath, "%s", writeMask(dir, "white.png", 255).c_str());
    for (int k = 0; k < 120; ++k) look.textureCoords[2 * k] = 0.5f, look.textureCoords[2 * k + 1] = 0.5f;
    look.textureCoordsCount = 240;
    const uint16_t triangles[6] = {0, 1, 2, 0, 1, 106};  // the face's own, and one up to the forehead
    std::memcpy(look.indices, triangles, sizeof triangles);
    look.indicesCount = 6;
    ASSERT_EQ(SF_SetFilterExtData(ctx, v0, &look), SF_Result_Success);
    _SF_FaceFrameData& f = frame->faceFrameDataArr.faceItemArr[0];
    const float points[6] = {0.25f, 0.25f, 0.75f, 0.25f, 0.5f, 0.05f};  // a triangle below the centre
    std::memcpy(f.facePoints, points, sizeof points);
    f.facePointsCount = 3;
    std::memset(&f.headPose, 0, sizeof f.headPose);
    ASSERT_EQ(SF_ApplyFilterRGBA(ctx, v0, &i, &o, nullptr, frame.get()), SF_Result_Success);
    const std::vector<uint8_t> got = outTexture->read();
    auto red = [&](int x, int y) { return int(got[(size_t(y) * W + x) * 4]); };
    EXPECT_NEAR(red(32, 12), 55, 3);  // the face's triangle
    EXPECT_EQ(red(32, 24), 200);      // between it and the centre
    EXPECT_EQ(red(32, 40), 200);
    ASSERT_EQ(SF_DestroyFilter(ctx, v0), SF_Result_Success);
}

}  // namespace
