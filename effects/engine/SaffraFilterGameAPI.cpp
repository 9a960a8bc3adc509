// The flat interface's game operations, the context's temporary string
// buffer, cache clearing, and the helpers for custom script libraries and
// the configuration record.
#include <cstring>
#include <string>

#include <rapidjson/document.h>

#include "effects/engine/ApiFrame.h"
#include "effects/engine/ContextEffects.h"
#include "effects/engine/Game.h"
#include "effects/engine/JsonText.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"

namespace SaffraFilter {

namespace {

const char kTag[] = "SaffraFilter";

// Games of the context, with the lookup's message.
Game* gameOf(Context& ctx, unsigned id) { return ctx.getGame(id); }

// The description's text and type, read as every description file is: through
// the package-aware reader, exactly one JSON value; false when it is missing,
// empty or no JSON object (logged).
bool readDescription(const char* path, std::string& text, std::string& type) {
    const Data data = GetDataFromFile(path ? path : "");
    if (data.isNull() || data.getSize() == 0) {
        _LogError(kTag, "json file not exist or file empty: %s", path ? path : "");
        return false;
    }
    text.assign(reinterpret_cast<const char*>(data.getBytes()), data.getSize());
    rapidjson::Document doc;
    if (ParseDescription(doc, text.data(), text.size()) != 0 || !doc.IsObject()) return false;
    auto it = doc.FindMember("type");
    type = it != doc.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
    return true;
}

// A game of the type read from the description. It enters the context's
// table once it has read the description, so that what it makes of the
// context while reading takes its ids first; 0 when it does not read it
// (it is then destroyed again).
unsigned createGameFromDescription(Context& ctx, const GameRegInfo& info, const std::string& type,
                                   const std::string& text, const char* resDir) {
    Game* game = info.createFunc();
    if (game == nullptr) return 0;
    game->setType(type.c_str());
    game->setContext(&ctx);
    game->setResDir(resDir);
    if (game->readObject(text) != 0) {
        _LogError(kTag, "createGameFromFile failed, read game info error.");
        info.destroyFunc(game);
        return 0;
    }
    return ctx.addGame(game);
}

// A new game of the type, read from the description, outside the table;
// null when it does not read it (it is then destroyed again).
Game* readNewGame(const GameRegInfo& info, Context& ctx, const std::string& type, const std::string& text,
                  const char* resDir) {
    Game* game = info.createFunc();
    if (game == nullptr) return nullptr;
    game->setType(type.c_str());
    game->setContext(&ctx);
    game->setResDir(resDir);
    if (game->readObject(text) != 0) {
        info.destroyFunc(game);
        return nullptr;
    }
    return game;
}

template <typename Body>
_SF_Result withGame(unsigned contextID, unsigned gameID, Body&& body) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        Game* game = gameOf(*ctx, gameID);
        if (game == nullptr) return SF_Result_InvalidEffect;
        body(*game);
        return SF_Result_Success;
    });
}

}  // namespace

void RegisterCustomLuaLib(const char* name, LuaLibOpenFunc open) {
    // A null function is recorded too: the name then opens nothing. Before
    // the first context there is no engine to keep it.
    if (g_graphicsEngine) g_graphicsEngine->registerCustomLuaLib(name, open);
}

void UnRegisterCustomLuaLib(const char* name) {
    if (g_graphicsEngine) g_graphicsEngine->unregisterCustomLuaLib(name);
}

unsigned Context::createEmptyGame(const char* resDir) {
    GraphicsEngine* e = GetGraphicsEngine();
    // The type is looked up once: its absence gets the empty game's own
    // line, not the general creation's as well.
    const GameRegInfo* info = e ? e->getGameRegInfo("EmptyGame") : nullptr;
    Game* game = info ? info->createFunc() : nullptr;
    if (game == nullptr) {
        _LogError(kTag, "createEmptyGame failed, invalid game type.");
        return 0;
    }
    game->setType("EmptyGame");
    game->setContext(this);
    game->setResDir(resDir);
    const unsigned id = addGame(game);
    _LogInfo(kTag, "createEmptyGame success, contextID = [%d], gameId = [%d].", id_, id);
    return id;
}

unsigned Context::createGameFromFile(const char* path, const char* resDir) {
    GraphicsEngine* e = GetGraphicsEngine();
    if (e == nullptr || path == nullptr) return 0;
    std::string text, type;
    if (!readDescription(path, text, type)) {
        _LogError(kTag, "createGameFromFile failed, json parse failed.");
        return 0;
    }
    const GameRegInfo* info = e->getGameRegInfo(type.c_str());
    if (info == nullptr) {
        _LogError(kTag, "createGameFromFile failed, invalid game type.");
        return 0;
    }
    const unsigned id = createGameFromDescription(*this, *info, type, text, resDir);
    if (id == 0) return 0;
    _LogInfo(kTag, "createGameFromFile success, contextID = [%d], gameType = [%s], gameId = [%d].", id_, type.c_str(),
             id);
    return id;
}

