// The filter and game part of a context's object table: filters are
// created through the engine's type registry and destroyed through their
// type's destroy function when their last reference goes; games likewise.
#include "effects/engine/BaseFilter.h"
#include "effects/engine/Game.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/foundation/Log.h"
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
  return filter;
}

BaseFilter* Context::getFilter(unsigned id) const { return dynamic_cast<BaseFilter*>(getBaseObject(id)); }

bool Context::destroyFilter(unsigned id) {
  BaseFilter* filter = getFilter(id);
  if (filter == nullptr) {
    _LogError("SaffraFilter", "destroyFilter failed! contextID = [%d], filterID = [%d]", id_, id);
    return false;
  }
  filter->removeRef();
  if (filter->refCount() > 0) return true;
  removeObject(id);
  filter->destroyByOwner();
  return true;
}

namespace {
// A game goes through its type's destroy function when the context ends.
class GameHolder {
public:
  static void destroy(Game* game) {
    GraphicsEngine* engine = GetGraphicsEngine();
    const GameRegInfo* info = engine ? engine->getGameRegInfo(game->type()) : nullptr;
    if (info) info->destroyFunc(game);
    else delete game;
  }
};
}  // namespace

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

Game* Context::getGame(unsigned id) const { return dynamic_cast<Game*>(getBaseObject(id)); }

bool Context::destroyGame(unsigned id) {
  // Completions still queued may refer to the game: they run first.
  applyPerformFunctions();
  Game* game = getGame(id);
  if (game == nullptr) {
    _LogError("SaffraFilter", "destroyGame failed, contextID = [%d], gameId = [%d].", id_, id);
    return false;
  }
  removeObject(id);
  GameHolder::destroy(game);
  return true;
}

}  // namespace SaffraFilter
