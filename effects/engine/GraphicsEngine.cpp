#include "effects/engine/GraphicsEngine.h"

#include <algorithm>

#include "effects/foundation/Log.h"
#include "effects/render/Context.h"

namespace SaffraFilter {

template <typename Create, typename Destroy>
bool TypeRegistry<Create, Destroy>::add(const char* kind, const char* name, Create create, Destroy destroy) {
  if (name == nullptr || create == nullptr || !destroy) {
    _LogError("SaffraFilter", "register %s failed, name or function is null", kind);
    return false;
  }
  if (entries_.count(name) != 0) {
    _LogInfo("SaffraFilter", "%s [%s] has been registered", kind, name);
    return true;
  }
  entries_.emplace(name, Entry{create, destroy});
  return true;
}

template <typename Create, typename Destroy>
bool TypeRegistry<Create, Destroy>::remove(const char* kind, const char* name) {
  if (name == nullptr || entries_.erase(name) == 0) {
    _LogError("SaffraFilter", "unregister %s failed, [%s] is not registered", kind, name ? name : "");
    return false;
  }
  return true;
}

template <typename Create, typename Destroy>
const typename TypeRegistry<Create, Destroy>::Entry* TypeRegistry<Create, Destroy>::find(const char* name) const {
  if (name == nullptr) return nullptr;
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

GraphicsEngine::GraphicsEngine() = default;

GraphicsEngine::~GraphicsEngine() {
  // Newest first, each with its objects destroyed before its GPU services.
  while (!contexts_.empty()) contexts_.pop_back();
}

unsigned GraphicsEngine::createContext() {
  const unsigned id = nextContextId_++;
  contexts_.emplace_back(id, std::make_unique<Context>(id));
  return id;
}

bool GraphicsEngine::destroyContext(unsigned id) {
  auto it = std::find_if(contexts_.begin(), contexts_.end(), [id](const auto& e) { return e.first == id; });
  if (it == contexts_.end()) {
    _LogError("SaffraFilter", "destroyContext failed , id = [%d]!", id);
    return false;
  }
  contexts_.erase(it);
  return true;
}

Context* GraphicsEngine::getContext(unsigned id) const {
  for (const auto& e : contexts_)
    if (e.first == id) return e.second.get();
  _LogError("SaffraFilter", "getContext [%d] failed!", id);
  return nullptr;
}

Context* GraphicsEngine::firstContext() const { return contexts_.empty() ? nullptr : contexts_.front().second.get(); }

bool GraphicsEngine::registerFilter(const char* name, FilterCreateFunc create, FilterDestroyFunc destroy) {
  return filters_.add("filter", name, create, destroy);
}
bool GraphicsEngine::unRegisterFilter(const char* name) { return filters_.remove("filter", name); }
const TypeRegistry<FilterCreateFunc, FilterDestroyFunc>::Entry* GraphicsEngine::filterType(const char* name) const {
  return filters_.find(name);
}
bool GraphicsEngine::registerAnimator(const char* name, AnimatorCreateFunc create, AnimatorDestroyFunc destroy) {
  return animators_.add("animator", name, create, destroy);
}
bool GraphicsEngine::unRegisterAnimator(const char* name) { return animators_.remove("animator", name); }
bool GraphicsEngine::registerScene(const char* name, SceneCreateFunc create, SceneDestroyFunc destroy) {
  return scenes_.add("scene", name, create, destroy);
}
bool GraphicsEngine::unRegisterScene(const char* name) { return scenes_.remove("scene", name); }
bool GraphicsEngine::registerGame(const char* name, GameCreateFunc create, GameDestroyFunc destroy) {
  return games_.add("game", name, create, destroy);
}
bool GraphicsEngine::unRegisterGame(const char* name) { return games_.remove("game", name); }
bool GraphicsEngine::registerGraphicsNode(const char* name, GraphicsNodeCreateFunc create) {
  return nodes_.add("graphics node", name, create, 1);
}

template class TypeRegistry<FilterCreateFunc, FilterDestroyFunc>;

}  // namespace SaffraFilter
