// The filter and game part of a context's object table: filters are
// created through the engine's type registry and destroyed through their
// type's destroy function when their last reference goes; games likewise.
#include "effects/engine/BaseFilter.h"
#include "effects/engine/Game.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/Utils.h"
#include "effects/render/Context.h"

namespace SaffraFilter {

BaseFilter* Context::createFilter(const char* type, unsigned* id) {
    GraphicsEngine* engine = GetGraphicsEngine();
    const FilterRegInfo* entry = engine && type ? engine->getFilterRegInfo(type) : nullptr;
    BaseFilter* filter = entry ? entry->createFunc() : nullptr;
    if (filter == nullptr) {
        _LogError("SaffraFilter", "createFilter failed, maybe [%s] has not been registered in Saffrafilter.",
                  type ? type : "");
        if (id) *id = 0;
        return nullptr;
    }
    filter->setType(type);
    filter->setContext(this);
    filter->setDestroyFunc(entry->destroyFunc);
    const unsigned newId = insertObject(filter);
    if (id) *id = newId;
    _LogInfo("SaffraFilter", "createFilter [%s] success! contextID = [%d], filterID = [%d]", type, id_, newId);
    return filter;
}

BaseFilter* Context::findFilter(unsigned id) const { return dynamic_cast<BaseFilter*>(getBaseObject(id)); }

BaseFilter* Context::getFilter(unsigned id) {
    BaseFilter* filter = findFilter(id);
    if (filter == nullptr) _LogError("SaffraFilter", "getFilter failed!, contextID = [%d], filterID = [%d]", id_, id);
    return filter;
}

const BaseFilter* Context::getFilter(unsigned id) const {
    const BaseFilter* filter = findFilter(id);
    if (filter == nullptr) _LogError("SaffraFilter", "getFilter failed, contextID = [%d], filterID = [%d]", id_, id);
    return filter;
}

unsigned Context::getFilterID(BaseFilter* filter) const {
    for (unsigned id : liveIds_)
        if (filter != nullptr && getBaseObject(id) == filter) return id;
    _LogError("SaffraFilter", "getFilterID failed.");
    return 0;
}

void Context::setFilterParam(unsigned filterId, const char* name, _SF_Param* param) {
    BaseFilter* filter = getFilter(filterId);
    if (filter == nullptr) {
        _LogError("SaffraFilter", "setFilterParam, filter does not exist, contextID = [%d], filterID = [%d].", id_,
                  filterId);
        return;
    }
    filter->setParam(name, param);
}

bool Context::destroyFilter(unsigned id) {
    BaseFilter* filter = findFilter(id);
    if (filter == nullptr) {
        _LogError("SaffraFilter", "destroyFilter failed! contextID = [%d], filterID = [%d]", id_, id);
        return false;
    }
    filter->removeRef();
    if (filter->refCount() > 0) return true;
    return doRealDestroyFilter(id);
}

bool Context::doRealDestroyFilter(unsigned id) {
    BaseFilter* filter = findFilter(id);
    if (filter == nullptr) {
        _LogError("SaffraFilter", "destroyFilter failed! contextID = [%d], filterID = [%d]", id_, id);
        return false;
    }
    const std::string type = filter->type();
    retireObject(id);
    forgetDelayed(filter);
    filter->destroyByOwner();
    freeObjectId(id);
    _LogInfo("SaffraFilter", "destroyFilter [%s] success! contextID = [%d], filterID = [%d]", type.c_str(), id_, id);
    return true;
}

Game* Context::createGame(const char* type, unsigned* id) {
    GraphicsEngine* engine = GetGraphicsEngine();
    const GameRegInfo* info = engine && type ? engine->getGameRegInfo(type) : nullptr;
    Game* game = info ? info->createFunc() : nullptr;
    if (game == nullptr) {
        _LogError("SaffraFilter", "createGame failed, maybe [%s] has not been registered in Saffrafilter.",
                  type ? type : "");
        if (id) *id = 0;
        return nullptr;
    }
    game->setType(type);
    game->setContext(this);
    const unsigned newId = insertObject(game);
    if (id) *id = newId;
    return game;
}

unsigned Context::addGame(Game* game) { return game ? insertObject(game) : 0; }

Game* Context::findGame(unsigned id) const { return dynamic_cast<Game*>(getBaseObject(id)); }

Game* Context::getGame(unsigned id) const {
    Game* game = findGame(id);
    if (game == nullptr) _LogError("SaffraFilter", "getGame failed, contextID = [%d], gameId = [%d].", id_, id);
    return game;
}

bool Game::destroyThroughContext(Context& context) {
    context.doRealDestroyGame(id());
    return true;
}

bool Context::destroyGame(unsigned id) {
    // Completions still queued may refer to the game: they run first.
    applyPerformFunctions();
    return doRealDestroyGame(id);
}

bool Context::discardGame(unsigned id) {
    Game* game = findGame(id);
    GraphicsEngine* engine = GetGraphicsEngine();
    const GameRegInfo* info = game && engine ? engine->getGameRegInfo(game->type()) : nullptr;
    if (info == nullptr) return false;
    removeObject(id);
    forgetDelayed(game);
    info->destroyFunc(game);
    return true;
}

Game* Context::replaceGame(unsigned id, Game* game) {
    Game* old = findGame(id);
    if (old == nullptr || game == nullptr) return nullptr;
    forgetDelayed(old);
    // The index just freed is the next one handed out, so the new game
    // takes the same id; the live-id list is left as it is.
    objects_.remove(id);
    const unsigned same = objects_.add(game);
    game->setID(same);
    game->setUUID(CreateUuid().c_str());
    return old;
}

bool Context::doRealDestroyGame(unsigned id) {
    // Only its type's destroy function frees a game; one whose type has been unregistered since
    // stays until its context ends.
    Game* game = findGame(id);
    GraphicsEngine* engine = GetGraphicsEngine();
    const GameRegInfo* info = game && engine ? engine->getGameRegInfo(game->type()) : nullptr;
    if (game != nullptr && info == nullptr) _LogError("SaffraFilter", "Invalid game type [%s]", game->type());
    if (info == nullptr) {
        _LogError("SaffraFilter", "destroyGame failed, contextID = [%d], gameId = [%d].", id_, id);
        return false;
    }
    _LogInfo("SaffraFilter", "destroyGame success! contextID = [%d], gameType = [%s], gameId = [%d].", id_,
             game->type(), id);
    retireObject(id);
    forgetDelayed(game);
    info->destroyFunc(game);
    freeObjectId(id);
    return true;
}

}  // namespace SaffraFilter
