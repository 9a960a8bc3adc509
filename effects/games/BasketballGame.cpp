#include "effects/games/BasketballGame.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "effects/engine/BaseFilter.h"
#include "effects/engine/ContextEffects.h"
#include "effects/engine/Effect.h"
#include "effects/filters/Archive.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/Utils.h"
#include "effects/games/BasketballPhysicsFilter.h"
#include "effects/games/GameComponents.h"
#include "effects/render/Context.h"

namespace SaffraFilter {

namespace {

const char* const kSlotTypes[Ef_Count] = {"basketball",   "scordboard",   "readygo",   "good",
                                          "perfect",      "combo1",       "combo2",    "combo3",
                                          "cartoonframe", "brokenscreen", "countdown", "achievement"};

// Which side the random basket took last, shared by every game of the
// process so the basket never lands on one side three times running.
std::atomic<int> gRandomBalance{0};

}  // namespace

void default_game_callback(_SF_BasketballGameEvent, _SF_BasketballGameEventData) {}

// The events received for one ball, in arrival order.
using BallState = std::vector<uint32_t>;

class BasketballGamePrivate {
public:
    struct Slot {
        uint32_t id = 0;
        bool active = false;
    };

    explicit BasketballGamePrivate(BasketballGame* g) : owner(g) {
        startTime = CurrentTime();
        timeLeft = baseTime = config.total_game_time;
        nextEnlargement = config.basket_enlarge_trigger;
    }

    Context* context() const { return owner->context(); }
    BaseFilter* basketFilter() const {
        return basketFilterId != 0 && context() != nullptr ? context()->findFilter(basketFilterId) : nullptr;
    }
    float basketParam(int index) const {
        BaseFilter* f = basketFilter();
        return f != nullptr ? f->paramf(index)->val : 0.0f;
    }
    void setBasketParam(int index, float v) {
        if (BaseFilter* f = basketFilter()) f->setParamfValue(index, v);
    }
    void sendCommand(int32_t word) {
        BaseFilter* f = basketFilter();
        if (f == nullptr) return;
        BasketballExtData record;
        memset(&record, 0, sizeof record);
        record.command = word;
        f->setExtData(&record);
    }
    Effect* effect(BasketballEffectSlot s) const {
        return slots[s].id != 0 && context() != nullptr ? context()->getEffect(slots[s].id) : nullptr;
    }
    void restart(BasketballEffectSlot s) {
        if (Effect* e = effect(s)) e->restartAnimation();
    }
    void pauseAnim(BasketballEffectSlot s) {
        if (Effect* e = effect(s)) e->pauseAnimation();
    }
    void playAnim(BasketballEffectSlot s) {
        if (Effect* e = effect(s)) e->playAnimation();
    }
    void send(const char* text) {
        if (messageTarget != 0 && context() != nullptr) context()->sendMessage(messageTarget, text);
    }
    template <typename... A>
    void sendf(const char* format, A... args) {
        char text[128];
        snprintf(text, sizeof text, format, args...);
        send(text);
    }
    void setSpeed(float v) {
        setBasketParam(BbBasketStartVelocity, v);
        _LogInfo("SaffraFilter", "basketball - set speed : %f", v);
    }

    uint32_t getFilterId(uint32_t effectId) const {
        Effect* e = context() != nullptr ? context()->getEffect(effectId) : nullptr;
        if (e == nullptr) return 0;
        for (const Effect::FilterEntry& f : e->filterList())
            if (f.filter != nullptr && strcmp(f.filter->type(), "BasketballPhysicsFilter") == 0) return f.id;
        return 0;
    }

    void processEvent(uint32_t code, uint32_t ball) {
        balls[ball].push_back(code);
        switch (code) {
            case BallEventReady:
                if (running) ++ballsReadied;
                callback(BallReady, {ball, 0, 0});
                sendf("{\"id\":16, \"no\":%d}", static_cast<int>(ball));
                break;
            case BallEventGone: {
                const auto& h = balls[ball];
                if (running && std::find(h.begin(), h.end(), BallEventGoal) == h.end() && !enlarged) ++missed;
                balls.erase(ball);
                break;
            }
            case BallEventBackboard:
                if (running && ballsReadied > 0) backboardBalls.insert(ball);
                break;
            case BallEventBasket:
                break;
            case BallEventGoal:
                goal(ball);
                break;
            case BallEventShot:
                sendf("{\"id\":17, \"no\":%d}", static_cast<int>(ball));
                if (running && ballsReadied > 0) backboardBalls.insert(ball);
                break;
            default:
                _LogInfo("SaffraFilter", "invild event!");
        }
    }

