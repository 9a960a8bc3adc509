#include <mutex>

#include "media/engine/engine/ILiveEngineAudioEngine.h"
#include "media/engine/engine/ILiveEngineVideoEngine.h"

namespace {
std::mutex g_factoryLock;
ILiveEngineAudioEngine::Factory g_audioFactory;
ILiveEngineVideoEngine::Factory g_videoFactory;
}  // namespace

ILiveEngineAudioEngine* ILiveEngineAudioEngine::createAudioEngine() {
    std::lock_guard<std::mutex> lock(g_factoryLock);
    return g_audioFactory ? g_audioFactory() : nullptr;
}

void ILiveEngineAudioEngine::setFactory(Factory factory) {
    std::lock_guard<std::mutex> lock(g_factoryLock);
    g_audioFactory = std::move(factory);
}

const char* ILiveEngineAudioEngine::getAudioEngineVersion() { return "1.0.0"; }

ILiveEngineVideoEngine* ILiveEngineVideoEngine::createVideoEngine() {
    std::lock_guard<std::mutex> lock(g_factoryLock);
    return g_videoFactory ? g_videoFactory() : nullptr;
}

void ILiveEngineVideoEngine::setFactory(Factory factory) {
    std::lock_guard<std::mutex> lock(g_factoryLock);
    g_videoFactory = std::move(factory);
}

const char* ILiveEngineVideoEngine::getVideoEngineVersion() { return "2.4.4"; }
