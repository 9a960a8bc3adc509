#include "effects/catalogue/PoseMatchGame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "effects/engine/FrameData.h"
#include "effects/filters/Archive.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/MathTypes.h"
#include "effects/render/Context.h"

namespace SaffraFilter {

namespace {

constexpr const char* kTag = "SaffraFilter";

struct HeadAngles {
    float roll, pitch, yaw;
};

HeadAngles AnglesOf(const _SF_FaceFrameData& face) {
    Matrix4f m;
    m.set(face.headPose.modelViewMat);
    const Quaternion q = m.getQuat();
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float k = 57.29578f;
    return {k * std::atan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y)),
            k * std::asin(std::clamp(2 * (w * y - x * z), -1.0f, 1.0f)),
            k * std::atan2(2 * (x * y + w * z), 1 - 2 * (y * y + z * z))};
}

// Each eye's vertical extent relative to the face's.
void calcEyeOpenIntensity(const _SF_FaceFrameData& face, float& first, float& second) {
    auto y = [&](int i) { return face.facePoints[2 * i + 1]; };
    float top = 0, bottom = 1;
    for (int i = 0; i < 106; ++i) top = std::max(top, y(i)), bottom = std::min(bottom, y(i));
    auto extent = [&](std::initializer_list<int> points) {
        float t = 0, b = 1;
        for (int i : points) t = std::max(t, y(i)), b = std::min(b, y(i));
        return t - b;
    };
    // A face of no extent gives no number (0 / 0): such an eye is neither
    // open nor closed.
    const float face_extent = top - bottom;
    first = extent({52, 53, 54, 55, 56, 57, 72, 73, 74}) / face_extent;
    second = extent({58, 59, 60, 61, 62, 63, 75, 76, 77}) / face_extent;
}

// 1 at no difference, 0 from `limit` on; a limit of 0 scores equality only.
float Closeness(float difference, float limit) {
    if (!(limit > 0)) return difference == 0 ? 1.0f : 0.0f;
    return std::clamp(1.0f - std::fabs(difference) / limit, 0.0f, 1.0f);
}

// The face record every game reads its targets into, one at a time on the
// GL thread.
_SF_FaceFrameData& ScratchFace() {
    static _SF_FaceFrameData face;
    return face;
}

}  // namespace

class PoseMatchGamePrivate {
public:
    explicit PoseMatchGamePrivate(PoseMatchGame* o) : owner(o) {}
    PoseMatchGame* owner;
    void (*callback)(int, _SF_PoseMatchGameEventData*) = nullptr;
    int32_t version = 0;
    int32_t matchType = 1;
    float headPoseProportion = 0.4f;
    int32_t maxRoationDifference = 45;
    float mouthProportion = 0.3f;
    float maxMouthIntensityDifference = 0.2f;
    float eyeProportion = 0.3f;
    float eyeOpenThreshold = 0.05f;
    std::vector<std::unique_ptr<_SF_PoseMatchGameEventData>> pendingTargets;

    void report(_SF_PoseMatchGameEventData* target) {
        if (callback != nullptr) callback(1, target);
    }
    void onReceiveEvent(int kind, const _SF_PoseMatchGameEventData* data) {
        if (kind != 0 || data == nullptr) return;
        auto copy = std::make_unique<_SF_PoseMatchGameEventData>();
        memcpy(copy.get(), data, sizeof *copy);
        pendingTargets.push_back(std::move(copy));
    }
};

PoseMatchGame::PoseMatchGame() : d_(new PoseMatchGamePrivate(this)) {}
PoseMatchGame::~PoseMatchGame() = default;

Game* PoseMatchGame::createPoseMatchGame() { return new PoseMatchGame(); }
void PoseMatchGame::destroyPoseMatchGame(Game* game) { delete dynamic_cast<PoseMatchGame*>(game); }

size_t PoseMatchGame::pendingCount() const { return d_->pendingTargets.size(); }

void PoseMatchGame::setData(void* data) {
    void (*callback)(int, _SF_PoseMatchGameEventData*) = nullptr;
    if (data != nullptr) callback = static_cast<_SF_PoseMatchGameData*>(data)->callback;
    _LogInfo(kTag, "PoseMatchGame.setData callback: %p", reinterpret_cast<void*>(callback));
    if (callback != nullptr) d_->callback = callback;
}

void PoseMatchGame::sendEvent(int32_t kind, void* data) {
    d_->onReceiveEvent(kind, static_cast<const _SF_PoseMatchGameEventData*>(data));
}

