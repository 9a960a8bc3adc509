#include "effects/games/FoodGame.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <rapidjson/document.h>

#include "effects/engine/JsonText.h"
#include "effects/engine/BaseFilter.h"
#include "effects/engine/ContextEffects.h"
#include "effects/engine/Effect.h"
#include "effects/face/DynStickersAnimationFilter.h"
#include "effects/face/Face3dPlaneAnimationFilter.h"
#include "effects/filters/Archive.h"
#include "effects/foundation/Data.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/Utils.h"
#include "effects/games/GameFoodFilter.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

const char* const kFoodEffectNames[EI_Count] = {"fat",
                                                "black_begin",
                                                "black_loop",
                                                "black_end",
                                                "scan_begin",
                                                "scan_loop",
                                                "scan_end1",
                                                "scan_end2",
                                                "scan_end3",
                                                "scan_end4",
                                                "ready_go1",
                                                "ready_go2",
                                                "bg_begin",
                                                "bg_loop",
                                                "timer_bg",
                                                "bottom_begin",
                                                "bottom_loop",
                                                "face",
                                                "red_face",
                                                "cry",
                                                "fire",
                                                "poison",
                                                "bubble",
                                                "food",
                                                "eat",
                                                "minus5",
                                                "ok",
                                                "good",
                                                "perfect2",
                                                "combonum_ok_0",
                                                "combonum_ok_1",
                                                "combonum_good_0",
                                                "combonum_good_1",
                                                "combonum_perfect_0",
                                                "combonum_perfect_1",
                                                "logo",
                                                "score",
                                                "timer2",
                                                "red_screen",
                                                "result_box",
                                                "result_score",
                                                "timer",
                                                "perfect"};

int FoodScoreStep(int shown, int target) {
    const int diff = target - shown;
    if (diff == 0) return 0;
    if (diff > 4 || diff < -4) return diff / 5;
    return diff > 0 ? 1 : -1;
}

namespace {

constexpr const char* kSticker = "DynStickersAnimationFilter";

int RandomFace() { return static_cast<int>(std::rand() / 2147483648.0 * 5); }

}  // namespace

class FoodGamePrivate {
public:
    struct EffectHandle {
        uint32_t id = 0;
        bool active = false;
    };
    struct GameEvent {
        uint32_t type;
        int64_t time;
        int64_t delay;
    };

    explicit FoodGamePrivate(FoodGame* g) : owner(g) {}

    Context* context() const { return owner->context(); }
    Effect* effect(uint32_t slot) const {
        return slot < slots.size() && slots[slot].id != 0 && context() != nullptr ? context()->getEffect(slots[slot].id)
                                                                                  : nullptr;
    }
    BaseFilter* filterAt(uint32_t slot, size_t position) const {
        Effect* e = effect(slot);
        if (e == nullptr || position >= e->filterList().size()) return nullptr;
        return e->filterList()[position].filter;
    }
    uint32_t filterIdAt(uint32_t slot, size_t position) const {
        Effect* e = effect(slot);
        if (e == nullptr || position >= e->filterList().size()) return 0;
        return e->filterList()[position].id;
    }
    BaseFilter* getEffectFilter(uint32_t slot, const char* type) const {
        Effect* e = effect(slot);
        if (e == nullptr) return nullptr;
        for (const Effect::FilterEntry& f : e->filterList())
            if (f.filter != nullptr && strcmp(f.filter->type(), type) == 0) return f.filter;
        return nullptr;
    }
    void queue(uint32_t type) {
        std::lock_guard<std::mutex> lock(mutex);
        incoming.push_back({type, static_cast<int64_t>(CurrentTime()), 0});
    }
    void send(const char* text) {
        if (messageTarget != 0 && context() != nullptr) context()->sendMessage(messageTarget, text);
    }
    void sendScore(int id, int score) {
        char text[64];
        snprintf(text, sizeof text, "{\"id\":%d, \"score\":%d}", id, score);
        send(text);
    }