    void goal(uint32_t ball) {
        if (!running || ballsReadied == 0) return;
        if (enlarged) ++goalsEnlarged;
        if (lastScoringBall != 0 && ball == lastScoringBall + 1) {
            totalCombo += currentCombo == 1 ? 2 : 1;
            ++currentCombo;
        } else {
            currentCombo = 1;
        }
        const uint32_t level = combo.trigger(currentCombo);
        if (level > 0) {
            score += config.combo_reward[level - 1];
            pending.push_back(Ef_Combo1 + level - 1);
            sendf("{\"id\":14, \"combo\":%d}", static_cast<int>(currentCombo));
        }
        lastScoringBall = ball;
        if (timeLeft < 10) score += 1;
        const auto& h = balls[ball];
        if (std::find(h.begin(), h.end(), BallEventBackboard) != h.end()) {
            score += 1;
            if (pending.empty()) {
                pending.push_back(Ef_Good);
                send("{\"id\":12 }");
            }
        } else {
            score += 2;
            if (pending.empty()) pending.push_back(Ef_Perfect);
            _LogInfo("SaffraFilter", "basketball - perfect %d", static_cast<int>(score));
            send("{\"id\":13 }");
        }
        callback(ScoreChanged, {ball, totalCombo, score});
        sendf("{\"id\":11, \"currentScore\":%d, \"totalCombo\":%d }", static_cast<int>(score),
              static_cast<int>(totalCombo));
    }

    void shrinkBasket() {
        if (!enlarged) return;
        setBasketParam(BbBasketScale, basketParam(BbBasketScale) / config.basket_enlarge_scale);
        enlarged = false;
    }

    void processCommand() {
        const BasketballCommand c = command;
        command = BasketballCommand::None;
        switch (c) {
            case BasketballCommand::Start:
                sendCommand(1);
                setBasketParam(BbBasketStartVelocity, 0);
                setBasketParam(BbBasketTransX, 0);
                _LogInfo("SaffraFilter", "basketball - set speed : 0.0");
                shrinkBasket();
                slots[Ef_BrokenScreen].active = slots[Ef_CartoonFrame].active = slots[Ef_Achievement].active = false;
                running = false;
                if (slots[Ef_Countdown].id != 0) {
                    sendCommand(3);
                    slots[Ef_Scordboard].active = false;
                    slots[Ef_Countdown].active = true;
                    restart(Ef_Countdown);
                } else {
                    startGame();
                }
                break;
            case BasketballCommand::Pause:
                running = false;
                // Only the first outstanding pause saves the speed: a later
                // one would save the stopped basket's 0 for the resume.
                if (pauseCount <= 1) savedSpeed = basketParam(BbBasketStartVelocity);
                setBasketParam(BbBasketStartVelocity, 0);
                _LogInfo("SaffraFilter", "basketball - set speed : 0.0, pause speed : %f", savedSpeed);
                pauseAnim(Ef_CartoonFrame);
                pauseAnim(Ef_BrokenScreen);
                pauseAnim(Ef_Scordboard);
                break;
            case BasketballCommand::Resume:
                running = true;
                startTime = CurrentTime();
                baseTime = timeLeft;
                setSpeed(savedSpeed);
                playAnim(Ef_CartoonFrame);
                playAnim(Ef_BrokenScreen);
                playAnim(Ef_Scordboard);
                break;
            case BasketballCommand::Stop:
                running = false;
                gameOver = true;
                shrinkBasket();
                slots[Ef_BrokenScreen].active = slots[Ef_CartoonFrame].active = slots[Ef_Achievement].active = false;
                if (currentMode == BasketballGameMode::Achievement) {
                    slots[Ef_Achievement].active = true;
                    // The digits hold at most 999, but the record mark compares the
                    // whole score with the best one.
                    if (achievement.effectId() != 0) achievement.show(score, totalCombo, topScore);
                }
                setSpeed(config.basket_speed[0]);
                break;
            case BasketballCommand::None:
                break;
        }
    }

