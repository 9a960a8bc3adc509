#pragma once
// The effects context as the foundation uses it: its id, the built-in shader
// passes compiled on first use, the shared framebuffer, the GL capability
// checker, the worker pool and the list of completions waiting to run on
// the rendering thread. The engine core grows it into the full context.
//
// Every operation needs the context's GL context current on the calling
// thread, except performFunctionInCallerThread.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "effects/foundation/WorkerPool.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

class Program;
class GlChecker;
class Context;

class ContextPrivate : public WorkerPool::ICallBackCaller {
public:
  explicit ContextPrivate(Context* owner) : owner(owner) {}
  // Keeps the function for the next frame application; returns at once.
  void performFunctionInCallerThread(std::function<void()> function) override;

  Context* owner;
  std::mutex pendingMutex;
  std::vector<std::function<void()>> pending;
};

class Context {
public:
  explicit Context(unsigned id = 1);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  unsigned id() const { return id_; }
  // The compiled program of a named built-in pass (cached); null for an
  // unknown name or a pass that does not compile.
  Program* shaderPass(const char* name);
  GLuint sharedFrameBufferID();
  GlChecker* glChecker() { return checker_.get(); }
  WorkerPool* workerPool() { return pool_.get(); }
  WorkerPool::ICallBackCaller* callBackCaller() { return &d_; }
  // Runs, in order, every completion handed over since the last call.
  void applyPerformFunctions();

private:
  unsigned id_;
  ContextPrivate d_{this};
  std::map<std::string, std::unique_ptr<Program>> passes_;
  GLuint sharedFramebuffer_ = 0;
  std::unique_ptr<GlChecker> checker_;
  std::unique_ptr<WorkerPool> pool_;
};

}  // namespace SaffraFilter