    // Sticker records are touched only on sticker filters.
    template <typename Edit>
    void editSticker(BaseFilter* f, Edit edit) {
        if (f == nullptr || strcmp(f->type(), kSticker) != 0) return;
        auto record = std::make_unique<DynStickersExtData>();
        f->extData(record.get(), sizeof *record);
        edit(*record);
        f->setExtData(record.get());
    }
    void showFrame(BaseFilter* f, int frame) {
        editSticker(f, [frame](DynStickersExtData& r) { r.fixedFrame = frame; });
    }
    // The bubble is a plane animation on the face.
    void setPlaneFrame(uint32_t slot, int frame) {
        BaseFilter* f = filterAt(slot, 0);
        if (f == nullptr || strcmp(f->type(), "Face3dPlaneAnimationFilter") != 0) return;
        auto record = std::make_unique<Face3dPlaneAnimationExtData>();
        f->extData(record.get(), sizeof *record);
        record->fixedFrame = frame;
        f->setExtData(record.get());
    }
    void showDigit(uint32_t filterId, int digit) {
        if (filterId != 0 && context() != nullptr) showFrame(context()->findFilter(filterId), digit);
    }
    void setDynStickersAnimationClamp(uint32_t slot, size_t position, int) {
        editSticker(filterAt(slot, position), [](DynStickersExtData& r) { r.holdLastFrame = 1; });
    }
    static void place(BaseFilter* f, float x, float y) {
        if (f == nullptr || f->paramfCount() < 2) return;
        f->setParamfValue(0, x);
        f->setParamfValue(1, y);
    }
    void restartPlay(uint32_t slot) {
        if (Effect* e = effect(slot)) {
            e->restartAnimation();
            e->playAnimation();
        }
    }
    void startSlot(uint32_t slot) {
        restartPlay(slot);
        if (slot < slots.size()) slots[slot].active = true;
    }
    void setActive(uint32_t slot, bool on) {
        if (slot < slots.size()) slots[slot].active = on;
    }
    void updateScore4(const std::vector<uint32_t>& digits, int value) {
        const int v = std::min(std::max(value, 0), 9999);
        const int parts[4] = {v / 1000, v % 1000 / 100, v % 100 / 10, v % 10};
        for (size_t k = 0; k < digits.size() && k < 4; ++k) showDigit(digits[k], parts[k]);
    }
    void update2(const std::vector<uint32_t>& digits, uint32_t value) {
        const uint32_t v = std::min(value, 99u);
        if (digits.size() >= 2) {
            showDigit(digits[0], static_cast<int>(v / 10));
            showDigit(digits[1], static_cast<int>(v % 10));
        }
    }
    void setFatIntensity(float v) {
        if (fat != nullptr)
            if (_SF_Paramf* p = fat->paramf("Intensity")) fat->setParamfValue("Intensity", v), (void)p;
    }
    void timerBar(float a) {
        BaseFilter* f = filterAt(EI_Timer2, 1);
        if (f == nullptr) return;
        if (f->paramfCount() > 0) f->setParamfValue(0, 0.6f + 0.20266664f * (1 - a));
        editSticker(f, [a](DynStickersExtData& r) { r.imageWidth = static_cast<int32_t>(304 - (1 - a) * 304); });
        editSticker(f, [a](DynStickersExtData& r) {
            r.customTexCoords = 1;
            const float tc[8] = {0, 1, a, 1, a, 0, 0, 0};
            memcpy(r.texCoords, tc, sizeof tc);
        });
    }

    void selectFace(int index) {
        if (faceEffectsOff != 0 || context() == nullptr) return;
        _LogInfo("SaffraFilter", "will selectFace:%d", index);
        if (index < 0 || index > 4) index = RandomFace();
        if (slots.size() > EI_Face && slots[EI_Face].id != 0) context()->destroyEffect(slots[EI_Face].id);
        const std::string name = "face" + std::to_string(index) + ".sfeffect";
        const unsigned id =
            CreateEffectFromFile(context(), owner->getResFullPath(name.c_str()).c_str(), owner->resDir());
        if (slots.size() > EI_Face) slots[EI_Face] = {id, true};
        _LogInfo("SaffraFilter", "did selectFace:%d", index);
    }

