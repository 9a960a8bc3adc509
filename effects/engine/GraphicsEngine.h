#pragma once
// The process-wide effects engine: its contexts (ids from 1, freed ids
// handed out again, the most recently freed first) and its type registries
// for filters, animators, scenes, games and graph nodes, where the first
// registration of a name stays in force. Created by the first
// SF_CreateContext and deleted with the last context.

#include <list>
#include <map>
#include <optional>
#include <string>

#include "effects/engine/BaseFilter.h"
#include "effects/render/CachedPtrList.h"

namespace SaffraFilter {

class Context;
class BaseAnimator;
class BaseScene;
class Game;
class GraphicsNode;

using AnimatorCreateFunc = BaseAnimator* (*)();
using AnimatorDestroyFunc = void (*)(BaseAnimator*);
using SceneCreateFunc = BaseScene* (*)();
using SceneDestroyFunc = void (*)(BaseScene*);
using GameCreateFunc = Game* (*)();
using GameDestroyFunc = void (*)(Game*);
using GraphicsNodeCreateFunc = GraphicsNode* (*)(unsigned);
using LuaLibOpenFunc = void (*)(void*);

struct FilterRegInfo {
    std::string typeName;
    FilterCreateFunc createFunc;
    FilterDestroyFunc destroyFunc;
};
struct AnimatorRegInfo {
    std::string typeName;
    AnimatorCreateFunc createFunc;
    AnimatorDestroyFunc destroyFunc;
};
struct SceneRegInfo {
    std::string typeName;
    SceneCreateFunc createFunc;
    SceneDestroyFunc destroyFunc;
};
struct GameRegInfo {
    std::string typeName;
    GameCreateFunc createFunc;
    GameDestroyFunc destroyFunc;
};
struct GraphicsNodeRegInfo {
    std::string typeName;
    GraphicsNodeCreateFunc createFunc;
};

// One kind's registry, with that kind's log lines.
template <typename Info>
class TypeRegistry {
public:
    // The incomplete and not-registered lines of some kinds say "filter"
    // where their own noun would stand; log readers search for those texts.
    TypeRegistry(const char* suffix, const char* noun, const char* incompleteNoun, const char* missingNoun)
        : suffix_(suffix), noun_(noun), incompleteNoun_(incompleteNoun), missingNoun_(missingNoun) {}
    bool add(const char* name, Info info, bool complete);
    bool remove(const char* name);
    const Info* find(const char* name) const;
    const std::map<std::string, Info>& entries() const { return entries_; }

    // While the catalogue starts, the types of the libraries above the
    // engine are set aside and registered in the name's place: each name is
    // registered once. Ending registers the names the catalogue has not.
    void beginStaging() { staging_ = true; }
    bool staging() const { return staging_; }
    void stage(const char* name, Info info) { staged_[name] = std::move(info); }
    std::optional<Info> takeStaged(const char* name) {
        auto it = staged_.find(name);
        if (it == staged_.end()) return std::nullopt;
        Info info = std::move(it->second);
        staged_.erase(it);
        return info;
    }
    void endStaging();

private:
    const char* suffix_;
    const char* noun_;
    const char* incompleteNoun_;
    const char* missingNoun_;
    std::map<std::string, Info> entries_;
    bool staging_ = false;
    std::map<std::string, Info> staged_;
};

class GraphicsEngine;
// Libraries above the engine add their types through providers: each
// provider runs on every new engine right after the catalogue is registered,
// and at once on the engine that is alive when it is added. Adding the same
// provider twice has no effect.
using CatalogueProvider = void (*)(GraphicsEngine&);
void AddCatalogueProvider(CatalogueProvider provider);

// The engine's private record: its registries, its contexts (ids in the
// table, live ids in creation order) and the custom script libraries.
struct GraphicsEnginePrivate {
    explicit GraphicsEnginePrivate(GraphicsEngine* o) : owner(o) {}
    GraphicsEngine* owner;
    TypeRegistry<FilterRegInfo> filters{"Filter", "filter", "filter", "filter"};
    TypeRegistry<AnimatorRegInfo> animators{"Animator", "animator", "animator", "filter"};
    TypeRegistry<SceneRegInfo> scenes{"Scene", "scene", "scene", "filter"};
    TypeRegistry<GameRegInfo> games{"Game", "game", "game", "game"};
    CachedPtrList<Context*> contexts;
    std::list<unsigned> liveIds;
    std::map<std::string, LuaLibOpenFunc> luaLibs;
    TypeRegistry<GraphicsNodeRegInfo> nodes{"GraphicsNode", "graphics node", "filter", "graphics node"};
};

class GraphicsEngine {
public:
    GraphicsEngine();
    ~GraphicsEngine();
    GraphicsEngine(const GraphicsEngine&) = delete;
    GraphicsEngine& operator=(const GraphicsEngine&) = delete;

