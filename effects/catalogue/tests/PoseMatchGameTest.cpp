// The pose-matching game through the flat interface, driven by a scripted
// timeline of target poses against a synthetic live face.
#include <cmath>
#include <cstring>
#include <fstream>

#include "effects/catalogue/PoseMatchGame.h"
#include "effects/catalogue/tests/CatalogueTestSupport.h"
#include "effects/engine/FrameData.h"

using namespace catalogue_test;

namespace {

constexpr int W = 32, H = 24;

struct Result {
    int kind, id;
    float ratio;
};
std::vector<Result> g_results;
void Collect(int kind, _SF_PoseMatchGameEventData* target) {
    g_results.push_back({kind, target->id, target->matchRatio});
}

// A 106-point face spanning y 0.2 .. 0.8; each eye (52..57, 72..74 and
// 58..63, 75..77) spans `eye` of it around y 0.6, its head turned by yaw
// degrees about the view axis.
struct Pose {
    float eye = 0.1f;
    float yaw = 0;
    float mouth = 0;
};

void FillPoints(float* points, const Pose& p) {
    for (int i = 0; i < 106; ++i) {
        points[2 * i] = 0.2f + 0.6f * float(i) / 105.0f;
        points[2 * i + 1] = 0.5f;
    }
    points[1] = 0.2f;
    points[3] = 0.8f;
    for (int i : {52, 53, 54, 55, 56, 57, 72, 73, 74, 58, 59, 60, 61, 62, 63, 75, 76, 77})
        points[2 * i + 1] = 0.6f + ((i % 2) ? 0.5f : -0.5f) * p.eye * 0.6f;
}

void FillMatrix(float* m, float yaw) {
    const float a = yaw * 3.14159265f / 180.0f;
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    m[0] = std::cos(a), m[1] = std::sin(a), m[4] = -std::sin(a), m[5] = std::cos(a);
}

std::string TargetJson(const Pose& p, int count = 106) {
    float points[212], mat[16];
    FillPoints(points, p);
    FillMatrix(mat, p.yaw);
    std::string s = "{\"openMouthIntensity\":" + std::to_string(p.mouth) +
                    ",\"facePointsCount\":" + std::to_string(count) + ",\"facePoints\":[";
    for (int i = 0; i < 2 * std::max(count, 0); ++i) s += (i ? "," : "") + std::to_string(points[i % 212]);
    s += "],\"modelViewMat\":[";
    for (int i = 0; i < 16; ++i) s += (i ? "," : "") + std::to_string(mat[i]);
    return s + "],\"projectionMat\":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]}";
}

class PoseMatch : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        g_results.clear();
        frame_ = std::make_unique<_SF_FrameData>();
        frame_->faceFrameDataArr.faceCount = 1;
        _SF_FaceFrameData& face = frame_->faceFrameDataArr.faceItemArr[0];
        FillPoints(face.facePoints, Pose{});
        face.facePointsCount = 106;
        FillMatrix(face.headPose.modelViewMat, 0);
    }
    unsigned createGame(const std::string& description) {
        const std::string path = (dir_ / "game.json").string();
        std::ofstream(path) << description;
        unsigned id = 0;
        EXPECT_EQ(SF_CreateGameFromFile(ctx_, path.c_str(), &id, dir_.path().c_str()), SF_Result_Success);
        _SF_PoseMatchGameData data{&Collect};
        EXPECT_EQ(SF_SetGameData(ctx_, id, &data), SF_Result_Success);
        return id;
    }
    void send(unsigned game, int id, const std::string& json, unsigned kind = 0) {
        auto target = std::make_unique<_SF_PoseMatchGameEventData>();
        memset(target.get(), 0, sizeof *target);
        target->id = id;
        strncpy(target->faceData, json.c_str(), sizeof target->faceData - 1);
        EXPECT_EQ(SF_SendGameEvent(ctx_, game, kind, target.get()), SF_Result_Success);
    }
    // One frame through the game; the frame itself passes unchanged.
    void frame(unsigned game, bool withFace = true) {
        const Image in = GradientFrame(W, H);
        engine_test::HostTexture i(W, H, GL_RGBA, in.px.data()), o(W, H, GL_RGBA, nullptr);
        _SF_Texture ir = i.record(), orr = o.record();
        frame_->faceFrameDataArr.faceCount = withFace ? 1 : 0;
        EXPECT_EQ(SF_ApplyGameRGBA(ctx_, game, &ir, &orr, nullptr, frame_.get()), SF_Result_Success);
        EXPECT_EQ(o.read(), in.px);
    }
    std::unique_ptr<_SF_FrameData> frame_;
};

