#include "effects/engine/GraphicsEngine.h"

#include <algorithm>
#include <cstring>

#include "effects/foundation/Log.h"
#include "effects/foundation/PackageManager.h"
#include "effects/render/Context.h"

namespace SaffraFilter {

template <typename Info>
bool TypeRegistry<Info>::add(const char* name, Info info, bool complete) {
    if (name == nullptr || !complete) {
        _LogError("SaffraFilter", "register%s [%s] failed, Maybe the %s info is incomplete!", suffix_, name ? name : "",
                  incompleteNoun_);
        return false;
    }
    if (entries_.count(name) != 0) {
        _LogInfo("SaffraFilter", "The %s [%s] has been registered !", noun_, name);
        return true;
    }
    info.typeName = name;
    entries_.emplace(name, std::move(info));
    _LogInfo("SaffraFilter", "register%s [%s] success!", suffix_, name);
    return true;
}

template <typename Info>
bool TypeRegistry<Info>::remove(const char* name) {
    if (name == nullptr || entries_.erase(name) == 0) {
        _LogError("SaffraFilter", "unregister%s [%s] failed, Maybe the %s is not registered!", suffix_,
                  name ? name : "", missingNoun_);
        return false;
    }
    _LogInfo("SaffraFilter", "unregister%s [%s] success!", suffix_, name);
    return true;
}

template <typename Info>
const Info* TypeRegistry<Info>::find(const char* name) const {
    auto it = name ? entries_.find(name) : entries_.end();
    if (it == entries_.end()) {
        _LogError("SaffraFilter", "get%sRegInfo failed, maybe [%s] has not been registered!", suffix_,
                  name ? name : "");
        return nullptr;
    }
    return &it->second;
}

template <typename Info>
void TypeRegistry<Info>::endStaging() {
    staging_ = false;
    for (auto& [name, info] : staged_) add(name.c_str(), std::move(info), true);
    staged_.clear();
}

template class TypeRegistry<FilterRegInfo>;
template class TypeRegistry<AnimatorRegInfo>;
template class TypeRegistry<SceneRegInfo>;
template class TypeRegistry<GameRegInfo>;
template class TypeRegistry<GraphicsNodeRegInfo>;

GraphicsEngine::GraphicsEngine() = default;

GraphicsEngine::~GraphicsEngine() {
    // Creation order, each context with its objects destroyed before its GPU
    // services. Tearing the engine down is not a caller's destroyContext, so
    // it logs no line per context.
    for (unsigned id : liveIds_) {
        delete contexts_.get(id);
        contexts_.remove(id);
    }
    liveIds_.clear();
    PackageManager::destroyInstance();
}

unsigned GraphicsEngine::createContext() {
    auto* context = new Context(0);
    const unsigned id = contexts_.add(context);
    liveIds_.push_back(id);
    context->setContexID(id);
    _LogInfo("SaffraFilter", "createContext success! contextID = [%d]", id);
    return id;
}

void GraphicsEngine::destroyContext(unsigned id) {
    auto it = std::find(liveIds_.begin(), liveIds_.end(), id);
    if (it == liveIds_.end()) {
        _LogError("SaffraFilter", "destroyContext failed , id = [%d]!", id);
        return;
    }
    delete contexts_.get(id);
    contexts_.remove(id);
    _LogInfo("SaffraFilter", "destroyContext [%d] success!", id);
    liveIds_.erase(it);
}

Context* GraphicsEngine::getContext(unsigned id) const {
    Context* context = contexts_.get(id);
    if (context == nullptr) _LogError("SaffraFilter", "getContext [%d] failed!", id);
    return context;
}

unsigned GraphicsEngine::getAvailableContextID() const { return liveIds_.empty() ? 0 : liveIds_.front(); }

bool GraphicsEngine::registerFilter(const char* name, FilterCreateFunc create, FilterDestroyFunc destroy) {
    return filters_.add(name, FilterRegInfo{{}, create, destroy}, create && destroy);
}
bool GraphicsEngine::unregisterFilter(const char* name) { return filters_.remove(name); }
const FilterRegInfo* GraphicsEngine::getFilterRegInfo(const char* name) const { return filters_.find(name); }

void GraphicsEngine::getAllFilterType(char** names) const {
    if (names == nullptr) return;
    size_t i = 0;
    for (const auto& e : filters_.entries()) memcpy(names[i++], e.first.c_str(), e.first.size() + 1);
}

bool GraphicsEngine::registerAnimator(const char* name, AnimatorCreateFunc create, AnimatorDestroyFunc destroy) {
    return animators_.add(name, AnimatorRegInfo{{}, create, destroy}, create && destroy);
}
bool GraphicsEngine::unregisterAnimator(const char* name) { return animators_.remove(name); }
const AnimatorRegInfo* GraphicsEngine::getAnimatorRegInfo(const char* name) const { return animators_.find(name); }
bool GraphicsEngine::registerScene(const char* name, SceneCreateFunc create, SceneDestroyFunc destroy) {
    return scenes_.add(name, SceneRegInfo{{}, create, destroy}, create && destroy);
}
bool GraphicsEngine::unregisterScene(const char* name) { return scenes_.remove(name); }
const SceneRegInfo* GraphicsEngine::getSceneRegInfo(const char* name) const { return scenes_.find(name); }
bool GraphicsEngine::registerGame(const char* name, GameCreateFunc create, GameDestroyFunc destroy) {
    return games_.add(name, GameRegInfo{{}, create, destroy}, create && destroy);
}
bool GraphicsEngine::unregisterGame(const char* name) { return games_.remove(name); }
const GameRegInfo* GraphicsEngine::getGameRegInfo(const char* name) const { return games_.find(name); }
bool GraphicsEngine::registerGraphicsNode(const char* name, GraphicsNodeCreateFunc create) {
    return nodes_.add(name, GraphicsNodeRegInfo{{}, create}, create != nullptr);
}
bool GraphicsEngine::unregisterGraphicsNode(const char* name) { return nodes_.remove(name); }
const GraphicsNodeRegInfo* GraphicsEngine::getGraphicsNodeRegInfo(const char* name) const { return nodes_.find(name); }

void GraphicsEngine::registerCustomLuaLib(const char* name, LuaLibOpenFunc open) {
    if (name != nullptr) luaLibs_[name] = open;
}

void GraphicsEngine::unregisterCustomLuaLib(const char* name) {
    if (name != nullptr) luaLibs_.erase(name);
}

}  // namespace SaffraFilter