    void processEvents() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const GameEvent& e : incoming) working.push_back(e);
            incoming.clear();
        }
        const int64_t now = static_cast<int64_t>(CurrentTime());
        const bool readyQueued =
            std::any_of(working.begin(), working.end(), [](const GameEvent& e) { return e.type == Ready; });
        for (auto it = working.begin(); it != working.end();) {
            const bool due = now >= it->time + it->delay;
            if (!due) {
                if (it->type == Start && readyQueued)
                    it = working.erase(it);
                else
                    ++it;
                continue;
            }
            const GameEvent e = *it;
            it = working.erase(it);
            handle(e);
        }
    }

    void handle(const GameEvent& e) {
        switch (e.type) {
            case Ready:
                _LogInfo("SaffraFilter", "FoodGame process ready event");
                for (uint32_t s = 0; s < slots.size(); ++s) {
                    restartPlay(s);
                    slots[s].active = false;
                }
                if (faceEffectsOff == 0) setFatIntensity(0);
                halfMark = quarterMark = false;
                lastGameTime = sealStart = -1;
                goodCount = perfectCount = 0;
                gameState = 0;
                setActive(EI_BlackBegin, true);
                setActive(EI_ScanBegin, true);
                faceSeen = peerReady = false;
                scanPasses = 0;
                break;
            case Start:
                _LogInfo("SaffraFilter", "FoodGame process start event");
                if (food != nullptr) {
                    if (Effect* own = food->ownerEffect()) {
                        own->restartAnimation();
                        own->playAnimation();
                    }
                    food->restart(0);
                }
                setActive(EI_Food, true);
                showFrame(filterAt(EI_Timer2, 1), 0);
                showFrame(filterAt(EI_Timer2, 2), 2);
                timerBar(1);
                targetScore = shownScore = 0;
                updateScore4(scoreDigits, 0);
                updateScore4(topScoreDigits, static_cast<int>(topScore));
                send("{\"id\":102}");
                break;
            case Pause:
                _LogInfo("SaffraFilter", "FoodGame process pause event");
                for (uint32_t s = 0; s < slots.size(); ++s)
                    if (Effect* fx = effect(s)) fx->pauseAnimation();
                if (food != nullptr) food->pause();
                break;
            case Resume:
                _LogInfo("SaffraFilter", "FoodGame process resume event");
                for (uint32_t s = 0; s < slots.size(); ++s)
                    if (Effect* fx = effect(s)) fx->playAnimation();
                if (food != nullptr) food->resume();
                break;
            case SelectFace:
                _LogInfo("SaffraFilter", "FoodGame process select face event");
                selectFace(faceIndex);
                break;
            default:
                break;
        }
    }

    void onEffectStopped(uint32_t slot) {
        setActive(slot, false);
        switch (slot) {
            case EI_BlackBegin:
                startSlot(EI_BlackLoop);
                break;
            case EI_BlackEnd:
                startSlot(EI_TimerBg);
                startSlot(EI_Timer);
                queue(Start);
                break;
            case EI_ScanBegin:
                startSlot(EI_ScanLoop);
                break;
            case EI_ScanLoop:
                if (facePresent) faceSeen = true;
                ++scanPasses;
                startSlot(scanPasses > 1 && faceSeen ? EI_ScanEnd1 : EI_ScanLoop);
                break;
            case EI_ScanEnd1:
                startSlot(EI_ScanEnd2);
                break;
            case EI_ScanEnd2:
                send("{\"id\":109}");
                _LogInfo("SaffraFilter", "facedancegame local face ok");
                startSlot(waitForPeer ? EI_ScanEnd3 : EI_ScanEnd4);
                break;
            case EI_ScanEnd3:
                startSlot(!faceSeen || (waitForPeer && !peerReady) ? EI_ScanEnd3 : EI_ScanEnd4);
                break;
            case EI_ScanEnd4:
                startSlot(EI_ReadyGo1);
                startSlot(EI_BgBegin);
                break;
            case EI_ReadyGo1:
                startSlot(EI_ReadyGo2);
                break;
            case EI_ReadyGo2:
                setActive(EI_BlackLoop, false);
                startSlot(EI_BlackEnd);
                startSlot(EI_BottomBegin);
                break;
            case EI_BgBegin:
                startSlot(EI_BgLoop);
                break;
            case EI_BottomBegin:
                startSlot(EI_BottomLoop);
                break;
            case EI_Bubble:
                startSlot(EI_Bubble);
                setPlaneFrame(EI_Bubble, 13);
                break;
            case EI_ResultBox:
                startSlot(EI_ResultBox);
                showFrame(filterAt(EI_ResultBox, 1), 49);
                break;
            default:
                break;
        }
    }

    void showCombo(uint32_t slot, int n, float x, float y) {
        restartPlay(slot);
        BaseFilter* first = filterAt(slot, 0);
        showFrame(first, n < 10 ? n : n / 10);
        place(first, x + 0.2f, y);
        if (n >= 10) {
            restartPlay(slot + 1);
            BaseFilter* second = filterAt(slot + 1, 0);
            showFrame(second, n % 10);
            place(second, x + 0.25f, y);
        }
    }

    void onEatFood(FoodType type, int model, bool over, int score, int combo, const Vec2f& mouth) {
        _LogInfo("SaffraFilter", "FoodGame onEatFood type:%d model:%d over:%d score:%d combo:%d", type, model,
                 over ? 1 : 0, score, combo);
        const float x = mouth.x * 0.5f + 0.5f, y = 0.5f - mouth.y * 0.5f;
        if (score != targetScore) {
            targetScore = score;
            if (callback != nullptr) {
                callback(SF_FoodGameEvent_ScoreChanged, goodCount, perfectCount, static_cast<uint32_t>(score));
                _LogInfo("SaffraFilter", "SF_FoodGameEvent_ScoreChanged finalScore:%d", score);
            }
            sendScore(106, score);
        }
        send("{\"id\":107}");
        if (faceEffectsOff == 0) {
            startSlot(EI_Eat);
            place(filterAt(EI_Eat, 0), x, y - 0.04f);
        }
        if (type != FoodType_Special && over) {
            uint32_t banner, number;
            int n;
            if (combo < 5) {
                banner = EI_Ok, number = EI_ComboNumOk0, n = combo;
            } else if (combo <= 9) {
                ++goodCount;
                banner = EI_Good, number = EI_ComboNumGood0, n = combo - 4;
            } else {
                ++perfectCount;
                banner = EI_Perfect, number = EI_ComboNumPerfect0, n = combo - 9;
            }
            restartPlay(banner);
            place(filterAt(banner, 0), x, y);
            showCombo(number, n, x, y);
            if (combo <= 1) {
                restartPlay(EI_Perfect);
                setActive(EI_Perfect, true);
            } else {
                setActive(EI_Perfect, false);
            }
        }
        if (faceEffectsOff == 0) setFatIntensity(std::clamp(targetScore / fatScale, 0.0f, 1.0f));
        if (type == FoodType_Special) {
            switch (model) {
                case 0:
                case 1:
                    if (faceEffectsOff == 0) setActive(EI_RedFace, true);
                    startSlot(model == 0 ? EI_Cry : EI_Fire);
                    break;
                case 2:
                    startSlot(EI_Poison);
                    startSlot(EI_Minus5);
                    place(filterAt(EI_Minus5, 0), x, y);
                    break;
                case 3:
                    startSlot(EI_Bubble);
                    setPlaneFrame(EI_Bubble, -1);
                    sealStart = lastGameTime;
                    if (food != nullptr) food->setSealMouth(true);
                    break;
                case 4:
                    send("{\"id\":108}");
                    break;
                default:
                    break;
            }
        }
    }

    void onTimerUpdate(float t, float duration) {
        if (t >= 0.5f * duration && !halfMark) {
            halfMark = true;
            showFrame(filterAt(EI_Timer2, 1), 1);
        }
        if (t >= 0.75f * duration && !quarterMark) {
            quarterMark = true;
            showFrame(filterAt(EI_Timer2, 1), 2);
            showFrame(filterAt(EI_Timer2, 2), -1);
            if (faceEffectsOff == 0) setActive(EI_RedScreen, true);
        }
        if (t >= 0 && t <= duration) timerBar(1 - 0.91f * t / duration);
        if (t > duration && gameState != 2) {
            _LogInfo("SaffraFilter", "game over");
            gameState = 2;
            setActive(EI_Score, false);
            setActive(EI_Timer2, false);
            setActive(EI_RedScreen, false);
            if (gameMode == 4) {
                restartPlay(EI_ResultBox);
                showFrame(filterAt(EI_ResultBox, 1), -1);
                if (Effect* box = effect(EI_ResultBox))
                    box->setFilterFreeze(filterIdAt(EI_ResultBox, 2), static_cast<int>(topScore) >= targetScore);
                updateScore4(resultDigits, targetScore);
                update2(goodDigits, goodCount);
                update2(perfectDigits, perfectCount);
            } else {
                setActive(EI_RedFace, false);
                if (faceEffectsOff == 0) setFatIntensity(0);
            }
            if (callback != nullptr) {
                callback(SF_FoodGameEvent_GameOver, goodCount, perfectCount, static_cast<uint32_t>(targetScore));
                _LogInfo("SaffraFilter", "SF_FoodGameEvent_GameOver finalScore:%d goodCnt:%d perfectCnt:%d",
                         targetScore, static_cast<int>(goodCount), static_cast<int>(perfectCount));
            }
            sendScore(104, targetScore);
        }
        lastGameTime = t;
        if (sealStart > 0 && t - sealStart > 3.5f) {
            sealStart = -1;
            setActive(EI_Bubble, false);
            if (food != nullptr) food->setSealMouth(false);
        }
    }

    FoodGame* owner;
    float fatScale = 1000.0f;
    std::vector<EffectHandle> slots;
    GameFoodFilter* food = nullptr;
    BaseFilter* fat = nullptr;
    std::vector<uint32_t> scoreDigits, topScoreDigits, resultDigits, goodDigits, perfectDigits;
    std::deque<GameEvent> working, incoming;
    std::mutex mutex;
    int targetScore = 0, shownScore = 0;
    bool halfMark = false, quarterMark = false;
    float lastGameTime = -1, sealStart = -1;
    uint32_t goodCount = 0, perfectCount = 0;
    uint32_t version = 0;
    bool effectError = false;
    uint32_t gameMode = 4, topScore = 0;
    int32_t faceIndex = -1, speedMode = 0;
    uint32_t faceEffectsOff = 0, logoOn = 1;
    FoodGameCallback callback = nullptr;
    uint32_t gameState = 0;
    Texture* intermediate = nullptr;
    bool facePresent = false, faceSeen = false, peerReady = false, waitForPeer = false;
    int32_t scanPasses = 0;
    uint32_t messageTarget = 0;
};

