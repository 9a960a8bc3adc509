#pragma once
// Loads image files into textures without stalling the GL thread: files are
// read and decoded on the context's worker thread; the upload and the
// caller's completion run on the GL thread at the context's next frame
// application. A load that is cancelled before its decoding started calls
// its cancel function instead.
//
// Loads are owned one by one: a second load into the same destination
// while the first is pending keeps both, each freed when its own
// completion runs.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace SaffraFilter {

class Context;
class Texture;
class WorkerPool;
class ImageIO;

struct TextureData {
    const char* path;
    int32_t filter;
    Texture** texture;
};

class AsyncTextureLoader {
public:
    AsyncTextureLoader(Context* context, WorkerPool* pool);
    ~AsyncTextureLoader();
    AsyncTextureLoader(const AsyncTextureLoader&) = delete;
    AsyncTextureLoader& operator=(const AsyncTextureLoader&) = delete;

    void load(Texture** destination, const char* path, int32_t filter, std::function<void(void*)> onLoaded,
              std::function<void()> onCancel);
    void load(TextureData& data, std::function<void(void*)> onLoaded, std::function<void()> onCancel);
    void loadBatch(std::vector<TextureData>& data, std::function<void(void*)> onLoaded, std::function<void()> onCancel);
    size_t pendingCount() const { return pending_.size(); }

private:
    struct TextureLoadTask;
    void start(Texture** destination, const char* path, int32_t filter, std::function<void(void*)> onLoaded,
               std::function<void()> onCancel, std::shared_ptr<int32_t> batchRemaining);
    void doAfterLoad(void* task);

    Context* context_;
    WorkerPool* pool_;
    std::map<TextureLoadTask*, std::unique_ptr<TextureLoadTask>> pending_;
};

}  // namespace SaffraFilter