bool PoseMatchGame::readFaceFrameData(_SF_FaceFrameData& face, const std::string& text) {
    Archive a;
    if (a.loadFromJsonData(text.c_str()) != 0) {
        _LogError(kTag, "readFaceFrameData: Failed to load json data");
        return false;
    }
    face.openMouthIntensity = a.readFloat("openMouthIntensity", 0);
    const int32_t count = a.readInt32("facePointsCount", 0);
    face.facePointsCount = static_cast<uint32_t>(std::clamp(count, 0, 106));
    a.readFloatArray("facePoints", face.facePoints, 2 * face.facePointsCount);
    a.readFloatArray("modelViewMat", face.headPose.modelViewMat, 16);
    a.readFloatArray("projectionMat", face.headPose.projectionMat, 16);
    return true;
}

float PoseMatchGame::calcPoseMatchRatio(const _SF_FaceFrameData& live, const _SF_FaceFrameData& target) const {
    const float H = d_->headPoseProportion, M = d_->mouthProportion, E = d_->eyeProportion;
    const float D = static_cast<float>(d_->maxRoationDifference);
    const HeadAngles a = AnglesOf(live), b = AnglesOf(target);
    const float head =
        (Closeness(a.roll - b.roll, D) + Closeness(a.pitch - b.pitch, D) + Closeness(a.yaw - b.yaw, D)) / 3.0f * H;
    float a1 = 0, a2 = 0, b1 = 0, b2 = 0;
    calcEyeOpenIntensity(live, a1, a2);
    calcEyeOpenIntensity(target, b1, b2);
    const float theta = d_->eyeOpenThreshold;
    auto agree = [theta](float x, float y) { return (x < theta && y < theta) || (x >= theta && y >= theta); };
    const float eye = (agree(a1, b1) ? E * 0.5f : 0.0f) + (agree(a2, b2) ? E * 0.5f : 0.0f);
    const float mouth =
        Closeness(live.openMouthIntensity - target.openMouthIntensity, d_->maxMouthIntensityDifference) * M;
    // Weights that add up to nothing give no likeness rather than a division
    // by zero.
    const float total = E + H + M;
    const float ratio = total != 0 ? (head + eye + mouth) / total : 0.0f;
    _LogInfo(kTag, "headRatio:%.2f, mouthRatio:%.2f, eyeRatio:%.2f, ratio:%.2f", head, mouth, eye, ratio);
    return ratio;
}

_SF_Result PoseMatchGame::applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture*, _SF_FrameData* frameData) {
    const uint32_t faces = frameData != nullptr ? frameData->faceFrameDataArr.faceCount : 0;
    if (faces == 0) {
        _LogError(kTag, "PoseMatchGame::applyRGBA: video frame no face found");
        for (auto& target : d_->pendingTargets) {
            target->matchRatio = -1;
            d_->report(target.get());
        }
    } else {
        const _SF_FaceFrameData& live = frameData->faceFrameDataArr.faceItemArr[0];
        _SF_FaceFrameData& scratch = ScratchFace();
        for (auto& target : d_->pendingTargets) {
            memset(&scratch, 0, sizeof scratch);
            const std::string text(target->faceData, strnlen(target->faceData, sizeof target->faceData));
            if (readFaceFrameData(scratch, text)) {
                target->matchRatio = calcPoseMatchRatio(live, scratch);
                d_->report(target.get());
            } else {
                target->matchRatio = -1;
                d_->report(target.get());
                _LogError(kTag, "failed to read face frame data: id: %d", target->id);
            }
        }
    }
    d_->pendingTargets.clear();
    if (in != nullptr && out != nullptr && in->textureID != out->textureID && context() != nullptr)
        context()->copyTexture(in, out);
    return SF_Result_Success;
}

// The game's keys stand at its own level. A weight the description leaves
// out keeps its value, so a description without weights scores like a
// game that read none; an allowance or threshold it leaves out is 0.
int PoseMatchGame::readObject(const std::string& json) {
    Archive a;
    if (a.parse(json) != 0) return 0;
    d_->version = a.readInt32("version", 1);
    d_->matchType = a.readInt32("matchType", 1);
    d_->headPoseProportion = a.readFloat("headPoseProportion", d_->headPoseProportion);
    d_->maxRoationDifference = a.readInt32("maxRoationDifference", 45);
    d_->mouthProportion = a.readFloat("mouthProportion", d_->mouthProportion);
    d_->maxMouthIntensityDifference = a.readFloat("maxMouthIntensityDifference", 0);
    d_->eyeProportion = a.readFloat("eyeProportion", d_->eyeProportion);
    d_->eyeOpenThreshold = a.readFloat("eyeOpenThreshold", 0);
    return 0;
}

std::string PoseMatchGame::writeObject() const { return "{}"; }

}  // namespace SaffraFilter
