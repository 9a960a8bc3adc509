// Effect playback: the clock, filter mode (time ranges, ping-pong targets,
// fade-out, the end of a play-once effect), scene mode (timed or triggered
// sequences), animators, the track cache, and the editing of the effect's
// lists.
#include <algorithm>
#include <cstring>

#include "effects/engine/BaseFilter.h"
#include "effects/engine/Effect.h"
#include "effects/engine/FrameData.h"
#include "effects/engine/Game.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/Utils.h"
#include "effects/render/Context.h"
#include "effects/render/RenderBuffer.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

namespace {

const char kTag[] = "SaffraFilter";
constexpr uint64_t kClockLimit = 2000000000ull;
constexpr uint32_t kTimedBit = 16;

// Moves the selected entries one place towards the front as a block;
// nothing moves when the first selected entry is already at the front.
template <typename T, typename IdOf>
void moveUp(std::vector<T>& list, const uint32_t* ids, uint32_t count, IdOf idOf) {
    if (ids == nullptr || count == 0) return;
    auto selected = [&](const T& e) { return std::find(ids, ids + count, idOf(e)) != ids + count; };
    for (size_t i = 0; i < list.size(); ++i) {
        if (!selected(list[i])) continue;
        if (i == 0) return;
        break;
    }
    for (size_t i = 1; i < list.size(); ++i)
        if (selected(list[i])) std::swap(list[i], list[i - 1]);
}

template <typename T, typename IdOf>
void moveDown(std::vector<T>& list, const uint32_t* ids, uint32_t count, IdOf idOf) {
    if (ids == nullptr || count == 0 || list.empty()) return;
    auto selected = [&](const T& e) { return std::find(ids, ids + count, idOf(e)) != ids + count; };
    for (size_t i = list.size(); i-- > 0;) {
        if (!selected(list[i])) continue;
        if (i == list.size() - 1) return;
        break;
    }
    for (size_t i = list.size() - 1; i-- > 0;)
        if (selected(list[i])) std::swap(list[i], list[i + 1]);
}

_SF_Texture recordOf(Texture* t) { return t->toData(); }

// Times a frame operation on the context's CPU timer while the profiler is
// on; the line is printed however the operation ends, a refused frame too.
class ProfiledFrame {
public:
    ProfiledFrame(Context& context, const char* label)
        : timer_(context.config()->isProfilerOn == 1 ? context.cpuTimer() : nullptr), label_(label) {
        if (timer_) timer_->start();
    }
    ~ProfiledFrame() {
        if (timer_) timer_->end(), timer_->printElaspedTime(label_);
    }
    ProfiledFrame(const ProfiledFrame&) = delete;
    ProfiledFrame& operator=(const ProfiledFrame&) = delete;

private:
    CPUTimer* timer_;
    const char* label_;
};

}  // namespace

// ---- clock -----------------------------------------------------------------

void Effect::resetClock() {
    timestamp_ = 0;
    startTime_ = 0;
    sceneTime_ = 0;
    sceneStart_ = 0;
    lastTime_ = CurrentTime();
}

void Effect::advanceClock(bool sceneMode) {
    if (paused_) return;
    const uint64_t now = CurrentTime();
    const bool loop = duration_ != 0 && playMode_ == 0;
    if (!sceneMode) {
        if (startTime_ != 0 && timestamp_ <= kClockLimit) {
            timestamp_ = now - startTime_;
            if (loop) timestamp_ %= duration_;
        } else {
            startTime_ = now;
            timestamp_ = 0;
        }
        return;
    }
    if (lastTime_ != 0 && sceneTime_ <= kClockLimit) {
        const float speed = context_ ? context_->config()->animation2DPlaySpeed : 1.0f;
        const uint64_t delta = now >= lastTime_ ? now - lastTime_ : 0;
        sceneTime_ += static_cast<uint64_t>(std::max(0.0f, static_cast<float>(delta) * speed));
        lastTime_ = now;
        timestamp_ = sceneTime_ >= startTime_ ? sceneTime_ - startTime_ : 0;
        if (loop) timestamp_ %= duration_;
    } else {
        lastTime_ = now;
        sceneStart_ = 0;
        sceneTime_ = 0;
        startTime_ = 0;
        timestamp_ = 0;
    }
}

void Effect::restartAnimation() {
    resetClock();
    endCount_ = 0;
    currentScene_ = 0;
    for (const FilterEntry& e : filters_)
        if (BaseFilter* f = liveFilter(e)) f->restartAnimation();
    track_.clear();
    for (BaseScene* s : activeScenes_) s->setTriggered(false), s->restartAnimation();
}

