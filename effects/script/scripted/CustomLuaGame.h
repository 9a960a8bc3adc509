#pragma once
// The catalogue game whose logic is a script ("CustomLuaGame"): every call of
// the client (start, pause, resume, stop, events, frames) is passed to a
// function of the script, which sees the game as the bound class "Game".

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "effects/engine/Game.h"

namespace SaffraFilter {

class CustomLuaGamePrivate;

class CustomLuaGame : public Game {
public:
    CustomLuaGame();
    ~CustomLuaGame() override;

    static Game* createCustomLuaGame() { return new CustomLuaGame; }
    static void destroyCustomLuaGame(Game* game) { delete game; }

    unsigned requiredFrameData() const override;
    unsigned requiredInputCount() const override;
    unsigned requiredOutputCount() const override;
    bool isAllowSameInputOutput() const override;
    _SF_Result applyFrame(_SF_Texture* in, unsigned inCount, _SF_Texture* out, unsigned outCount,
                          _SF_FrameData* frameData) override;
    _SF_Result applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) override;

    void start() override;
    void pause() override;
    void resume() override;
    void stop() override;
    void sendEvent(const char* event) override;
    void setEventCallback(std::function<void(int32_t, const char*)> callback) override;

    std::string writeObject() const override;
    int readObject(const std::string& json) override;

private:
    std::unique_ptr<CustomLuaGamePrivate> d;
};

// Puts "CustomLuaGame" into the engine's game catalogue.
void RegisterCustomLuaGame();

}  // namespace SaffraFilter
