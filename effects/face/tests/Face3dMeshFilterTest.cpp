// The 3D model on the face: an OBJ model drawn in head space with depth
// over the frame, moved, turned and scaled by the parameters, one copy per
// face with the depth cleared between faces; the clip the record names,
// the model dropped by an empty path, a texture that does not load, and
// the description with its reader defaults.
#include <cmath>
#include <fstream>

#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/face/Face3dMeshFilter.h"
#include "effects/face/tests/FaceTestSupport.h"
#include "effects/model/tests/BundleWriter.h"
#include "effects/rendertree/RendererTreeNode.h"

using namespace face_test;
using namespace SaffraFilter;
using model_test::binaryBundle;
using model_test::Bytes;

namespace {

constexpr int W = 96, H = 96;
constexpr float kFocal = 1.7320508f, kNear = 1, kFar = 1000;

TEST(HeadRotation, ZThenXThenY) {
    const float q = 1.5707964f;
    const struct {
        float a, b, c;
        Vec3f from, to;
    } cases[] = {{0, 0, 0, Vec3f(1, 2, 3), Vec3f(1, 2, 3)},
                 {q, 0, 0, Vec3f(0, 1, 0), Vec3f(0, 0, 1)},
                 {q, 0, q, Vec3f(1, 0, 0), Vec3f(0, 0, 1)},
                 {0, q, 0, Vec3f(0, 0, 1), Vec3f(1, 0, 0)}};
    for (const auto& c : cases) {
        const Quaternion r = HeadRotation(c.a, c.b, c.c);
        const Vec3f got = r * c.from;
        EXPECT_NEAR(got.x, c.to.x, 1e-5) << c.a << " " << c.b << " " << c.c;
        EXPECT_NEAR(got.y, c.to.y, 1e-5) << c.a << " " << c.b << " " << c.c;
        EXPECT_NEAR(got.z, c.to.z, 1e-5) << c.a << " " << c.b << " " << c.c;
    }
    const Quaternion none = HeadRotation(0, 0, 0);
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.y, 0);
    EXPECT_EQ(none.z, 0);
    EXPECT_EQ(none.w, 1);
}

class Face3dMesh : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        f_ = create("Face3dMeshFilter");
        ext_ = std::make_unique<Face3dMeshExtData>();
        placeHead(face(), 0, 0, -400);
        // Texture names resolve in the test's folder.
        context()->setGlobalResDir((dir_.path().string() + "/").c_str());
        png("red.png", UniformFrame(2, 2, 255, 0, 0, 255));
        // Left half blue, right half red.
        Image halves(8, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 8; ++x) {
                uint8_t* p = &halves.px[(size_t(y) * 8 + x) * 4];
                p[0] = x < 4 ? 0 : 255, p[1] = 0, p[2] = x < 4 ? 255 : 0, p[3] = 255;
            }
        png("halves.png", halves);
    }
    // A head at (x, y, z) before a 60-degree camera.
    static void placeHead(_SF_FaceFrameData& f, float x, float y, float z) {
        const float mv[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
        const float p[16] = {kFocal,
                             0,
                             0,
                             0,
                             0,
                             kFocal,
                             0,
                             0,
                             0,
                             0,
                             (kFar + kNear) / (kNear - kFar),
                             -1,
                             0,
                             0,
                             2 * kFar * kNear / (kNear - kFar),
                             0};
        memcpy(f.headPose.modelViewMat, mv, sizeof mv);
        memcpy(f.headPose.projectionMat, p, sizeof p);
    }
    // Where a head-space point of face 0 lands in the read-back image: the
    // head pose, y mirrored in eye space, then the projection.
    Centre project(const Vec3f& p) {
        const float* mv = face().headPose.modelViewMat;
        const Vec3f eye(p.x + mv[12], -(p.y + mv[13]), p.z + mv[14]);
        const double w = -eye.z;
        return {(kFocal * eye.x / w + 1) / 2, (kFocal * eye.y / w + 1) / 2};
    }
    // The model's one material takes the filter's texture.
    std::string obj(const std::string& name, std::string text) {
        std::ofstream((dir_ / "skin.mtl").string()) << "newmtl skin\n";
        const size_t object = text.find("\no ");
        text.insert(text.find('\n', object + 1) + 1, "usemtl skin\n");
        std::ofstream((dir_ / name).string()) << "mtllib skin.mtl\n" << text;
        return (dir_ / name).string();
    }
    // A cube of half size h about the origin.
    std::string cube(float h) {
        std::string s;
        for (int i = 0; i < 8; ++i)
            s += "v " + std::to_string(i & 1 ? h : -h) + " " + std::to_string(i & 2 ? h : -h) + " " +
                 std::to_string(i & 4 ? h : -h) + "\n";
        s += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\no cube\n";
        s += "f 1/1 2/2 4/3 3/4\nf 5/1 7/2 8/3 6/4\nf 1/1 3/2 7/3 5/4\nf 2/1 6/2 8/3 4/4\nf 1/1 5/2 6/3 2/4\n"
             "f 3/1 4/2 8/3 7/4\n";
        return obj("cube.obj", s);
    }
    void send(const std::string& mesh, const std::string& texture) {
        CopyText(ext_->meshPath, mesh);
        CopyText(ext_->texturePath, texture);
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, ext_.get()), SF_Result_Success);
    }
    Image frame() { return apply(f_, UniformFrame(W, H, 0, 90, 0, 255), frame_.get()); }
    static bool red(const Image& img, const Centre& c) {
        const Rgba p = at(img, c.u, c.v);
        return p[0] > 0.9 && p[1] < 0.1 && p[2] < 0.1;
    }
    static bool blue(const Image& img, const Centre& c) {
        const Rgba p = at(img, c.u, c.v);
        return p[2] > 0.9 && p[0] < 0.1 && p[1] < 0.1;
    }
    static bool input(const Image& img, const Centre& c) {
        const Rgba p = at(img, c.u, c.v);
        return p[0] < 0.05 && std::abs(p[1] * 255 - 90) < 2 && p[2] < 0.05;
    }
    unsigned f_ = 0;
    std::unique_ptr<Face3dMeshExtData> ext_;
};