void Effect::playAnimation() {
    paused_ = false;
    const uint64_t now = CurrentTime();
    if (activeScenes_.empty()) {
        startTime_ = now - timestamp_;
    } else {
        lastTime_ = now;
        sceneStart_ = 0;
        startTime_ = 0;
        timestamp_ = sceneTime_;
    }
}

void Effect::seekAnimation(uint64_t t) {
    const uint64_t now = CurrentTime();
    if (activeScenes_.empty()) {
        if (duration_ != 0 && playMode_ == 0) t %= duration_;
        timestamp_ = t;
        startTime_ = now - t;
        for (const FilterEntry& e : filters_)
            if (BaseFilter* f = liveFilter(e)) f->seekAnimation(t);
        return;
    }
    sceneTime_ = t;
    lastTime_ = now;
    timestamp_ = sceneTime_ >= startTime_ ? sceneTime_ - startTime_ : 0;
    uint64_t total = 0;
    for (BaseScene* s : activeScenes_) total += s->duration();
    if (!isTimedSequence() || total == 0) return;
    const uint64_t m = sceneTime_ % total;
    uint64_t before = 0;
    for (uint32_t i = 0; i < activeScenes_.size(); ++i) {
        const uint64_t d = activeScenes_[i]->duration();
        if (before + d > m) {
            currentScene_ = i;
            activeScenes_[i]->seekAnimation(m - before);
            return;
        }
        before += d;
    }
}

void Effect::setDuration(uint64_t d) {
    for (FilterEntry& e : filters_) {
        if (e.begin >= d) e.begin = 0;
        if (e.end >= d || e.end == 0 || e.end == duration_) e.end = d;
        if (BaseFilter* f = liveFilter(e)) {
            f->setDuration(e.end - e.begin);
            f->setStartTime(e.begin);
        }
    }
    duration_ = d;
    resetClock();
    endCount_ = 0;
}

// ---- track cache -----------------------------------------------------------

void Effect::insertTrack(uint64_t t, float x, float y) {
    if (!track_.empty()) {
        TrackData& newest = track_.back();
        if (t <= newest.timestamp) return;
        if (x == newest.x && y == newest.y) {
            newest.timestamp = t;
            return;
        }
        if (t - track_.front().timestamp > trackCacheTime_) track_.pop_front();
    }
    track_.push_back({t, x, y});
}

void Effect::recordTrack(const _SF_FrameData* frameData) {
    if (trackCacheTime_ == 0 || frameData == nullptr || frameData->trackOn == 0) return;
    // The camera matrix is column-major: elements 12 and 13 are its translation.
    insertTrack(timestamp_, frameData->cameraMat[12], frameData->cameraMat[13]);
}

void Effect::setTrackData(const _SF_EffectTrackData* records, uint32_t n) {
    if (records == nullptr) return;
    for (uint32_t i = 0; i < n; ++i) insertTrack(records[i].timestamp, records[i].x, records[i].y);
}

bool Effect::getTrackPosition(uint64_t t, float* x, float* y, bool* found) const {
    if (track_.empty()) return false;
    bool hit = false;
    float px = track_.back().x, py = track_.back().y;
    for (size_t i = 0; i < track_.size(); ++i) {
        if (track_[i].timestamp < t) continue;
        if (i == 0) {
            px = track_[0].x, py = track_[0].y;
        } else {
            const TrackData& a = track_[i - 1];
            const TrackData& b = track_[i];
            const float k = static_cast<float>(t - a.timestamp) / static_cast<float>(b.timestamp - a.timestamp);
            px = a.x + (b.x - a.x) * k;
            py = a.y + (b.y - a.y) * k;
        }
        hit = true;
        break;
    }
    if (x) *x = px;
    if (y) *y = py;
    if (found) *found = hit;
    return true;
}

// ---- frames ----------------------------------------------------------------

float Effect::fadeOpacity(bool logLastFrame) const {
    const uint64_t f = static_cast<uint64_t>(static_cast<float>(duration_) * fadeoutStart_);
    if (endCount_ != 0 && timestamp_ > duration_) {
        if (logLastFrame) _LogInfo(kTag, "It is the last frame to show effect!");
        return 0.0f;
    }
    // A fade-out start at or past the end would divide by zero: the effect
    // then shows fully until its end.
    if (timestamp_ > f && duration_ > f)
        return 1.0f - static_cast<float>(timestamp_ - f) / static_cast<float>(duration_ - f);
    return 1.0f;
}