    void startGame() {
        if (slots[Ef_ReadyGo].id != 0) {
            slots[Ef_ReadyGo].active = true;
            restart(Ef_ReadyGo);
        }
        for (BasketballEffectSlot s : {Ef_CartoonFrame, Ef_BrokenScreen, Ef_Scordboard}) {
            restart(s);
            playAnim(s);
        }
        gameOver = false;
        score = currentCombo = totalCombo = lastScoringBall = ballsReadied = missed = 0;
        goalsEnlarged = goalsAtEnlargement = speedStep = crackLevel = 0;
        enlarged = false;
        savedSpeed = 0;
        pauseCount = 0;
        timeLeft = baseTime = config.total_game_time;
        nextEnlargement = config.basket_enlarge_trigger;
        backboardBalls.clear();
        balls.clear();
        command = BasketballCommand::None;
        currentMode = BasketballGameMode::Normal;
        lastRandomMove = timeLeft;
        refreshScoreboard();
        slots[Ef_Scordboard].active = true;
        running = true;
        startTime = CurrentTime();
    }

    void refreshScoreboard() {
        scoreboard.updateTopScore(topScore);
        scoreboard.updateSeconds(static_cast<uint32_t>(std::min(timeLeft, 99.0f) + 0.99f));
        scoreboard.updateScore(score);
    }

    void speedSteps() {
        if (score < config.basket_speed_score[0]) return;
        int i = 0;
        for (int k = 2; k >= 0; --k)
            if (score >= config.basket_speed_score[k]) {
                i = k;
                break;
            }
        if (config.basket_speed_score[i] == speedStep) return;
        speedStep = config.basket_speed_score[i];
        setBasketParam(BbBasketStartVelocity, config.basket_speed[i]);
        _LogInfo("SaffraFilter", "basketball - set speed : %f, score : %d, ", config.basket_speed[i],
                 static_cast<int>(score));
    }
    void basketSize() {
        if (!enlarged && missed >= nextEnlargement) {
            setBasketParam(BbBasketScale, basketParam(BbBasketScale) * config.basket_enlarge_scale);
            enlarged = true;
            goalsAtEnlargement = goalsEnlarged;
            nextEnlargement += config.basket_enlarge_trigger;
        }
        if (enlarged && goalsEnlarged - goalsAtEnlargement >= config.basket_recover_trigger) shrinkBasket();
    }
    void randomBasket(float left) {
        if (!(left == lastRandomMove || lastRandomMove - left > config.mode_randbasket_interval)) return;
        lastRandomMove = left;
        const int draw = std::rand();
        int direction;
        if (draw % 2 == 0) {
            if (gRandomBalance > 0) {
                direction = -1;
                gRandomBalance = 0;
            } else {
                direction = 1;
                ++gRandomBalance;
            }
        } else {
            if (gRandomBalance < 0) {
                direction = 1;
                gRandomBalance = 0;
            } else {
                direction = -1;
                --gRandomBalance;
            }
        }
        setBasketParam(BbBasketTransX, direction * config.mode_randbasket_x);
        setBasketParam(BbBasketStartVelocity, 0);
        _LogInfo("SaffraFilter", "basketball - updateBasketRandomPos: %d", direction);
    }
    void updateCrackLevel() {
        const uint32_t n = static_cast<uint32_t>(backboardBalls.size());
        for (uint32_t l = 0; l <= config.backboard_broken_times; ++l)
            if (n < (l + 1) * config.backboard_broken_trigger) {
                if (l == crackLevel) return;
                crackLevel = l;
                _LogInfo("SaffraFilter", "basketball - collide backboard : %d, broken level : %d", static_cast<int>(n),
                         static_cast<int>(l));
                if (effect(Ef_BrokenScreen) != nullptr) {
                    brokenScreen.setLevel(l);
                    slots[Ef_BrokenScreen].active = true;
                }
                return;
            }
    }

