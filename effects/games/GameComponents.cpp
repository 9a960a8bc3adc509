#include "effects/games/GameComponents.h"

#include <algorithm>
#include <memory>

#include "effects/engine/BaseFilter.h"
#include "effects/engine/Effect.h"
#include "effects/face/DynStickersAnimationFilter.h"
#include "effects/render/Context.h"

namespace SaffraFilter {

namespace {

constexpr const char* kDigitType = "DynStickersAnimationFilter";

// Sticker `from + k` for k below n, 0 where the effect has fewer.
void pick(const std::vector<uint32_t>& ids, size_t from, uint32_t* out, size_t n) {
    for (size_t k = 0; k < n; ++k) out[k] = from + k < ids.size() ? ids[from + k] : 0;
}

}  // namespace

namespace GameUtil {

std::vector<uint32_t> getFilterIds(Context* context, uint32_t effectId, const std::string& type) {
    std::vector<uint32_t> out;
    if (context == nullptr || effectId == 0) return out;
    Effect* effect = context->getEffect(effectId);
    if (effect == nullptr) return out;
    for (const Effect::FilterEntry& e : effect->filterList())
        if (e.filter != nullptr && type == e.filter->type()) out.push_back(e.id);
    return out;
}

void showDigit(Context* context, uint32_t filterId, uint32_t digit) {
    if (context == nullptr || filterId == 0) return;
    BaseFilter* f = context->findFilter(filterId);
    if (f == nullptr) return;
    // One record for every digit a game shows on this thread: each fills it
    // whole from its filter before changing its frame (it is 82 KB, and a
    // score's update changes several digits a frame).
    thread_local const std::unique_ptr<DynStickersExtData> record = std::make_unique<DynStickersExtData>();
    f->extData(record.get(), sizeof *record);
    record->fixedFrame = static_cast<int32_t>(digit);
    f->setExtData(record.get());
}

void freeze(Context* context, uint32_t effectId, uint32_t filterId, bool frozen) {
    if (context == nullptr || effectId == 0 || filterId == 0) return;
    if (Effect* effect = context->getEffect(effectId)) effect->setFilterFreeze(filterId, frozen);
}

}  // namespace GameUtil

void GameScordboard::setEffectId(Context* context, uint32_t effectId) {
    context_ = context;
    effectId_ = effectId;
    std::fill(std::begin(digits_), std::end(digits_), 0u);
    if (effectId == 0) return;
    const std::vector<uint32_t> ids = GameUtil::getFilterIds(context, effectId, kDigitType);
    for (uint32_t id : ids) GameUtil::showDigit(context, id, 0);
    pick(ids, 1, digits_, 8);
}

void GameScordboard::show3(const uint32_t* ids, uint32_t value) {
    if (effectId_ == 0) return;
    const uint32_t n = std::min(value, 999u);
    GameUtil::showDigit(context_, ids[0], n / 100);
    GameUtil::showDigit(context_, ids[1], n / 10 % 10);
    GameUtil::showDigit(context_, ids[2], n % 10);
}
void GameScordboard::updateTopScore(uint32_t value) { show3(&digits_[0], value); }
void GameScordboard::updateScore(uint32_t value) { show3(&digits_[5], value); }
void GameScordboard::updateSeconds(uint32_t value) {
    if (effectId_ == 0) return;
    const uint32_t n = std::min(value, 99u);
    GameUtil::showDigit(context_, digits_[3], n / 10);
    GameUtil::showDigit(context_, digits_[4], n % 10);
}

void GameCombo::setEffectId(Context* context, const GameConfig* config, uint32_t level1, uint32_t level2,
                            uint32_t level3) {
    context_ = context;
    config_ = config;
    const uint32_t effects[3] = {level1, level2, level3};
    for (int i = 0; i < 3; ++i) levels_[i] = Level{effects[i], 0, 0};
    if (level1 == 0 || level2 == 0 || level3 == 0) return;
    for (Level& l : levels_) {
        uint32_t two[2];
        pick(GameUtil::getFilterIds(context, l.effectId, kDigitType), 1, two, 2);
        l.first = two[0];
        l.second = two[1];
    }
}

uint32_t GameCombo::trigger(uint32_t combo) {
    if (config_ == nullptr) return 0;
    const uint32_t* t = config_->combo_trigger;
    const uint32_t level = combo >= t[2] ? 3 : combo >= t[1] ? 2 : combo >= t[0] ? 1 : 0;
    if (level > 0) {
        setLevel(static_cast<int>(level - 1), combo);
        const uint32_t effect = levels_[level - 1].effectId;
        if (effect != 0 && context_ != nullptr)
            if (Effect* e = context_->getEffect(effect)) e->restartAnimation();
    }
    return level;
}

void GameCombo::setLevel(int level, uint32_t combo) {
    if (level < 0 || level > 2) return;
    if (levels_[0].effectId == 0 || levels_[1].effectId == 0 || levels_[2].effectId == 0) return;
    const Level& l = levels_[level];
    const uint32_t n = std::min(combo, 99u);
    if (n <= 9) {
        GameUtil::freeze(context_, l.effectId, l.second, true);
        GameUtil::showDigit(context_, l.first, n);
    } else {
        GameUtil::freeze(context_, l.effectId, l.second, false);
        GameUtil::showDigit(context_, l.first, n / 10);
        GameUtil::showDigit(context_, l.second, n % 10);
    }
}

void GameCartoonFrame::setEffectId(Context* context, const GameConfig* config, uint32_t effectId) {
    context_ = context;
    config_ = config;
    effectId_ = effectId;
    std::fill(std::begin(pieces_), std::end(pieces_), 0u);
    if (effectId == 0 || config == nullptr) return;
    const char* type = config->version < 2 ? "FixedStickersAnimationFilter" : kDigitType;
    pick(GameUtil::getFilterIds(context, effectId, type), 0, pieces_, 6);
}

bool GameCartoonFrame::trigger(uint32_t score) {
    if (effectId_ == 0 || config_ == nullptr || context_ == nullptr || context_->getEffect(effectId_) == nullptr)
        return false;
    const uint32_t* t = config_->cartoon_frame_trigger;
    if (score < t[0]) return false;
    uint32_t n = 6;
    for (uint32_t k = 1; k < 6; ++k)
        if (score < t[k]) {
            n = k;
            break;
        }
    static const int kOrder[6] = {0, 3, 1, 4, 2, 5};
    for (uint32_t id : pieces_) GameUtil::freeze(context_, effectId_, id, true);
    for (uint32_t k = 0; k < n; ++k) GameUtil::freeze(context_, effectId_, pieces_[kOrder[k]], false);
    return true;
}

void GameBrokenScreen::setEffectId(Context* context, uint32_t effectId) {
    context_ = context;
    effectId_ = effectId;
    std::fill(std::begin(cracks_), std::end(cracks_), 0u);
    if (effectId == 0) return;
    pick(GameUtil::getFilterIds(context, effectId, kDigitType), 0, cracks_, 3);
}

void GameBrokenScreen::setLevel(uint32_t level) {
    if (effectId_ == 0 || context_ == nullptr || context_->getEffect(effectId_) == nullptr) return;
    for (uint32_t k = 0; k < 3; ++k) GameUtil::freeze(context_, effectId_, cracks_[k], !(level >= k + 1));
}

void GameAchievement::setEffectId(Context* context, uint32_t effectId) {
    context_ = context;
    effectId_ = effectId;
    std::fill(std::begin(ids_), std::end(ids_), 0u);
    if (effectId == 0) return;
    pick(GameUtil::getFilterIds(context, effectId, kDigitType), 1, ids_, 7);
}

void GameAchievement::updateScore(const uint32_t* ids, uint32_t value, bool hideZeros) {
    if (effectId_ == 0) return;
    const uint32_t n = std::min(value, 999u);
    GameUtil::showDigit(context_, ids[0], n / 100);
    GameUtil::showDigit(context_, ids[1], n / 10 % 10);
    GameUtil::showDigit(context_, ids[2], n % 10);
    if (hideZeros) {
        GameUtil::freeze(context_, effectId_, ids[0], n / 100 == 0);
        GameUtil::freeze(context_, effectId_, ids[1], n < 10);
    }
}

void GameAchievement::show(uint32_t score, uint32_t totalCombo, uint32_t topScore) {
    if (effectId_ == 0 || context_ == nullptr) return;
    updateScore(&ids_[0], std::min(score, 999u), false);
    updateScore(&ids_[3], totalCombo, true);
    GameUtil::freeze(context_, effectId_, ids_[6], !(score > topScore));
    if (Effect* e = context_->getEffect(effectId_)) e->restartAnimation();
}

}  // namespace SaffraFilter