FoodGame::FoodGame() : d_(new FoodGamePrivate(this)) { std::srand(static_cast<unsigned>(CurrentTime())); }

FoodGame::~FoodGame() {
    Context* c = context();
    if (c == nullptr) return;
    for (const auto& s : d_->slots)
        if (s.id != 0) c->destroyEffect(s.id);
    if (d_->intermediate != nullptr) d_->intermediate->decRef();
}

int FoodGame::readObject(const std::string& json) {
    FoodGamePrivate& d = *d_;
    _LogInfo("SaffraFilter", "FoodGame load data begin");
    Archive a;
    // A description that does not read (damaged, or nested deeper than the
    // reader goes) names no effects: the game stays in the effect error and
    // passes its frames through.
    if (a.parse(json) != 0) {
        d.effectError = true;
        _LogInfo("SaffraFilter", "FoodGame load data end, version:%d", static_cast<int>(d.version));
        return 0;
    }
    d.version = a.readUInt32("version", 0);
    const uint32_t count = a.readUInt32("effect_count", 0);
    if (count != 0 && context() != nullptr) {
        d.slots.assign(EI_Count, {});
        const uint32_t n = a.beginReadArray("effect_list");
        for (uint32_t i = 0; i < count && i < n; ++i) {
            if (!a.beginReadArrayItem()) continue;
            const std::string name = a.readString("name", "");
            std::string path = a.readString("path", "");
            a.endReadArrayItem();
            if (name == "face") {
                const int k = RandomFace();
                path = "face" + std::to_string(k) + ".sfeffect";
                _LogInfo("SaffraFilter", "load ofgame: init random face:%d", k);
            }
            const std::string full = getResFullPath(path.c_str());
            std::string dir;
            GetParentPath(full, dir);
            const unsigned id = CreateEffectFromFile(context(), full.c_str(), dir.c_str());
            if (id == 0) continue;
            Effect* e = context()->getEffect(id);
            e->pauseAnimation();
            for (uint32_t f = 0; f < e->filterList().size(); ++f) e->setFilterTimeRange(f, 0, 0xFFFFFFFFull);
            int slot = -1;
            for (int s = 0; s < static_cast<int>(EI_Count); ++s)
                if (name == kFoodEffectNames[s]) slot = s;
            if (slot < 0) continue;
            d.slots[slot].id = id;
            switch (slot) {
                case EI_Fat:
                    d.slots[slot].active = true;
                    d.fat = d.getEffectFilter(EI_Fat, "FleshyFaceFilter");
                    d.setFatIntensity(0);
                    break;
                case EI_Face:
                    d.slots[slot].active = true;
                    break;
                case EI_Food:
                    d.food = dynamic_cast<GameFoodFilter*>(d.getEffectFilter(EI_Food, "GameFoodFilter"));
                    if (d.food != nullptr) {
                        d.food->setEatFoodCallback(
                            [&d](FoodType type, int model, bool over, int score, int combo, const Vec2f& mouth) {
                                d.onEatFood(type, model, over, score, combo, mouth);
                            });
                        d.food->setTimerUpdateCallback([&d](float t, float duration) { d.onTimerUpdate(t, duration); });
                    }
                    break;
                case EI_Logo:
                    e->playAnimation();
                    break;
                case EI_Score:
                    d.scoreDigits = {d.filterIdAt(slot, 2), d.filterIdAt(slot, 3), d.filterIdAt(slot, 4),
                                     d.filterIdAt(slot, 5)};
                    d.topScoreDigits = {d.filterIdAt(slot, 7), d.filterIdAt(slot, 8), d.filterIdAt(slot, 9),
                                        d.filterIdAt(slot, 10)};
                    break;
                case EI_ResultScore:
                    d.resultDigits = {d.filterIdAt(slot, 0), d.filterIdAt(slot, 1), d.filterIdAt(slot, 2),
                                      d.filterIdAt(slot, 3)};
                    d.goodDigits = {d.filterIdAt(slot, 5), d.filterIdAt(slot, 6)};
                    d.perfectDigits = {d.filterIdAt(slot, 8), d.filterIdAt(slot, 9)};
                    break;
                case EI_ResultBox:
                    for (uint32_t f = 0; f < 3 && f < e->filterList().size(); ++f)
                        e->setFilterTimeRange(f, 0, 0xFFFFFFFFull);
                    break;
                default:
                    break;
            }
            if ((slot >= static_cast<int>(EI_BlackBegin) && slot <= static_cast<int>(EI_BottomLoop)) ||
                slot == static_cast<int>(EI_Timer) || slot == static_cast<int>(EI_Perfect))
                d.setDynStickersAnimationClamp(static_cast<uint32_t>(slot), 0, 1);
        }
        a.endReadArray();
    }
    d.effectError = d.slots.empty() || std::any_of(d.slots.begin(), d.slots.end(),
                                                   [](const FoodGamePrivate::EffectHandle& h) { return h.id == 0; });
    _LogInfo("SaffraFilter", "FoodGame load data end, version:%d", static_cast<int>(d.version));
    return 0;
}