    void updateGameState() {
        if (running) {
            if (timeLeft <= 0 && gameOver) {
                command = BasketballCommand::Stop;
                callback(GameOver, {0, totalCombo, score});
                sendf("{\"id\":15, \"finalScore\":%d, \"totalCombo\":%d }", static_cast<int>(score),
                      static_cast<int>(totalCombo));
                _LogInfo("SaffraFilter", "basketball - gameover callback, score %d, total combo %d",
                         static_cast<int>(score), static_cast<int>(totalCombo));
            }
            timeLeft = std::max(0.0f, baseTime - static_cast<float>(CurrentTime() - startTime) / 1000.0f);
            if (requestedMode != static_cast<uint32_t>(currentMode)) {
                currentMode = static_cast<BasketballGameMode>(requestedMode);
                if (currentMode == BasketballGameMode::FastBasket) {
                    setBasketParam(BbBasketStartVelocity, config.mode_fastbasket_speed);
                    _LogInfo("SaffraFilter", "basketball - gameMode FastBasket, speed %f",
                             config.mode_fastbasket_speed);
                } else if (currentMode == BasketballGameMode::LargeBasket) {
                    const float s = basketParam(BbBasketScale) * config.basket_enlarge_scale;
                    setBasketParam(BbBasketScale, s);
                    _LogInfo("SaffraFilter", "basketball - gameMode LargeBasket, scale %f", s);
                    enlarged = true;
                }
            }
            refreshScoreboard();
            switch (currentMode) {
                case BasketballGameMode::Normal:
                case BasketballGameMode::Achievement:
                    speedSteps();
                    basketSize();
                    break;
                case BasketballGameMode::FastBasket:
                    basketSize();
                    break;
                case BasketballGameMode::RandomBasket:
                    randomBasket(timeLeft);
                    break;
                case BasketballGameMode::LargeBasket:
                    speedSteps();
                    break;
            }
            if (!pending.empty()) {
                for (BasketballEffectSlot s : {Ef_Good, Ef_Perfect, Ef_Combo1, Ef_Combo2, Ef_Combo3})
                    slots[s].active = false;
                for (uint32_t s : pending) {
                    slots[s].active = true;
                    if (slots[s].id != 0) restart(static_cast<BasketballEffectSlot>(s));
                }
                if (cartoonFrame.trigger(score)) slots[Ef_CartoonFrame].active = true;
                pending.clear();
            }
            updateCrackLevel();
        }
        if (timeLeft <= 0 && !gameOver) gameOver = true;
    }

    template <typename First>
    _SF_Result frame(_SF_FrameData* frameData, _SF_Texture* out, _SF_Texture* debug, First first) {
        processCommand();
        std::vector<uint32_t> valid;
        for (uint32_t s = 0; s < Ef_Count; ++s)
            if (slots[s].id != 0 && slots[s].active) valid.push_back(s);
        for (size_t k = 0; k < valid.size(); ++k) {
            const uint32_t s = valid[k];
            const _SF_Result r =
                k == 0 ? first(slots[s].id) : context()->applyRGBA(slots[s].id, frameData, out, out, debug);
            if (r == SF_Result_AnimationStoped) {
                slots[s].active = false;
                _LogInfo("SaffraFilter", "SF_Result_AnimationStoped %d", static_cast<int>(s));
                if (s == Ef_Countdown) startGame();
            }
        }
        updateGameState();
        return SF_Result_Success;
    }

