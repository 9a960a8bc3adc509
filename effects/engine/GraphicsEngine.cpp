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

GraphicsEngine::GraphicsEngine() : d_(new GraphicsEnginePrivate(this)) {}

GraphicsEngine::~GraphicsEngine() {
    // Creation order, each context with its objects destroyed before its GPU
    // services. Tearing the engine down is not a caller's destroyContext, so
    // it logs no line per context.
    for (unsigned id : d_->liveIds) {
        delete d_->contexts.get(id);
        d_->contexts.remove(id);
    }
    d_->liveIds.clear();
    PackageManager::destroyInstance();
    // The registries go with the record; nothing registered is called.
    delete d_;
}

unsigned GraphicsEngine::createContext() {
    auto* context = new Context(0);
    const unsigned id = d_->contexts.add(context);
    d_->liveIds.push_back(id);
    context->setContexID(id);
    _LogInfo("SaffraFilter", "createContext success! contextID = [%d]", id);
    return id;
}

void GraphicsEngine::destroyContext(unsigned id) {
    auto it = std::find(d_->liveIds.begin(), d_->liveIds.end(), id);
    if (it == d_->liveIds.end()) {
        _LogError("SaffraFilter", "destroyContext failed , id = [%d]!", id);
        return;
    }
    delete d_->contexts.get(id);
    d_->contexts.remove(id);
    _LogInfo("SaffraFilter", "destroyContext [%d] success!", id);
    d_->liveIds.erase(it);
}

Context* GraphicsEngine::getContext(unsigned id) const {
    Context* context = d_->contexts.get(id);
    if (context == nullptr) _LogError("SaffraFilter", "getContext [%d] failed!", id);
    return context;
}

unsigned GraphicsEngine::getAvailableContextID() const { return d_->liveIds.empty() ? 0 : d_->liveIds.front(); }

bool GraphicsEngine::registerFilter(const char* name, FilterCreateFunc create, FilterDestroyFunc destroy) {
    return d_->filters.add(name, FilterRegInfo{{}, create, destroy}, create && destroy);
}
bool GraphicsEngine::unregisterFilter(const char* name) { return d_->filters.remove(name); }
const FilterRegInfo* GraphicsEngine::getFilterRegInfo(const char* name) const { return d_->filters.find(name); }

void GraphicsEngine::getAllFilterType(char** names) const {
    if (names == nullptr) return;
    size_t i = 0;
    for (const auto& e : d_->filters.entries()) memcpy(names[i++], e.first.c_str(), e.first.size() + 1);
}

bool GraphicsEngine::registerAnimator(const char* name, AnimatorCreateFunc create, AnimatorDestroyFunc destroy) {
    return d_->animators.add(name, AnimatorRegInfo{{}, create, destroy}, create && destroy);
}
bool GraphicsEngine::unregisterAnimator(const char* name) { return d_->animators.remove(name); }
const AnimatorRegInfo* GraphicsEngine::getAnimatorRegInfo(const char* name) const { return d_->animators.find(name); }
bool GraphicsEngine::registerScene(const char* name, SceneCreateFunc create, SceneDestroyFunc destroy) {
    return d_->scenes.add(name, SceneRegInfo{{}, create, destroy}, create && destroy);
}
bool GraphicsEngine::unregisterScene(const char* name) { return d_->scenes.remove(name); }
const SceneRegInfo* GraphicsEngine::getSceneRegInfo(const char* name) const { return d_->scenes.find(name); }
bool GraphicsEngine::registerGame(const char* name, GameCreateFunc create, GameDestroyFunc destroy) {
    return d_->games.add(name, GameRegInfo{{}, create, destroy}, create && destroy);
}
bool GraphicsEngine::unregisterGame(const char* name) { return d_->games.remove(name); }
const GameRegInfo* GraphicsEngine::getGameRegInfo(const char* name) const { return d_->games.find(name); }
bool GraphicsEngine::registerGraphicsNode(const char* name, GraphicsNodeCreateFunc create) {
    return d_->nodes.add(name, GraphicsNodeRegInfo{{}, create}, create != nullptr);
}
bool GraphicsEngine::unregisterGraphicsNode(const char* name) { return d_->nodes.remove(name); }
const GraphicsNodeRegInfo* GraphicsEngine::getGraphicsNodeRegInfo(const char* name) const {
    return d_->nodes.find(name);
}

void GraphicsEngine::registerCustomLuaLib(const char* name, LuaLibOpenFunc open) {
    if (name != nullptr) d_->luaLibs[name] = open;
}

void GraphicsEngine::unregisterCustomLuaLib(const char* name) {
    if (name != nullptr) d_->luaLibs.erase(name);
}

}  // namespace SaffraFilter