void FoodGame::start() {
    _LogInfo("SaffraFilter", "FoodGame start event");
    d_->queue(Ready);
}
void FoodGame::pause() {
    _LogInfo("SaffraFilter", "FoodGame pause event");
    d_->queue(Pause);
}
void FoodGame::resume() {
    _LogInfo("SaffraFilter", "FoodGame resume event");
    d_->queue(Resume);
}
// Stopping queues an event that nothing answers: play ends with the clock.
void FoodGame::stop() {
    _LogInfo("SaffraFilter", "FoodGame stop event");
    d_->queue(Stop);
}

void FoodGame::setData(void* data) {
    FoodGamePrivate& d = *d_;
    _LogInfo("SaffraFilter", "FoodGame set data");
    if (data == nullptr || d.effectError) return;
    FoodGameData r;
    memcpy(&r, data, sizeof r);
    _LogInfo("SaffraFilter", "FoodGame::setData gameMode:%d, topScore:%d, faceIndex:%d, speedMode:%d, func:%p",
             static_cast<int>(r.gameMode), static_cast<int>(r.topScore), r.faceIndex, r.speedMode,
             reinterpret_cast<void*>(r.callback));
    if (r.faceIndex != d.faceIndex && r.faceEffectsOff == 0) d.queue(SelectFace);
    if (r.gameMode <= 4) d.gameMode = r.gameMode;
    d.topScore = r.topScore;
    if (r.faceIndex >= -1 && r.faceIndex <= 4) d.faceIndex = r.faceIndex;
    if (r.speedMode >= -1 && r.speedMode <= 2) d.speedMode = r.speedMode;
    if (r.faceEffectsOff <= 1) d.faceEffectsOff = r.faceEffectsOff;
    if (r.logoOn <= 1) d.logoOn = r.logoOn;
    if (r.callback != nullptr) d.callback = r.callback;
    const FoodFilterExtData ext{static_cast<int32_t>(d.gameMode), d.speedMode};
    if (BaseFilter* f = d.filterAt(EI_Food, 0)) f->setExtData(&ext);
    if (d.faceEffectsOff != 0) {
        d.setActive(EI_Face, false);
        if (d.fat != nullptr) d.fat->setFreeze(true);
    }
    if (d.logoOn != 0 && d.gameState != 2) d.setActive(EI_Logo, true);
}