// A small blue square in front of a large red one that the file lists
// after it: the depth test keeps the near square on top.
TEST_F(Face3dMesh, ModelDrawnWithDepthOverTheFrame) {
    send(obj("cards.obj",
             "v -20 -20 40\nv 20 -20 40\nv 20 20 40\nv -20 20 40\n"
             "v -60 -60 0\nv 60 -60 0\nv 60 60 0\nv -60 60 0\n"
             "vt 0.1 0.5\nvt 0.4 0.5\nvt 0.6 0.5\nvt 0.9 0.5\no cards\n"
             "f 1/1 2/2 3/2 4/1\nf 5/3 6/4 7/4 8/3\n"),
         "halves.png");
    const Image got = frame();
    EXPECT_TRUE(blue(got, project(Vec3f(0, 0, 40))));
    EXPECT_TRUE(red(got, project(Vec3f(45, 45, 0))));
    EXPECT_TRUE(red(got, project(Vec3f(-45, 30, 0))));
    EXPECT_TRUE(input(got, project(Vec3f(80, 0, 0))));
    EXPECT_TRUE(input(got, {0.05, 0.05}));
    EXPECT_TRUE(filter(f_)->isAllowSameInputOutput());
}

// The offset moves the model along the head's axes whatever the turn, and
// the scale acts about the model's own origin, not on the offset.
TEST_F(Face3dMesh, PlacementByTheParameters) {
    send(cube(10), "red.png");
    const struct {
        float tx, ty, tz, ry, scale;
        Vec3f probe;  // lies in the model
        Vec3f away;   // does not
    } cases[] = {{0, 0, 0, 0, 1, Vec3f(0, 0, 0), Vec3f(30, 0, 0)},
                 {100, 0, 0, 0, 1, Vec3f(100, 0, 0), Vec3f(0, 0, 0)},
                 {100, 0, 0, 0.7853982f, 1, Vec3f(100, 0, 0), Vec3f(0, 0, 0)},
                 {0, 80, 0, 0, 1, Vec3f(0, 80, 0), Vec3f(0, 0, 0)},
                 {100, 0, 0, 0, 4, Vec3f(130, 0, 0), Vec3f(100, 55, 0)},
                 {0, 0, 150, 0, 1, Vec3f(0, 0, 150), Vec3f(0, 25, 150)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tx << " " << c.ty << " " << c.tz << " " << c.ry << " " << c.scale);
        setFloat(f_, "TranslateX", c.tx);
        setFloat(f_, "TranslateY", c.ty);
        setFloat(f_, "TranslateZ", c.tz);
        setFloat(f_, "RotateY", c.ry);
        setFloat(f_, "Scale", c.scale);
        const Image got = frame();
        EXPECT_TRUE(red(got, project(c.probe)));
        EXPECT_TRUE(input(got, project(c.away)));
    }
}