template <typename First, typename Rest, typename Copy>
_SF_Result Effect::filterFrame(const _SF_Texture& output, First&& first, Rest&& rest, Copy&& copy,
                               const _SF_Texture* fadeBase, bool logLastFrame) {
    _SF_Result result = SF_Result_Success;
    // Only a play-once clock passes the duration (a looping one wraps), but
    // the end is the time, whatever the mode says by now.
    if (duration_ != 0 && timestamp_ > duration_) {
        result = SF_Result_AnimationStoped;
        if (endCount_ >= 2) {
            copy(output);
            return result;
        }
        ++endCount_;
    }
    std::vector<uint32_t> active;
    for (const FilterEntry& e : filters_)
        if (liveFilter(e) && (duration_ == 0 || (e.begin <= timestamp_ && timestamp_ <= e.end))) active.push_back(e.id);
    const bool fading = fadeout_ && duration_ != 0;
    if (active.empty()) {
        copy(output);
        return result;
    }
    TexturePool* pool = context_->texturePool();
    Texture* scratchTexture =
        pool->getUnoccupiedTexture(output.width, output.height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    const _SF_Texture scratch = recordOf(scratchTexture);
    const size_t k = active.size();
    // The last filter writes the output (or, when fading, the scratch).
    const bool lastToOutput = !fading;
    bool toOutput = ((k % 2) == 1) == lastToOutput;
    _SF_Texture previous{};
    for (size_t i = 0; i < k; ++i) {
        const _SF_Texture target = toOutput ? output : scratch;
        if (i == 0)
            first(active[i], target);
        else
            rest(active[i], previous, target);
        previous = target;
        toOutput = !toOutput;
    }
    if (fading) {
        const float a = fadeOpacity(logLastFrame);
        context_->blendTexture(fadeBase, &scratch, &output, static_cast<_SF_BlendMode>(0), a);
    }
    pool->releaseTextureOccupied(scratchTexture);
    return result;
}

_SF_Result Effect::sceneFrame(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) {
    if (currentScene_ >= activeScenes_.size()) currentScene_ = 0;
    uint64_t total = 0;
    for (BaseScene* s : activeScenes_) total += s->duration();
    if (isTimedSequence() && total != 0) {
        const uint64_t m = sceneTime_ % total;
        uint32_t index = 0;
        uint64_t cumulative = 0;
        for (uint32_t i = 0; i < activeScenes_.size(); ++i) {
            cumulative += activeScenes_[i]->duration();
            if (cumulative > m) {
                index = i;
                break;
            }
        }
        if (index != currentScene_) {
            currentScene_ = index;
            if (activeScenes_[index]->isResetFilterTime()) {
                startTime_ = sceneTime_;
                timestamp_ = 0;
                resetFilterTime();
            }
        }
        return activeScenes_[currentScene_]->applyRGBA(in, out, debug, frameData);
    }
    const uint64_t now = CurrentTime();
    if (sceneStart_ == 0) sceneStart_ = now;
    BaseScene* scene = activeScenes_[currentScene_];
    const _SF_Result r = scene->applyRGBA(in, out, debug, frameData);
    const uint64_t elapsed = now - sceneStart_;
    if (sceneFinished(*scene, elapsed, frameData)) {
        scene->setTriggered(true);
        currentScene_ = nextValidScene();
        sceneStart_ = 0;
        if (scene->isResetFilterTime()) {
            startTime_ = sceneTime_;
            timestamp_ = 0;
            resetFilterTime();
        }
    }
    return r;
}

namespace {

// The face condition selected by the first present bit, in this order.
bool faceCondition(uint32_t mask, const _SF_FaceFrameData& face, bool* selected) {
    const struct {
        uint32_t bit;
        bool holds;
    } order[] = {{128, face.isHeadPitch == 1}, {64, face.isHeadYaw == 1},  {1, face.isMouthOpen == 1},
                 {2, face.isMouthOpen == 0},   {32, face.isEyeBlink == 1}, {256, face.isBrowJump == 1}};
    for (const auto& c : order) {
        if ((mask & c.bit) == 0) continue;
        *selected = true;
        return c.holds;
    }
    *selected = false;
    return false;
}

int32_t mappedGesture(int32_t type) {
    switch (type) {
        case 36:
            return 0;
        case 37:
            return 1;
        case 38:
            return 2;
        case 39:
            return 3;
        case 41:
            return 4;
        case 43:
            return 5;
        default:
            return type;
    }
}

// The gesture type the first present gesture bit asks for, -1 for none.
int32_t wantedGesture(uint32_t mask) {
    const struct {
        uint32_t bit;
        int32_t type;
    } order[] = {{512, 1},      {1024, 2},     {2048, 3},      {4096, 4},      {8192, 5},
                 {131072, 40},  {262144, 42},  {524288, 44},   {1048576, 45},  {2097152, 46},
                 {4194304, 47}, {8388608, 48}, {16777216, 49}, {33554432, 50}, {67108864, 51}};
    for (const auto& g : order)
        if (mask & g.bit) return g.type;
    return -1;
}

}  // namespace

bool Effect::sceneFinished(const BaseScene& scene, uint64_t elapsed, const _SF_FrameData* frameData) const {
    const uint32_t mask = scene.triggers();
    if ((mask == 0 || (mask & kTimedBit) != 0) && elapsed > scene.duration()) return true;
    if (frameData == nullptr) return false;
    const _SF_FaceFrameDataArr& faces = frameData->faceFrameDataArr;
    // Face, gesture and audio are each a way to end the scene: one that does
    // not hold leaves the next to decide.
    if (faces.faceCount > 0) {
        bool selected = false;
        const bool holds = faceCondition(mask, faces.faceItemArr[0], &selected);
        if (selected && elapsed > 1000 && holds) return true;
    }
    const int32_t wanted = wantedGesture(mask);
    if (frameData->gestureDataArr.gestureCount > 0 && wanted >= 0 && elapsed > 1000 &&
        mappedGesture(frameData->gestureDataArr.gestureArr[0].type) == wanted)
        return true;
    const _SF_AudioFrameData& audio = frameData->audioFrameData;
    const float threshold = static_cast<float>(scene.duration());
    if (mask & SF_ActionTrigger_AudioBeat) return audio.beat > threshold;
    if (mask & SF_ActionTrigger_AudioLoudness) return audio.loudness > threshold;
    if (mask & SF_ActionTrigger_AudioSpectrum) {
        uint16_t begin = 0, end = 0;
        scene.specturemRange(&begin, &end);
        if (begin > end) return false;
        // The band comes from scripts and documents: it stays inside the 512
        // frequency bytes of the record.
        const uint32_t last = std::min<uint32_t>(end, sizeof audio.frequencyData - 1);
        if (begin > last) return false;
        float sum = 0;
        for (uint32_t i = begin; i <= last; ++i) sum += audio.frequencyData[i];
        return sum / static_cast<float>(last - begin + 1) / 255.0f * 100.0f > threshold;
    }
    return false;
}

void Effect::resetFilterTime() {
    for (const FilterEntry& e : filters_)
        if (BaseFilter* f = liveFilter(e)) f->restartAnimation(), f->resetTimestamp();
}

uint32_t Effect::nextValidScene() const {
    const uint32_t n = static_cast<uint32_t>(activeScenes_.size());
    auto spent = [](const BaseScene* s) { return s->isTriggered() && s->isTriggerOnce(); };
    if (std::all_of(activeScenes_.begin(), activeScenes_.end(), spent)) return currentScene_;
    for (uint32_t step = 1; step <= n; ++step) {
        const uint32_t i = (currentScene_ + step) % n;
        if (!spent(activeScenes_[i])) return i;
    }
    return currentScene_;
}

bool Effect::isTimedSequence() const {
    return std::all_of(activeScenes_.begin(), activeScenes_.end(),
                       [](const BaseScene* s) { return s->triggers() == 0 || (s->triggers() & kTimedBit) != 0; });
}

_SF_Result Effect::applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) {
    if (context_ == nullptr || in == nullptr || out == nullptr) return SF_Result_InvalidInput;
    ProfiledFrame profiled(*context_, "Effect::applyRGBA");
    if (filters_.empty() && activeScenes_.empty()) {
        _LogInfo(kTag, "Effect is empty.");
        return SF_Result_Failed;
    }
    const bool sceneMode = !activeScenes_.empty();
    advanceClock(sceneMode);
    recordTrack(frameData);
    for (BaseAnimator* a : activeAnimators_) a->update(frameData);
    _SF_Result r;
    if (sceneMode) {
        r = sceneFrame(in, out, debug, frameData);
    } else {
        // A chain whose input is its output would sample the texture it draws
        // into: it reads a copy instead.
        Texture* copyTexture = nullptr;
        _SF_Texture copyRecord{};
        if (in->textureID == out->textureID) {
            copyTexture = context_->texturePool()->getUnoccupiedTexture(in->width, in->height, GL_RGBA, GL_LINEAR,
                                                                        GL_CLAMP_TO_EDGE, false);
            copyRecord = copyTexture->toData();
            context_->copyTexture(in, &copyRecord);
            in = &copyRecord;
        }
        r = filterFrame(
            *out,
            [&](uint32_t id, const _SF_Texture& target) {
                _SF_Texture t = target;
                context_->applyRGBA(id, frameData, in, &t, debug);
            },
            [&](uint32_t id, const _SF_Texture& source, const _SF_Texture& target) {
                _SF_Texture s = source, t = target;
                context_->applyRGBA(id, frameData, &s, &t, debug);
            },
            [&](const _SF_Texture& target) { context_->copyTexture(in, &target); }, in, true);
        if (copyTexture) context_->texturePool()->releaseTextureOccupied(copyTexture);
    }
    return r;
}