int FoodGame::onReceiveMessage(const char* message, char*, unsigned) {
    if (message == nullptr || *message == '\0') return 0;
    rapidjson::Document doc;
    if (!ParseJsonObject(doc, message, strlen(message)) || !doc.HasMember("id") || !doc["id"].IsInt()) return 0;
    switch (doc["id"].GetInt()) {
        case 100:
            d_->queue(Ready);
            break;
        case 101:
            d_->messageTarget = doc.HasMember("filterId") && doc["filterId"].IsUint() ? doc["filterId"].GetUint() : 0;
            break;
        case 110:
            d_->peerReady = true;
            break;
        case 111:
            d_->waitForPeer = doc.HasMember("enable") && doc["enable"].IsTrue();
            break;
        default:
            break;
    }
    return 0;
}

_SF_Result FoodGame::applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) {
    FoodGamePrivate& d = *d_;
    Context* c = context();
    if (c == nullptr || in == nullptr || out == nullptr) return SF_Result_InvalidInput;
    if (d.effectError) {
        _LogError("SaffraFilter", "food game effect error!");
        c->copyTexture(in, out);
        return SF_Result_Success;
    }
    d.facePresent = frameData != nullptr && frameData->faceFrameDataArr.faceCount != 0;
    d.processEvents();
    if (d.shownScore != d.targetScore) {
        d.shownScore += FoodScoreStep(d.shownScore, d.targetScore);
        d.updateScore4(d.scoreDigits, d.shownScore);
    }
    if (d.faceEffectsOff == 0 && d.slots[EI_Fat].id != 0) {
        if (in->textureID == out->textureID) {
            // The warp cannot read and write one texture: it draws into a
            // texture of the game's own, which is then copied back.
            if (d.intermediate != nullptr &&
                (d.intermediate->width() != out->width || d.intermediate->height() != out->height)) {
                d.intermediate->decRef();
                d.intermediate = nullptr;
            }
            if (d.intermediate == nullptr)
                d.intermediate =
                    c->createTextureWithParams(out->width, out->height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
            if (d.intermediate != nullptr) {
                _SF_Texture mid = *out;
                mid.textureID = d.intermediate->textureID();
                c->applyRGBA(d.slots[EI_Fat].id, frameData, in, &mid, debug);
                c->copyTexture(&mid, out);
            }
        } else {
            c->applyRGBA(d.slots[EI_Fat].id, frameData, in, out, debug);
        }
    } else if (in->textureID != out->textureID) {
        c->copyTexture(in, out);
    }
    std::vector<uint32_t> stopped;
    for (uint32_t s = 1; s < EI_Count; ++s)
        if (d.slots[s].active && d.slots[s].id != 0)
            if (c->applyRGBA(d.slots[s].id, frameData, out, out, debug) == SF_Result_AnimationStoped)
                stopped.push_back(s);
    for (uint32_t s : stopped) d.onEffectStopped(s);
    return SF_Result_Success;
}

bool FoodGame::effectError() const { return d_->effectError; }
uint32_t FoodGame::effectId(EffectIndex s) const { return s < d_->slots.size() ? d_->slots[s].id : 0; }
bool FoodGame::isActive(EffectIndex s) const { return s < d_->slots.size() && d_->slots[s].active; }
int FoodGame::targetScore() const { return d_->targetScore; }
int FoodGame::shownScore() const { return d_->shownScore; }
uint32_t FoodGame::gameState() const { return d_->gameState; }
uint32_t FoodGame::messageTarget() const { return d_->messageTarget; }

}  // namespace SaffraFilter