// Each face gets its own model; the second starts from the first's output
// with a cleared depth buffer, so it covers the first where they overlap
// even from farther away.
TEST_F(Face3dMesh, OneModelPerFaceTheSecondOnTop) {
    send(obj("card.obj",
             "v -40 -40 0\nv 40 -40 0\nv 40 40 0\nv -40 40 0\nvt 0 0.5\nvt 1 0.5\no card\n"
             "f 1/1 2/2 3/2 4/1\n"),
         "halves.png");
    frame_->faceFrameDataArr.faceCount = 2;
    frame_->faceFrameDataArr.faceItemArr[1] = face();
    placeHead(face(), -30, 0, -400);
    placeHead(frame_->faceFrameDataArr.faceItemArr[1], 30, 0, -450);
    const Image got = frame();
    // Face 0 shows its right (red) half at x 0; face 1 its left (blue) half.
    EXPECT_TRUE(blue(got, project(Vec3f(30, 0, 0))));
    // Only face 0's card reaches its own left edge region, only face 1's the
    // far right.
    EXPECT_TRUE(blue(got, project(Vec3f(-25, 0, 0))));
    const Centre right = project(Vec3f(94, 0, -50));
    EXPECT_TRUE(red(got, right));
    // One face alone: the card's red half at x 0.
    frame_->faceFrameDataArr.faceCount = 1;
    EXPECT_TRUE(red(frame(), project(Vec3f(20, 0, 0))));
}