// The allowances a description gives: a mouth opening 0.2 apart scores
// nothing, an eye opening below 0.05 is shut.
const char* const kWithAllowances =
    R"({"type":"PoseMatchGame","maxMouthIntensityDifference":0.2,"eyeOpenThreshold":0.05})";

TEST_F(PoseMatch, ScoresAScriptedTimeline) {
    const unsigned game = createGame(kWithAllowances);
    struct Step {
        Pose target;
        float want;
    } steps[] = {
        {{}, 1.0f},                    // the same pose
        {{0.1f, 45, 0}, 0.8667f},      // head turned by the full allowance
        {{0.01f, 0, 0}, 0.7f},         // both eyes shut
        {{0.1f, 0, 0.1f}, 0.85f},      // half the mouth allowance
        {{0.1f, 0, 0.5f}, 0.7f},       // beyond it: nothing, never less
        {{0.01f, 90, 0.5f}, 0.2667f},  // everything off but two angles
    };
    for (size_t i = 0; i < std::size(steps); ++i) send(game, int(i), TargetJson(steps[i].target));
    frame(game);
    ASSERT_EQ(g_results.size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_results[i].kind, 1);
        EXPECT_EQ(g_results[i].id, int(i));
        EXPECT_NEAR(g_results[i].ratio, steps[i].want, 1e-3);
    }
    // Targets are scored on exactly one frame.
    frame(game);
    EXPECT_EQ(g_results.size(), std::size(steps));
}

// The score is the weighted parts over the weights' sum: weights of one
// sign score alike, negative ones too.
TEST_F(PoseMatch, WeightsOfOneSignScoreAlike) {
    const struct {
        Pose target;
        float want;
    } steps[] = {{{}, 1.0f}, {{0.1f, 45, 0}, 0.8667f}, {{0.01f, 0, 0}, 0.7f}, {{0.1f, 0, 0.1f}, 0.85f}};
    for (
        const char* description :
        {R"({"type":"PoseMatchGame","maxMouthIntensityDifference":0.2,"eyeOpenThreshold":0.05,"headPoseProportion":0.4,"mouthProportion":0.3,"eyeProportion":0.3})",
         R"({"type":"PoseMatchGame","maxMouthIntensityDifference":0.2,"eyeOpenThreshold":0.05,"headPoseProportion":-0.4,"mouthProportion":-0.3,"eyeProportion":-0.3})",
         R"({"type":"PoseMatchGame","maxMouthIntensityDifference":0.2,"eyeOpenThreshold":0.05,"headPoseProportion":-4,"mouthProportion":-3,"eyeProportion":-3})"}) {
        SCOPED_TRACE(description);
        g_results.clear();
        const unsigned game = createGame(description);
        for (size_t i = 0; i < std::size(steps); ++i) send(game, int(i), TargetJson(steps[i].target));
        frame(game);
        ASSERT_EQ(g_results.size(), std::size(steps));
        for (size_t i = 0; i < std::size(steps); ++i) EXPECT_NEAR(g_results[i].ratio, steps[i].want, 1e-3) << i;
    }
}

