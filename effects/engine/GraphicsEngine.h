#pragma once
// The process-wide effects engine: its contexts and its type registries
// (filters, animators, scenes, games, graph nodes). The first registration
// of a name stays in force. Created by the first SF_CreateContext and
// deleted with the last context.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effects/engine/BaseFilter.h"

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

template <typename Create, typename Destroy>
class TypeRegistry {
public:
  struct Entry {
    Create create;
    Destroy destroy;
  };
  // False for a missing name or function; true when already registered
  // (the first registration stays).
  bool add(const char* kind, const char* name, Create create, Destroy destroy);
  bool remove(const char* kind, const char* name);
  const Entry* find(const char* name) const;
  size_t size() const { return entries_.size(); }

private:
  std::map<std::string, Entry> entries_;
};

class GraphicsEngine {
public:
  GraphicsEngine();
  ~GraphicsEngine();
  GraphicsEngine(const GraphicsEngine&) = delete;
  GraphicsEngine& operator=(const GraphicsEngine&) = delete;

  unsigned createContext();
  bool destroyContext(unsigned id);
  Context* getContext(unsigned id) const;
  size_t contextCount() const { return contexts_.size(); }
  // The oldest context, null when none.
  Context* firstContext() const;

  bool registerFilter(const char* name, FilterCreateFunc create, FilterDestroyFunc destroy);
  bool unRegisterFilter(const char* name);
  const TypeRegistry<FilterCreateFunc, FilterDestroyFunc>::Entry* filterType(const char* name) const;
  size_t filterTypeCount() const { return filters_.size(); }

  bool registerAnimator(const char* name, AnimatorCreateFunc create, AnimatorDestroyFunc destroy);
  bool unRegisterAnimator(const char* name);
  bool registerScene(const char* name, SceneCreateFunc create, SceneDestroyFunc destroy);
  bool unRegisterScene(const char* name);
  bool registerGame(const char* name, GameCreateFunc create, GameDestroyFunc destroy);
  bool unRegisterGame(const char* name);
  bool registerGraphicsNode(const char* name, GraphicsNodeCreateFunc create);
  size_t animatorTypeCount() const { return animators_.size(); }
  size_t sceneTypeCount() const { return scenes_.size(); }
  size_t gameTypeCount() const { return games_.size(); }
  size_t graphicsNodeTypeCount() const { return nodes_.size(); }

  // Registers every type of the engine's catalogue, in catalogue order.
  void registerCatalogue();

private:
  std::vector<std::pair<unsigned, std::unique_ptr<Context>>> contexts_;
  unsigned nextContextId_ = 1;
  TypeRegistry<FilterCreateFunc, FilterDestroyFunc> filters_;
  TypeRegistry<AnimatorCreateFunc, AnimatorDestroyFunc> animators_;
  TypeRegistry<SceneCreateFunc, SceneDestroyFunc> scenes_;
  TypeRegistry<GameCreateFunc, GameDestroyFunc> games_;
  TypeRegistry<GraphicsNodeCreateFunc, int> nodes_;
};

}  // namespace SaffraFilter