    unsigned createContext();
    void destroyContext(unsigned id);
    Context* getContext(unsigned id) const;
    // The oldest live context's id, 0 when there is none.
    unsigned getAvailableContextID() const;
    unsigned contextCount() const { return static_cast<unsigned>(d_->liveIds.size()); }
    Context* firstContext() const { return d_->liveIds.empty() ? nullptr : d_->contexts.get(d_->liveIds.front()); }

    bool registerFilter(const char* name, FilterCreateFunc create, FilterDestroyFunc destroy);
    bool unregisterFilter(const char* name);
    const FilterRegInfo* getFilterRegInfo(const char* name) const;
    unsigned getFilterTypeNum() const { return static_cast<unsigned>(d_->filters.entries().size()); }
    // Names in registry (byte) order into the caller's buffers.
    void getAllFilterType(char** names) const;

    bool registerAnimator(const char* name, AnimatorCreateFunc create, AnimatorDestroyFunc destroy);
    bool unregisterAnimator(const char* name);
    const AnimatorRegInfo* getAnimatorRegInfo(const char* name) const;
    bool registerScene(const char* name, SceneCreateFunc create, SceneDestroyFunc destroy);
    bool unregisterScene(const char* name);
    const SceneRegInfo* getSceneRegInfo(const char* name) const;
    bool registerGame(const char* name, GameCreateFunc create, GameDestroyFunc destroy);
    bool unregisterGame(const char* name);
    const GameRegInfo* getGameRegInfo(const char* name) const;
    bool registerGraphicsNode(const char* name, GraphicsNodeCreateFunc create);
    bool unregisterGraphicsNode(const char* name);
    const GraphicsNodeRegInfo* getGraphicsNodeRegInfo(const char* name) const;
    size_t animatorTypeCount() const { return d_->animators.entries().size(); }
    size_t sceneTypeCount() const { return d_->scenes.entries().size(); }
    size_t gameTypeCount() const { return d_->games.entries().size(); }
    size_t graphicsNodeTypeCount() const { return d_->nodes.entries().size(); }

    // Custom script libraries: a later registration of a name replaces it.
    void registerCustomLuaLib(const char* name, LuaLibOpenFunc open);
    void unregisterCustomLuaLib(const char* name);
    const std::map<std::string, LuaLibOpenFunc>& registerLuaLibFuncMap() const { return d_->luaLibs; }

    // Registers every type of the engine's catalogue once, in catalogue
    // order: a name a catalogue provider builds is registered with the
    // provider's type, the others with their stand-ins; then the providers'
    // names outside the catalogue.
    void registerCatalogue();
    // A type built in a library above the engine takes over its catalogue
    // name (on a live engine the name's earlier registration is dropped).
    void replaceFilter(const char* name, FilterCreateFunc create, FilterDestroyFunc destroy);
    void replaceGraphicsNode(const char* name, GraphicsNodeCreateFunc create);
    void replaceGame(const char* name, GameCreateFunc create, GameDestroyFunc destroy);
    void replaceScene(const char* name, SceneCreateFunc create, SceneDestroyFunc destroy);
    void replaceAnimator(const char* name, AnimatorCreateFunc create, AnimatorDestroyFunc destroy);
    // The providers' type for a catalogue name while the catalogue starts
    // (taken: the catalogue registers it).
    std::optional<FilterRegInfo> stagedFilter(const char* name) { return d_->filters.takeStaged(name); }
    std::optional<AnimatorRegInfo> stagedAnimator(const char* name) { return d_->animators.takeStaged(name); }
    std::optional<SceneRegInfo> stagedScene(const char* name) { return d_->scenes.takeStaged(name); }
    std::optional<GameRegInfo> stagedGame(const char* name) { return d_->games.takeStaged(name); }
    std::optional<GraphicsNodeRegInfo> stagedGraphicsNode(const char* name) { return d_->nodes.takeStaged(name); }

    const GraphicsEnginePrivate* d() const { return d_; }

private:
    GraphicsEnginePrivate* d_;
};

}  // namespace SaffraFilter