// An allowance below 0 admits no difference at all: a turned head scores
// below an identical one, never above 1.
TEST_F(PoseMatch, ANegativeAllowanceAdmitsNoDifference) {
    const unsigned game = createGame(R"({"type":"PoseMatchGame","maxRoationDifference":-45})");
    send(game, 1, TargetJson({}));
    send(game, 2, TargetJson({0.1f, 45, 0}));
    frame(game);
    ASSERT_EQ(g_results.size(), 2u);
    EXPECT_NEAR(g_results[0].ratio, 1.0f, 1e-5);
    EXPECT_LT(g_results[1].ratio, g_results[0].ratio);
    EXPECT_LE(g_results[1].ratio, 1.0f);
}

// The mouth part follows the tracker's live opening, frame by frame.
TEST_F(PoseMatch, LiveMouthOpening) {
    const unsigned game = createGame(kWithAllowances);
    struct Step {
        float live, want;
    } steps[] = {
        {0.3f, 1.0f},     // as open as the target
        {0.2f, 0.85f},    // half the allowance away
        {0.45f, 0.775f},  // three quarters of it away, opened wider
        {0.0f, 0.7f},     // closed: beyond the allowance, nothing
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        frame_->faceFrameDataArr.faceItemArr[0].openMouthIntensity = steps[i].live;
        send(game, int(i), TargetJson({0.1f, 0, 0.3f}));
        frame(game);
        ASSERT_EQ(g_results.size(), i + 1);
        EXPECT_NEAR(g_results[i].ratio, steps[i].want, 1e-3);
    }
}

// Allowances a description leaves out are 0, whatever the game held
// before: any mouth difference scores nothing, and every eye is open, so
// shut eyes agree with open ones.
TEST_F(PoseMatch, AllowancesADescriptionLeavesOutAreZero) {
    const unsigned game = createGame(R"({"type":"PoseMatchGame"})");
    send(game, 1, TargetJson({0.01f, 0, 0}));    // both eyes shut
    send(game, 2, TargetJson({0.1f, 0, 0.1f}));  // the mouth a little open
    frame(game);
    ASSERT_EQ(g_results.size(), 2u);
    EXPECT_NEAR(g_results[0].ratio, 1.0f, 1e-3);
    EXPECT_NEAR(g_results[1].ratio, 0.7f, 1e-3);
}

TEST_F(PoseMatch, FailuresScoreMinusOne) {
    const unsigned game = createGame(R"({"type":"PoseMatchGame","headPoseProportion":0.5})");
    // No face in the frame.
    send(game, 1, TargetJson({}));
    frame(game, false);
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0].ratio, -1.0f);

    // A broken target beside a good one sent twice; another kind is ignored.
    g_results.clear();
    send(game, 2, "{not json");
    send(game, 3, TargetJson({}));
    send(game, 3, TargetJson({}));
    send(game, 4, TargetJson({}), 1);
    frame(game);
    ASSERT_EQ(g_results.size(), 3u);
    EXPECT_EQ(g_results[0].ratio, -1.0f);
    EXPECT_NEAR(g_results[1].ratio, 1.0f, 1e-5);
    EXPECT_NEAR(g_results[2].ratio, 1.0f, 1e-5);
}

// Identical faces score 1 where the plain formulas give no number: a head
// pitched a quarter turn (its quaternion rounds the pitch's sine to
// 1.0000001),
// and allowances of 0 (a difference of 0 over 0).
TEST_F(PoseMatch, IdenticalFacesScoreOneWhereTheFormulasGiveNoNumber) {
    struct Case {
        const char* description;
        bool pitched;
    };
    for (const Case& c :
         {Case{R"({"type":"PoseMatchGame"})", true},
          Case{R"({"type":"PoseMatchGame","maxRoationDifference":0,"maxMouthIntensityDifference":0})", false}}) {
        SCOPED_TRACE(c.description);
        g_results.clear();
        static const float kPitched[16] = {0.000184972072f,
                                           7.6033677e-05f,
                                           -1,
                                           0,
                                           -0.380188406f,
                                           0.924909055f,
                                           0,
                                           0,
                                           0.924909055f,
                                           0.380188406f,
                                           0.000199989474f,
                                           0,
                                           0,
                                           0,
                                           0,
                                           1};
        float* live = frame_->faceFrameDataArr.faceItemArr[0].headPose.modelViewMat;
        FillMatrix(live, 0);
        if (c.pitched) memcpy(live, kPitched, sizeof kPitched);
        const unsigned game = createGame(c.description);
        std::string target = TargetJson({});
        if (c.pitched) {
            std::string mat = "\"modelViewMat\":[";
            char number[32];
            for (int i = 0; i < 16; ++i) {
                snprintf(number, sizeof number, "%s%.9g", i ? "," : "", double(kPitched[i]));
                mat += number;
            }
            const size_t at = target.find("\"modelViewMat\":[");
            const size_t end = target.find(']', at);
            target.replace(at, end - at + 1, mat + "]");
        }
        send(game, 1, target);
        frame(game);
        ASSERT_EQ(g_results.size(), 1u);
        EXPECT_NEAR(g_results[0].ratio, 1.0f, 1e-5);
    }
}