    BasketballGame* owner;
    std::map<uint32_t, BallState> balls;
    Slot slots[Ef_Count];
    std::vector<uint32_t> pending;
    GameConfig config;
    uint64_t startTime = 0;
    bool running = false;
    float baseTime = 0;
    GameScordboard scoreboard;
    GameCombo combo;
    GameCartoonFrame cartoonFrame;
    GameBrokenScreen brokenScreen;
    GameAchievement achievement;
    uint32_t basketFilterId = 0;
    uint32_t requestedMode = 0;
    BasketballGameCallback callback = &default_game_callback;
    uint32_t topScore = 0;
    bool gameOver = false;
    float timeLeft = 0;
    uint32_t score = 0, currentCombo = 0, totalCombo = 0, lastScoringBall = 0, ballsReadied = 0, speedStep = 0,
             crackLevel = 0;
    bool enlarged = false;
    uint32_t goalsEnlarged = 0, goalsAtEnlargement = 0, missed = 0, nextEnlargement = 0;
    std::set<uint32_t> backboardBalls;
    float savedSpeed = 0;
    uint32_t pauseCount = 0;
    BasketballCommand command = BasketballCommand::None;
    BasketballGameMode currentMode = BasketballGameMode::Normal;
    float lastRandomMove = 0;
    uint32_t messageTarget = 0;
};

void filter_callback(unsigned int event, unsigned int ballNo, void* userData) {
    if (userData != nullptr) static_cast<BasketballGamePrivate*>(userData)->processEvent(event, ballNo);
}

BasketballGame::BasketballGame() : d_(new BasketballGamePrivate(this)) {}

BasketballGame::~BasketballGame() {
    if (context() == nullptr) return;
    for (auto& s : d_->slots)
        if (s.id != 0) context()->destroyEffect(s.id);
}

int BasketballGame::readObject(const std::string& json) {
    BasketballGamePrivate& d = *d_;
    Archive a;
    if (a.parse(json) != 0) return 1;
    d.config.version = a.readUInt32("version", 0);
    if (d.config.version > 2) return 1;
    const int count = a.readInt32("effect_count", 0);
    if (count != 0) {
        const uint32_t n = a.beginReadArray("effect_list");
        for (int i = 0; i < count && static_cast<uint32_t>(i) < n; ++i) {
            if (!a.beginReadArrayItem()) continue;
            const std::string type = a.readString("type", ""), name = a.readString("name", "");
            a.endReadArrayItem();
            if (context() == nullptr) continue;
            const std::string path = getResFullPath(name.c_str());
            const unsigned id = CreateEffectFromFile(context(), path.c_str(), resDir());
            if (id == 0) continue;
            int slot = -1;
            for (int s = 0; s < static_cast<int>(Ef_Count); ++s)
                if (type == kSlotTypes[s]) slot = s;
            if (slot < 0) continue;
            d.slots[slot].id = id;
            if (slot == Ef_Basketball) {
                d.slots[slot].active = true;
                d.basketFilterId = d.getFilterId(id);
                if (BaseFilter* f = d.basketFilter()) {
                    BasketballExtData record;
                    f->extData(&record, sizeof record);
                    record.callback = &filter_callback;
                    record.userData = &d;
                    f->setExtData(&record);
                }
            }
        }
        a.endReadArray();
    }
    if (a.beginReadObject("paramf")) {
        GameConfig& c = d.config;
        c.total_game_time = a.readFloat("total_game_time", c.total_game_time);
        a.readFloatArray("basket_speed", c.basket_speed, 3);
        a.readUInt32Array("basket_speed_score", c.basket_speed_score, 3);
        c.backboard_broken_trigger = a.readUInt32("backboard_broken_trigger", c.backboard_broken_trigger);
        c.backboard_broken_times = a.readUInt32("backboard_broken_times", c.backboard_broken_times);
        c.basket_enlarge_scale = a.readFloat("basket_enlarge_scale", c.basket_enlarge_scale);
        c.basket_enlarge_trigger = a.readUInt32("basket_enlarge_trigger", c.basket_enlarge_trigger);
        c.basket_recover_trigger = a.readUInt32("basket_recover_trigger", c.basket_recover_trigger);
        a.readUInt32Array("combo_trigger", c.combo_trigger, 3);
        a.readUInt32Array("combo_reward", c.combo_reward, 3);
        a.readUInt32Array("cartoon_frame_trigger", c.cartoon_frame_trigger, 6);
        c.mode_fastbasket_speed = a.readFloat("mode_fastbasket_speed", c.mode_fastbasket_speed);
        c.mode_randbasket_interval = a.readFloat("mode_randbasket_interval", c.mode_randbasket_interval);
        c.mode_randbasket_x = a.readFloat("mode_randbasket_x", c.mode_randbasket_x);
        a.endReadObject();
    }
    d.scoreboard.setEffectId(context(), d.slots[Ef_Scordboard].id);
    d.combo.setEffectId(context(), &d.config, d.slots[Ef_Combo1].id, d.slots[Ef_Combo2].id, d.slots[Ef_Combo3].id);
    d.cartoonFrame.setEffectId(context(), &d.config, d.slots[Ef_CartoonFrame].id);
    d.brokenScreen.setEffectId(context(), d.slots[Ef_BrokenScreen].id);
    d.achievement.setEffectId(context(), d.slots[Ef_Achievement].id);
    d.setSpeed(d.config.basket_speed[0]);
    return 0;
}

void BasketballGame::start() {
    _LogInfo("SaffraFilter", "basketball - start game");
    d_->command = BasketballCommand::Start;
}

void BasketballGame::pause() {
    _LogInfo("SaffraFilter", "basketball - pause game");
    d_->command = BasketballCommand::Pause;
    ++d_->pauseCount;
    d_->processCommand();
}

void BasketballGame::resume() {
    _LogInfo("SaffraFilter", "basketball - resume game");
    if (d_->pauseCount == 0) return;
    d_->command = BasketballCommand::Resume;
    --d_->pauseCount;
}

void BasketballGame::stop() {
    _LogInfo("SaffraFilter", "basketball - stop game");
    d_->command = BasketballCommand::Stop;
    d_->slots[Ef_Scordboard].active = false;
}

void BasketballGame::setData(void* data) {
    if (data == nullptr) return;
    BasketballGameData record;
    memcpy(&record, data, sizeof record);
    _LogInfo("SaffraFilter", "basketball - setData gameMode:%d, topScore:%d, func:%p", record.gameMode,
             static_cast<int>(record.topScore), reinterpret_cast<void*>(record.callback));
    if (record.gameMode >= 1 && record.gameMode <= 3) {
        d_->requestedMode = static_cast<uint32_t>(record.gameMode);
        return;
    }
    d_->requestedMode = record.gameMode == 4 ? 4 : 0;
    d_->topScore = record.topScore;
    if (record.callback != nullptr) d_->callback = record.callback;
}

int BasketballGame::onReceiveMessage(const char* message, char*, unsigned) {
    if (message == nullptr) return 0;
    Archive a;
    if (a.parse(message) != 0) return 0;
    const int id = a.readInt32("id", 0);
    if (id == 10)
        d_->topScore = static_cast<uint32_t>(a.readInt32("topScore", 0));
    else if (id == 99)
        d_->messageTarget = static_cast<uint32_t>(a.readInt32("data", 0));
    return 0;
}

_SF_Result BasketballGame::applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) {
    return d_->frame(frameData, out, debug,
                     [&](uint32_t id) { return context()->applyRGBA(id, frameData, in, out, debug); });
}