_SF_Result Effect::applyYUV(_SF_Texture* y, _SF_Texture* uv, _SF_Texture* out, _SF_Texture* debug,
                            _SF_FrameData* frameData) {
    if (context_ == nullptr || y == nullptr || uv == nullptr || out == nullptr) return SF_Result_InvalidInput;
    if (filters_.empty() && activeScenes_.empty()) {
        _LogInfo(kTag, "Effect is empty.");
        return SF_Result_Failed;
    }
    if (!activeScenes_.empty()) return ApplyYUVAsRGBA(*context_, *this, y, uv, out, debug, frameData);
    TexturePool* pool = context_->texturePool();
    ProfiledFrame profiled(*context_, "Effect::applyYUV");
    advanceClock(false);
    recordTrack(frameData);
    for (BaseAnimator* a : activeAnimators_) a->update(frameData);
    Texture* base = nullptr;
    _SF_Texture baseRecord{};
    if (fadeout_ && duration_ != 0) {
        base = pool->getUnoccupiedTexture(out->width, out->height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        baseRecord = base->toData();
        context_->nv12ToRGB(y, uv, &baseRecord);
    }
    const _SF_Result r = filterFrame(
        *out,
        [&](uint32_t id, const _SF_Texture& target) {
            _SF_Texture t = target;
            context_->applyYUV(id, frameData, y, uv, &t, debug);
        },
        [&](uint32_t id, const _SF_Texture& source, const _SF_Texture& target) {
            _SF_Texture s = source, t = target;
            context_->applyRGBA(id, frameData, &s, &t, debug);
        },
        [&](const _SF_Texture& target) { context_->nv12ToRGB(y, uv, &target); }, &baseRecord, false);
    if (base) pool->releaseTextureOccupied(base);
    return r;
}

_SF_Result Effect::applyFrame(_SF_Texture* in, unsigned inCount, _SF_Texture* out, unsigned outCount,
                              _SF_FrameData* frameData) {
    if (context_ == nullptr || in == nullptr || out == nullptr || inCount == 0 || outCount == 0)
        return SF_Result_InvalidInput;
    ProfiledFrame profiled(*context_, "Effect::applyFrame");
    if (filters_.empty() && activeScenes_.empty()) {
        _LogInfo(kTag, "Effect is empty.");
        return SF_Result_Failed;
    }
    const bool sceneMode = !activeScenes_.empty();
    advanceClock(sceneMode);
    recordTrack(frameData);
    for (BaseAnimator* a : activeAnimators_) a->update(frameData);
    _SF_Result r;
    if (sceneMode) {
        r = sceneFrame(&in[0], &out[0], outCount > 1 ? &out[1] : nullptr, frameData);
    } else {
        // Room for five textures each way; more are not passed on.
        const unsigned ni = std::min(inCount, 5u), no = std::min(outCount, 5u);
        _SF_Texture ins[5], outs[5];
        std::copy_n(in, ni, ins);
        std::copy_n(out, no, outs);
        Texture* copyTexture = nullptr;
        if (in[0].textureID == out[0].textureID) {
            copyTexture = context_->texturePool()->getUnoccupiedTexture(in[0].width, in[0].height, GL_RGBA, GL_LINEAR,
                                                                        GL_CLAMP_TO_EDGE, false);
            ins[0] = copyTexture->toData();
            context_->copyTexture(&in[0], &ins[0]);
        }
        r = filterFrame(
            out[0],
            [&](uint32_t id, const _SF_Texture& target) {
                _SF_Texture i2[5], o2[5];
                std::copy_n(ins, ni, i2);
                std::copy_n(outs, no, o2);
                o2[0] = target;
                context_->applyFrame(id, frameData, i2, ni, o2, no);
            },
            [&](uint32_t id, const _SF_Texture& source, const _SF_Texture& target) {
                _SF_Texture i2[5], o2[5];
                std::copy_n(ins, ni, i2);
                std::copy_n(outs, no, o2);
                i2[0] = source;
                o2[0] = target;
                context_->applyFrame(id, frameData, i2, ni, o2, no);
            },
            [&](const _SF_Texture& target) { context_->copyTexture(&ins[0], &target); }, &ins[0], true);
        if (copyTexture) context_->texturePool()->releaseTextureOccupied(copyTexture);
    }
    return r;
}

int Effect::onReceiveMessage(const char* message, char* reply, unsigned replySize) {
    int code = 0;
    for (const FilterEntry& e : filters_) {
        BaseFilter* f = liveFilter(e);
        if (f == nullptr) continue;
        code = f->onReceiveMessage(message, reply, replySize);
        if (reply && replySize != 0 && reply[0] != '\0') break;
    }
    return code;
}

// Every filter takes the callback; the answer is the last one's code.
int Effect::setMessageCallback(unsigned id, MessageCallback callback) {
    int code = 0;
    for (const FilterEntry& e : filters_)
        if (BaseFilter* f = liveFilter(e)) code = f->setMessageCallback(id, callback);
    return code;
}

void Effect::showDebugInfo() const {
    _LogDebug(kTag, "trackDataCache: %d", static_cast<int>(track_.size()));
    if (track_.size() < 2) return;
    for (const TrackData* t : {&track_.front(), &track_.back()})
        _LogDebug(kTag, "  t:%d, %f, %f", static_cast<int>(t->timestamp), t->x, t->y);
}

// ---- filters ---------------------------------------------------------------

int Effect::filterIndex(uint32_t id) const {
    if (id == 0) return -1;
    for (size_t i = 0; i < filters_.size(); ++i)
        if (filters_[i].id == id && liveFilter(filters_[i])) return static_cast<int>(i);
    return -1;
}

uint32_t Effect::addFilter(const char* type) {
    if (context_ == nullptr) return 0;
    unsigned id = 0;
    BaseFilter* f = context_->createFilter(type, &id);
    if (f == nullptr) return 0;
    f->setOwnerEffect(this);
    f->setDuration(duration_);
    filters_.push_back({id, 0, duration_, f});
    return id;
}

void Effect::removeFilter(uint32_t id) {
    const int index = filterIndex(id);
    if (index < 0) return;
    const FilterEntry entry = filters_[size_t(index)];
    filters_.erase(filters_.begin() + index);
    for (auto it = uuids_.begin(); it != uuids_.end();) it = it->second == id ? uuids_.erase(it) : std::next(it);
    releaseFilter(entry);
    params_.clear();
    for (uint32_t a : animatorIds_)
        if (BaseAnimator* p = animators_.get(a)) p->checkInvalid();
    for (uint32_t s : sceneIds_)
        if (BaseScene* p = scenes_.get(s)) p->checkInvalid();
}

void Effect::forgetFilter(const BaseFilter* filter) {
    for (auto it = filters_.begin(); it != filters_.end();) {
        if (it->filter != filter) {
            ++it;
            continue;
        }
        const uint32_t id = it->id;
        for (auto u = uuids_.begin(); u != uuids_.end();) u = u->second == id ? uuids_.erase(u) : std::next(u);
        it = filters_.erase(it);
    }
}

void Effect::moveUpFilter(const uint32_t* ids, uint32_t count) {
    moveUp(filters_, ids, count, [](const FilterEntry& e) { return e.id; });
}

void Effect::moveDownFilter(const uint32_t* ids, uint32_t count) {
    moveDown(filters_, ids, count, [](const FilterEntry& e) { return e.id; });
}

void Effect::updateFilterUUID(uint32_t id) {
    const int index = filterIndex(id);
    if (index < 0) return;
    BaseFilter* f = filters_[size_t(index)].filter;
    uuids_.erase(f->uuid());
    f->setUUID(CreateUuid().c_str());
    uuids_.emplace(f->uuid(), id);
}

const char* Effect::filterUUID(uint32_t id) const {
    const int index = filterIndex(id);
    return index < 0 ? nullptr : filters_[size_t(index)].filter->uuid();
}

uint32_t Effect::getFilterFromUUID(const char* uuid) const {
    if (uuid == nullptr) return 0;
    auto it = uuids_.find(uuid);
    return it == uuids_.end() ? 0 : it->second;
}

void Effect::setFilterTimeRange(uint32_t index, uint64_t begin, uint64_t end) {
    if (index >= filters_.size()) return;
    FilterEntry& e = filters_[index];
    e.begin = begin;
    e.end = end;
    if (BaseFilter* f = liveFilter(e)) {
        f->setDuration(end - begin);
        f->setStartTime(begin);
    }
}

void Effect::setFilterFreeze(uint32_t id, bool on) {
    const int index = filterIndex(id);
    if (index >= 0) filters_[size_t(index)].filter->setFreeze(on);
}

bool Effect::isFilterFreeze(uint32_t id) const {
    const int index = filterIndex(id);
    return index >= 0 && filters_[size_t(index)].filter->isFreeze();
}

bool Effect::judgeFilterInScenes(uint32_t id, bool clear) {
    // 0 is no filter: asked for it, a scene would match (and purge) every
    // entry whose UUID no longer names one of this effect's filters.
    if (id == 0) return false;
    for (uint32_t s : sceneIds_) {
        BaseScene* p = scenes_.get(s);
        if (p && p->hasFilter(id, clear) && !clear) return true;
    }
    return false;
}

bool Effect::judgeFilterInAnimators(uint32_t id, bool clear) {
    // As for the scenes: 0 is no filter, and asked for it an animator whose
    // target UUID names none of this effect's filters would match (and forget
    // that target).
    if (id == 0) return false;
    for (uint32_t a : animatorIds_) {
        BaseAnimator* p = animators_.get(a);
        if (p && p->hasFilter(id, clear) && !clear) return true;
    }
    return false;
}

int Effect::addEffectParamf(int32_t filterIndex, int32_t paramfIndex) {
    params_.push_back({filterIndex, paramfIndex});
    return static_cast<int>(params_.size() - 1);
}

void Effect::setEffectParamf(uint32_t index, int32_t filterIndex, int32_t paramfIndex) {
    if (index < params_.size()) params_[index] = {filterIndex, paramfIndex};
}

void Effect::removeEffectParamf(uint32_t index) {
    if (index < params_.size()) params_.erase(params_.begin() + index);
}

const _SF_EffectParamf* Effect::effectParamf(uint32_t index) const {
    return index < params_.size() ? &params_[index] : nullptr;
}

// ---- scenes and animators --------------------------------------------------

void Effect::rebuildActiveScenes() {
    activeScenes_.clear();
    for (uint32_t id : sceneIds_) {
        BaseScene* s = scenes_.get(id);
        if (s && !s->isFreeze()) s->setTriggered(false), activeScenes_.push_back(s);
    }
    if (currentScene_ >= activeScenes_.size()) currentScene_ = 0;
}

void Effect::rebuildActiveAnimators() {
    activeAnimators_.clear();
    for (uint32_t id : animatorIds_) {
        BaseAnimator* a = animators_.get(id);
        if (a && !a->isFreeze()) activeAnimators_.push_back(a);
    }
}

uint32_t Effect::addScene(const char* type, const void* extData) {
    GraphicsEngine* engine = GetGraphicsEngine();
    const SceneRegInfo* info = engine && type && *type ? engine->getSceneRegInfo(type) : nullptr;
    BaseScene* scene = info ? info->createFunc() : nullptr;
    if (scene == nullptr) {
        _LogError(kTag, "addScene failed, maybe [%s] has not been registered!", type ? type : "");
        return 0;
    }
    scene->setType(type);
    scene->setUUID(CreateUuid().c_str());
    scene->setEffect(this);
    scene->setContext(context_);
    scene->setExtData(extData);
    const uint32_t id = scenes_.add(scene);
    sceneIds_.push_back(id);
    rebuildActiveScenes();
    _LogInfo(kTag, "addScene [%d(%s)] success! contextID = [%d]", id, type, context_ ? context_->id() : 0);
    return id;
}

uint32_t Effect::addAnimator(const char* type, const void* extData) {
    GraphicsEngine* engine = GetGraphicsEngine();
    const AnimatorRegInfo* info = engine && type && *type ? engine->getAnimatorRegInfo(type) : nullptr;
    BaseAnimator* animator = info ? info->createFunc() : nullptr;
    if (animator == nullptr) {
        _LogError(kTag, "addAnimator failed, maybe [%s] has not been registered!", type ? type : "");
        return 0;
    }
    animator->setType(type);
    animator->setUUID(CreateUuid().c_str());
    animator->setEffect(this);
    animator->setContext(context_);
    animator->setExtData(extData);
    const uint32_t id = animators_.add(animator);
    animatorIds_.push_back(id);
    rebuildActiveAnimators();
    _LogInfo(kTag, "addAnimator [%d(%s)] success! contextID = [%d]", id, type, context_ ? context_->id() : 0);
    return id;
}

bool Effect::destroyScene(uint32_t id) {
    auto it = std::find(sceneIds_.begin(), sceneIds_.end(), id);
    BaseScene* scene = it != sceneIds_.end() ? scenes_.get(id) : nullptr;
    if (scene) {
        GraphicsEngine* engine = GetGraphicsEngine();
        const SceneRegInfo* info = engine ? engine->getSceneRegInfo(scene->type()) : nullptr;
        if (info == nullptr) {
            _LogError(kTag, "Invalid scene type [%s]", scene->type());
        } else {
            _LogInfo(kTag, "destroyScene [%d(%s)] success! contextID = [%d]", id, scene->type(),
                     context_ ? context_->id() : 0);
            info->destroyFunc(scene);
            scenes_.remove(id);
            sceneIds_.erase(it);
            rebuildActiveScenes();
            currentScene_ = 0;
            return true;
        }
    }
    _LogError(kTag, "destroyScene failed , id = [%d]!", id);
    return false;
}

bool Effect::destroyAnimator(uint32_t id) {
    auto it = std::find(animatorIds_.begin(), animatorIds_.end(), id);
    BaseAnimator* animator = it != animatorIds_.end() ? animators_.get(id) : nullptr;
    if (animator) {
        GraphicsEngine* engine = GetGraphicsEngine();
        const AnimatorRegInfo* info = engine ? engine->getAnimatorRegInfo(animator->type()) : nullptr;
        if (info == nullptr) {
            _LogError(kTag, "Invalid animator type [%s]", animator->type());
        } else {
            _LogInfo(kTag, "destroyAnimator [%d(%s)] success! contextID = [%d]", id, animator->type(),
                     context_ ? context_->id() : 0);
            info->destroyFunc(animator);
            animators_.remove(id);
            animatorIds_.erase(it);
            rebuildActiveAnimators();
            return true;
        }
    }
    _LogError(kTag, "destroyAnimator failed , id = [%d]!", id);
    return false;
}

const char* Effect::sceneUUID(uint32_t id) const {
    BaseScene* s = scenes_.get(id);
    return s ? s->uuid() : nullptr;
}

uint32_t Effect::getSceneIDFromUUID(const char* uuid) const {
    if (uuid == nullptr) return 0;
    for (uint32_t id : sceneIds_) {
        BaseScene* s = scenes_.get(id);
        if (s && strcmp(s->uuid(), uuid) == 0) return id;
    }
    return 0;
}

bool Effect::isSceneFreeze(uint32_t id) const {
    const BaseScene* s = scenes_.get(id);
    return s && s->isFreeze();
}

bool Effect::isAnimatorFreeze(uint32_t id) const {
    const BaseAnimator* a = animators_.get(id);
    return a && a->isFreeze();
}

bool Effect::isSceneTriggerOnce(uint32_t id) const {
    const BaseScene* s = scenes_.get(id);
    return s && s->isTriggerOnce();
}

bool Effect::isSceneResetFilterTime(uint32_t id) const {
    const BaseScene* s = scenes_.get(id);
    return s && s->isResetFilterTime();
}

uint64_t Effect::sceneDuration(uint32_t id) const {
    const BaseScene* s = scenes_.get(id);
    return s ? s->duration() : 0;
}

void Effect::setSceneTriggerOnce(uint32_t id, bool on) {
    if (BaseScene* s = scenes_.get(id)) s->setTriggerOnce(on);
}

void Effect::setSceneResetFilterTime(uint32_t id, bool on) {
    if (BaseScene* s = scenes_.get(id)) s->setResetFilterTime(on);
}

void Effect::setSceneFreeze(uint32_t id, bool on) {
    BaseScene* s = scenes_.get(id);
    if (s == nullptr) return;
    s->setFreeze(on);
    currentScene_ = 0;
    resetClock();
    rebuildActiveScenes();
}

void Effect::setAnimatorFreeze(uint32_t id, bool on) {
    BaseAnimator* a = animators_.get(id);
    if (a == nullptr) return;
    a->setFreeze(on);
    startTime_ = CurrentTime();
    timestamp_ = 0;
    rebuildActiveAnimators();
}

void Effect::setSceneDuration(uint32_t id, uint64_t d) {
    BaseScene* s = scenes_.get(id);
    if (s == nullptr) return;
    s->setDuration(d);
    currentScene_ = 0;
    resetClock();
}

void Effect::moveUpScene(const uint32_t* ids, uint32_t count) {
    moveUp(sceneIds_, ids, count, [](uint32_t id) { return id; });
}

void Effect::moveDownScene(const uint32_t* ids, uint32_t count) {
    moveDown(sceneIds_, ids, count, [](uint32_t id) { return id; });
}

// ---- inputs and user image -------------------------------------------------

void Effect::getInputList(uint32_t* count, _SF_InputMediaData* records) const {
    if (count) *count = static_cast<uint32_t>(inputs_.size());
    if (records == nullptr) return;
    for (size_t i = 0; i < inputs_.size(); ++i) {
        snprintf(records[i].type, sizeof records[i].type, "%s", inputs_[i].type.c_str());
        snprintf(records[i].url, sizeof records[i].url, "%s", inputs_[i].url.c_str());
    }
}

void Effect::setInputList(uint32_t n, const _SF_InputMediaData* records) {
    if (records == nullptr && n != 0) return;
    inputs_.assign(n, Input{});
    for (uint32_t i = 0; i < n; ++i) {
        inputs_[i].type.assign(records[i].type, strnlen(records[i].type, sizeof records[i].type - 1));
        inputs_[i].url.assign(records[i].url, strnlen(records[i].url, sizeof records[i].url - 1));
    }
}

void Effect::getLocusUserImage(_SF_Locus_UserImage* record) const {
    if (record == nullptr) return;
    record->used = userImageUsed_;
    snprintf(record->path, sizeof record->path, "%s", userImagePath_.c_str());
}

void Effect::setLocusUserImage(const _SF_Locus_UserImage* record) {
    if (record == nullptr) return;
    userImageUsed_ = record->used;
    userImagePath_.assign(record->path, strnlen(record->path, sizeof record->path - 1));
}

}  // namespace SaffraFilter
