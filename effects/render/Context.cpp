#include "effects/render/Context.h"

#include "effects/render/GlChecker.h"
#include "effects/render/Program.h"
#include "effects/render/ShaderPasses.h"

namespace SaffraFilter {

void ContextPrivate::performFunctionInCallerThread(std::function<void()> function) {
  std::lock_guard<std::mutex> lock(pendingMutex);
  pending.push_back(std::move(function));
}

Context::Context(unsigned id)
    : id_(id), checker_(std::make_unique<GlChecker>()), pool_(std::make_unique<WorkerPool>(&d_)) {}

Context::~Context() {
  // Workers end first; completions they handed over still run here.
  pool_.reset();
  applyPerformFunctions();
  passes_.clear();
  if (sharedFramebuffer_ != 0) glDeleteFramebuffers(1, &sharedFramebuffer_);
}

Program* Context::shaderPass(const char* name) {
  const ShaderPassSource* source = FindShaderPass(name);
  if (source == nullptr) return nullptr;
  auto it = passes_.find(source->name);
  if (it == passes_.end()) {
    auto program = std::make_unique<Program>(source->vertex, source->fragment);
    it = passes_.emplace(source->name, std::move(program)).first;
  }
  return it->second->valid() ? it->second.get() : nullptr;
}

GLuint Context::sharedFrameBufferID() {
  if (sharedFramebuffer_ == 0) glGenFramebuffers(1, &sharedFramebuffer_);
  return sharedFramebuffer_;
}

void Context::applyPerformFunctions() {
  std::vector<std::function<void()>> now;
  {
    std::lock_guard<std::mutex> lock(d_.pendingMutex);
    now.swap(d_.pending);
  }
  for (auto& f : now) f();
}

}  // namespace SaffraFilter
