#include "effects/render/AsyncTextureLoader.h"

#include "effects/foundation/ImageIO.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/WorkerPool.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

struct AsyncTextureLoader::TextureLoadTask {
    Texture** destination;
    std::string path;
    int32_t filter;
    ImageIO decoder;
    std::function<void(void*)> onLoaded;
    std::shared_ptr<int32_t> batchRemaining;
};

AsyncTextureLoader::AsyncTextureLoader(Context* context, WorkerPool* pool) : context_(context), pool_(pool) {}

// Tasks still pending are freed without calling anyone; their completions
// were cancelled or already ran before the loader goes.
AsyncTextureLoader::~AsyncTextureLoader() = default;

void AsyncTextureLoader::start(Texture** destination, const char* path, int32_t filter,
                               std::function<void(void*)> onLoaded, std::function<void()> onCancel,
                               std::shared_ptr<int32_t> batchRemaining) {
    auto task = std::make_unique<TextureLoadTask>();
    task->destination = destination;
    task->path = path ? path : "";
    task->filter = filter;
    task->onLoaded = std::move(onLoaded);
    task->batchRemaining = std::move(batchRemaining);
    TextureLoadTask* raw = task.get();
    pending_.emplace(raw, std::move(task));
    pool_->enqueue(
        WorkerPool::TaskType0, [this](void* t) { doAfterLoad(t); }, raw, [raw] { raw->decoder.load(raw->path); },
        [this, raw, onCancel = std::move(onCancel)] {
            // Cancelled before decoding: the task goes, its caller hears of it.
            // (Runs on the thread that stops the pool, the context's own.)
            pending_.erase(raw);
            if (onCancel) onCancel();
        });
}

void AsyncTextureLoader::load(Texture** destination, const char* path, int32_t filter,
                              std::function<void(void*)> onLoaded, std::function<void()> onCancel) {
    start(destination, path, filter, std::move(onLoaded), std::move(onCancel), nullptr);
}

void AsyncTextureLoader::load(TextureData& data, std::function<void(void*)> onLoaded, std::function<void()> onCancel) {
    start(data.texture, data.path, data.filter, std::move(onLoaded), std::move(onCancel), nullptr);
}

void AsyncTextureLoader::loadBatch(std::vector<TextureData>& data, std::function<void(void*)> onLoaded,
                                   std::function<void()> onCancel) {
    if (data.empty()) return;
    auto remaining = std::make_shared<int32_t>(static_cast<int32_t>(data.size()));
    for (auto& d : data) start(d.texture, d.path, d.filter, onLoaded, onCancel, remaining);
}

void AsyncTextureLoader::doAfterLoad(void* p) {
    auto it = pending_.find(static_cast<TextureLoadTask*>(p));
    if (it == pending_.end()) return;
    std::unique_ptr<TextureLoadTask> task = std::move(it->second);
    pending_.erase(it);
    Texture*& slot = *task->destination;
    if (task->decoder.isLoaded()) {
        const int format = task->decoder.getImageType() == ImageIO::JPEG ? GL_RGB : GL_RGBA;
        const int w = task->decoder.width(), h = task->decoder.height();
        // A texture of the image's size keeps its object: its pixels are
        // replaced in the upload format, whatever format it was made with.
        if (slot != nullptr && slot->width() == w && slot->height() == h) {
            slot->update(0, 0, w, h, format, task->decoder.getBuffer());
        } else {
            if (slot != nullptr) slot->decRef();
            slot = new Texture(context_, GL_TEXTURE_2D);
            slot->create(w, h, format, task->decoder.getBuffer(), task->filter, GL_CLAMP_TO_EDGE, false);
        }
    } else {
        if (slot != nullptr) slot->decRef();
        slot = nullptr;
    }
    if (task->batchRemaining) {
        const int32_t left = --*task->batchRemaining;
        _LogDebug("SaffraFilter", "_batchCount = [ %d ]", left);
        if (left > 0) return;
    }
    if (task->onLoaded) task->onLoaded(task.get());
}

}  // namespace SaffraFilter