bool Context::updateGameFromFile(unsigned id, const char* path, const char* resDir) {
    GraphicsEngine* e = GetGraphicsEngine();
    if (e == nullptr || id == 0 || path == nullptr) return false;
    std::string text, type;
    if (!readDescription(path, text, type)) {
        _LogError(kTag, "updateGameFromFile failed, json parse failed.");
        return false;
    }
    if (e->getGameRegInfo(type.c_str()) == nullptr) {
        _LogError(kTag, "updateGameFromFile failed, invalid game type.");
        return false;
    }
    Game* old = findGame(id);
    if (old == nullptr) return false;
    // Only its type's destroy function frees the old game: without it
    // the old game stays and nothing new is made.
    if (e->getGameRegInfo(old->type()) == nullptr) {
        _LogError(kTag, "Invalid game type [%s]", old->type());
        return false;
    }
    // The new game reads the description while the old one still runs:
    // when it cannot, the old game stays as it was.
    Game* game = readNewGame(*e->getGameRegInfo(type.c_str()), *this, type, text, resDir);
    if (game == nullptr) {
        _LogError(kTag, "createGameFromFile failed, read game info error.");
        return false;
    }
    const GameRegInfo* oldInfo = e->getGameRegInfo(old->type());
    _LogInfo(kTag, "destroyGame [%s] success! contextID = [%d], gameId = [%d].", old->type(), id_, id);
    // The new game takes the slot before the old one goes, so that ids
    // the old game frees as it ends cannot take the id's place.
    replaceGame(id, game);
    oldInfo->destroyFunc(old);
    return true;
}

const Config* GetGlobalConfig(unsigned contextID) {
    Context* ctx = g_graphicsEngine ? g_graphicsEngine->getContext(contextID) : nullptr;
    return ctx ? ctx->config() : nullptr;
}

}  // namespace SaffraFilter

using namespace SaffraFilter;

_SF_Result SF_CreateEmptyGame(unsigned contextID, unsigned* gameID, const char* resDir) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (gameID == nullptr) return SF_Result_InvalidInput;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        const unsigned id = ctx->createEmptyGame(resDir);
        if (id == 0) return SF_Result_Failed;
        *gameID = id;
        return SF_Result_Success;
    });
}

_SF_Result SF_CreateGameFromFile(unsigned contextID, const char* path, unsigned* gameID, const char* resDir) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (path == nullptr || gameID == nullptr) return SF_Result_InvalidInput;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        const unsigned id = ctx->createGameFromFile(path, resDir);
        if (id == 0) return SF_Result_InvalidEffect;
        *gameID = id;
        return SF_Result_Success;
    });
}

_SF_Result SF_UpdateGameFromFile(unsigned contextID, unsigned gameID, const char* path, const char* resDir) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (gameID == 0 || path == nullptr) return SF_Result_InvalidInput;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        return ctx->updateGameFromFile(gameID, path, resDir) ? SF_Result_Success : SF_Result_Failed;
    });
}

_SF_Result SF_DestroyGame(unsigned contextID, unsigned gameID) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (gameID == 0) return SF_Result_InvalidInput;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        ctx->destroyGame(gameID);
        return SF_Result_Success;
    });
}

_SF_Result SF_GetGameType(unsigned contextID, unsigned gameID, char* buffer, int size) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (buffer == nullptr) return SF_Result_InvalidInput;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        Game* game = gameOf(*ctx, gameID);
        if (game == nullptr) return SF_Result_Failed;
        const size_t n = strlen(game->type()) + 1;
        if (size < 0 || n > static_cast<size_t>(size)) return SF_Result_Failed;
        memcpy(buffer, game->type(), n);
        return SF_Result_Success;
    });
}

_SF_Result SF_SetGameData(unsigned contextID, unsigned gameID, void* data) {
    return withGame(contextID, gameID, [&](Game& g) { g.setData(data); });
}
_SF_Result SF_StartGame(unsigned contextID, unsigned gameID) {
    return withGame(contextID, gameID, [](Game& g) { g.start(); });
}
_SF_Result SF_PauseGame(unsigned contextID, unsigned gameID) {
    return withGame(contextID, gameID, [](Game& g) { g.pause(); });
}
_SF_Result SF_ResumeGame(unsigned contextID, unsigned gameID) {
    return withGame(contextID, gameID, [](Game& g) { g.resume(); });
}
_SF_Result SF_StopGame(unsigned contextID, unsigned gameID) {
    return withGame(contextID, gameID, [](Game& g) { g.stop(); });
}
_SF_Result SF_SendGameEvent(unsigned contextID, unsigned gameID, unsigned event, void* data) {
    return withGame(contextID, gameID, [&](Game& g) { g.sendEvent(static_cast<int32_t>(event), data); });
}
_SF_Result SF_SendGameEventJson(unsigned contextID, unsigned gameID, const char* json) {
    return withGame(contextID, gameID, [&](Game& g) { g.sendEvent(json); });
}
_SF_Result SF_SetGameEventCallbackJson(unsigned contextID, unsigned gameID, void (*callback)(int, const char*)) {
    return withGame(contextID, gameID, [&](Game& g) {
        if (callback)
            g.setEventCallback([callback](int32_t event, const char* json) { callback(event, json); });
        else
            g.setEventCallback(nullptr);
    });
}

_SF_Result SF_CopyCStrToTempBuffer(unsigned contextID, const char* string, int length, char** out) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        if (string == nullptr) return SF_Result_InvalidInput;
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        // The caller names the length: its bytes and the one after them (the
        // terminating zero when it is the string's length) are copied as they
        // are, zeros inside included. A negative length copies nothing.
        const uint32_t n = length >= 0 ? static_cast<uint32_t>(length) + 1 : 0;
        char* buffer = ctx->copyToTempBuffer(string, n);
        if (out) *out = buffer;
        return SF_Result_Success;
    });
}

_SF_Result SF_ClearCachedResource(unsigned contextID) {
    return guarded([&](GraphicsEngine& e) -> _SF_Result {
        Context* ctx = e.getContext(contextID);
        if (ctx == nullptr) return SF_Result_Failed;
        ctx->clearCachedResource();
        return SF_Result_Success;
    });
}