_SF_Result BasketballGame::applyYUV(_SF_Texture* y, _SF_Texture* uv, _SF_Texture* out, _SF_Texture* debug,
                                    _SF_FrameData* frameData) {
    return d_->frame(frameData, out, debug,
                     [&](uint32_t id) { return context()->applyYUV(id, frameData, y, uv, out, debug); });
}

void BasketballGame::processEvent(uint32_t event, uint32_t ballNo) { d_->processEvent(event, ballNo); }
uint32_t BasketballGame::score() const { return d_->score; }
uint32_t BasketballGame::currentCombo() const { return d_->currentCombo; }
uint32_t BasketballGame::totalCombo() const { return d_->totalCombo; }
float BasketballGame::timeLeft() const { return d_->timeLeft; }
bool BasketballGame::isRunning() const { return d_->running; }
bool BasketballGame::isGameOver() const { return d_->gameOver; }
uint32_t BasketballGame::crackLevel() const { return d_->crackLevel; }
bool BasketballGame::isBasketEnlarged() const { return d_->enlarged; }
uint32_t BasketballGame::effectId(BasketballEffectSlot s) const { return s < Ef_Count ? d_->slots[s].id : 0; }
bool BasketballGame::isSlotActive(BasketballEffectSlot s) const { return s < Ef_Count && d_->slots[s].active; }
uint32_t BasketballGame::basketFilterId() const { return d_->basketFilterId; }
uint32_t BasketballGame::messageTarget() const { return d_->messageTarget; }
uint32_t BasketballGame::topScore() const { return d_->topScore; }
uint32_t BasketballGame::requestedMode() const { return d_->requestedMode; }

}  // namespace SaffraFilter