// Two clips, one 1 s long and one 4 s long: the clip time at 3.5 s of
// looped play tells which one runs.
TEST_F(Face3dMesh, ClipTheRecordNames) {
    const std::string model = (dir_ / "arm.sfmodel").string();
    model_test::writeFile(
        model,
        binaryBundle(2, 5, {{"n", 2, Bytes().u32(1).bytes(model_test::node25("shoulder", Vec3f(0, 0, 0), "", {}))}}));
    auto clip = [](const char* name, float length) {
        Bytes b;
        b.str(name)
            .f32(length)
            .u32(1)
            .str("shoulder")
            .u32(2)
            .f32(0)
            .u8(4)
            .floats({0, 0, 0})
            .f32(length)
            .u8(4)
            .floats({1, 0, 0});
        return b;
    };
    model_test::writeFile(
        (dir_ / "arm.sfanim").string(),
        binaryBundle(2, 5, {{"shortanimation", 3, clip("short", 1)}, {"longanimation", 3, clip("long", 4)}}));
    auto* mesh = dynamic_cast<Face3dMeshFilter*>(filter(f_));
    // Indices into the model's list of clips; outside it, the first.
    const struct {
        int32_t index;
        size_t plays;
    } cases[] = {{0, 0}, {1, 1}, {-1, 0}, {2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        ext_->animationClipIndex = c.index;
        ext_->animationPlayMode = AnimationWrapLoop;
        now_ = 10000;
        send(model, "");
        frame();  // loads the model and starts the clip at 10 s
        ASSERT_NE(mesh->model(), nullptr);
        const std::vector<std::string> names = mesh->model()->getAnimationClipNames();
        ASSERT_EQ(names.size(), 2u);
        now_ = 13500;
        frame();
        EXPECT_NEAR(mesh->model()->clipTime(), names[c.plays] == "long" ? 3.5f : 0.5f, 1e-3);
    }
}

TEST_F(Face3dMesh, NoModelShowsTheInput) {
    send(cube(30), "red.png");
    ASSERT_TRUE(red(frame(), {0.5, 0.5}));
    // An empty path drops the model.
    send("", "red.png");
    Image got = frame();
    EXPECT_TRUE(input(got, {0.5, 0.5}));
    EXPECT_EQ(dynamic_cast<Face3dMeshFilter*>(filter(f_))->model(), nullptr);
    // A texture that does not load skips the drawing on every frame and
    // says so each time.
    engine_test::LogCapture log;
    send(cube(30), "missing.png");
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(input(frame(), {0.5, 0.5}));
    EXPECT_EQ(log.count("Texture load failed:"), 2u);
    // A model file that cannot be read draws nothing.
    send((dir_ / "absent.obj").string(), "red.png");
    EXPECT_TRUE(input(frame(), {0.5, 0.5}));
}

// A description read into a filter that already draws a model shows the
// model it names from the next frame on: here none.
TEST_F(Face3dMesh, ADescriptionReadLaterReplacesTheModel) {
    send(cube(30), "red.png");
    ASSERT_TRUE(red(frame(), {0.5, 0.5}));
    ASSERT_EQ(filter(f_)->readObject(
                  R"({"type": "Face3dMeshFilter", "ext_data": {"meshPath": "", "texturePath": "red.png"}})"),
              0);
    EXPECT_TRUE(input(frame(), {0.5, 0.5}));
    EXPECT_EQ(dynamic_cast<Face3dMeshFilter*>(filter(f_))->model(), nullptr);
}

// The debug image shows the frame alone.
TEST_F(Face3dMesh, DebugImageWithoutTheModel) {
    send(cube(30), "red.png");
    Image debug;
    const Image got = apply(f_, UniformFrame(W, H, 0, 90, 0, 255), frame_.get(), &debug);
    EXPECT_TRUE(red(got, {0.5, 0.5}));
    EXPECT_TRUE(input(debug, {0.5, 0.5}));
    EXPECT_TRUE(input(debug, {0.05, 0.05}));
}

TEST_F(Face3dMesh, DescriptionAndReaderDefaults) {
    ext_->triggers = 2, ext_->openMouthThreshold = 0.5f, ext_->animationClipIndex = 3, ext_->animationPlayMode = 2;
    send("hat.obj", "hat.png");
    Face3dMeshFilter copy;
    copy.setType("Face3dMeshFilter");
    ASSERT_EQ(copy.readObject(filter(f_)->writeObject(false)), 0);
    auto back = std::make_unique<Face3dMeshExtData>();
    copy.extData(back.get(), sizeof *back);
    EXPECT_EQ(FieldText(back->meshPath), "hat.obj");
    EXPECT_EQ(FieldText(back->texturePath), "hat.png");
    EXPECT_EQ(back->triggers, 2);
    EXPECT_FLOAT_EQ(back->openMouthThreshold, 0.5f);
    EXPECT_EQ(back->animationClipIndex, 3);
    EXPECT_EQ(back->animationPlayMode, 2);

    const struct {
        const char* json;
        int32_t triggers;
        float threshold;
    } cases[] = {{R"({"type": "Face3dMeshFilter", "ext_data": {"meshPath": "a.obj"}})", -1, 0.35f},
                 {R"({"type": "Face3dMeshFilter"})", 0, 0}};
    for (const auto& c : cases) {
        Face3dMeshFilter fresh;
        fresh.setType("Face3dMeshFilter");
        ASSERT_EQ(fresh.readObject(c.json), 0);
        fresh.extData(back.get(), sizeof *back);
        EXPECT_EQ(back->triggers, c.triggers) << c.json;
        EXPECT_FLOAT_EQ(back->openMouthThreshold, c.threshold) << c.json;
    }
    // Paths longer than the field are cut to 1023 bytes.
    Face3dMeshFilter longer;
    longer.setType("Face3dMeshFilter");
    ASSERT_EQ(longer.readObject(R"({"type": "Face3dMeshFilter", "ext_data": {"meshPath": ")" + std::string(3000, 'm') +
                                R"("}})"),
              0);
    longer.extData(back.get(), sizeof *back);
    EXPECT_EQ(FieldText(back->meshPath).size(), 1023u);
}

}  // namespace