// A live face of no vertical extent has no eye openness: its eyes agree
// with no target's, closed or open.
TEST_F(PoseMatch, AFaceOfNoExtentHasEyesThatAgreeWithNone) {
    float* points = frame_->faceFrameDataArr.faceItemArr[0].facePoints;
    for (int i = 0; i < 106; ++i) points[2 * i + 1] = 0.5f;
    const unsigned game = createGame(R"({"type":"PoseMatchGame"})");
    send(game, 1, TargetJson({0.01f, 0, 0}));
    send(game, 2, TargetJson({0.1f, 0, 0}));
    frame(game);
    ASSERT_EQ(g_results.size(), 2u);
    EXPECT_NEAR(g_results[0].ratio, 0.7f, 1e-5);  // head 0.4 and mouth 0.3, no eye
    EXPECT_NEAR(g_results[1].ratio, 0.7f, 1e-5);
}

// A target lands in a face record of the frame data: its landmarks and
// mouth opening where the tracker puts a live face's, its matrices in the
// head pose; what it does not carry is left as it was.
TEST(PoseMatchTarget, ATargetIsReadIntoTheFrameDataFaceRecord) {
    auto face = std::make_unique<_SF_FaceFrameData>();
    memset(face.get(), 0, sizeof *face);
    face->score = 7;
    ASSERT_TRUE(SaffraFilter::PoseMatchGame::readFaceFrameData(*face, TargetJson({0.1f, 30, 0.25f})));
    EXPECT_EQ(face->facePointsCount, 106u);
    EXPECT_FLOAT_EQ(face->openMouthIntensity, 0.25f);
    EXPECT_NEAR(face->facePoints[3], 0.8f, 1e-6);
    EXPECT_NEAR(face->headPose.modelViewMat[1], 0.5f, 1e-5);  // sin 30 degrees
    EXPECT_EQ(face->headPose.projectionMat[15], 1.0f);
    EXPECT_EQ(face->score, 7);
}

// Counts beyond the layout are cut to it, text without a terminator is
// read within its field, and weights that add up to nothing score 0.
TEST_F(PoseMatch, BoundsAndZeroWeights) {
    const unsigned game = createGame(R"({"type":"PoseMatchGame"})");
    send(game, 1, TargetJson({}, 300));
    auto target = std::make_unique<_SF_PoseMatchGameEventData>();
    memset(target.get(), '{', sizeof *target);
    target->id = 2;
    EXPECT_EQ(SF_SendGameEvent(ctx_, game, 0, target.get()), SF_Result_Success);
    frame(game);
    ASSERT_EQ(g_results.size(), 2u);
    EXPECT_NEAR(g_results[0].ratio, 1.0f, 1e-5);
    EXPECT_EQ(g_results[1].ratio, -1.0f);

    g_results.clear();
    const unsigned none =
        createGame(R"({"type":"PoseMatchGame","headPoseProportion":0,"mouthProportion":0,"eyeProportion":0})");
    send(none, 1, TargetJson({}));
    frame(none);
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(g_results[0].ratio, 0.0f);
}

}  // namespace
