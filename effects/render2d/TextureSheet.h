#pragma once
// An image sequence: frame files in one resource directory, loaded on first
// use or ahead of time in the background, picked by index or by play time.
// While background loads run the sheet refuses destruction (the context
// delays it). A second load detaches the loads of the first: their pictures
// are dropped when they arrive and never reach the new frames.

#include <memory>
#include <string>
#include <vector>

#include "effects/render/BaseObject.h"

namespace SaffraFilter {

class Context;
class Texture;

class TextureSheet : public BaseObject {
public:
    TextureSheet();
    ~TextureSheet() override;

    // Names as 1024-character entries: loaded stays false until every
    // background load has finished.
    bool load(const char (*names)[1024], unsigned int count, const char* resDir, unsigned int frameInterval,
              bool async);
    // Names as a list: loaded at once, frames not yet in load on demand.
    bool load(std::vector<std::string> names, const char* resDir, unsigned int frameInterval, bool async);
    void clear();
    Texture* frame(int index);
    Texture* frame(unsigned long long timeMs);
    bool isLoaded() const { return loaded_; }
    int frames() const { return int(names_.size()); }
    unsigned int FPS() const { return 1000u / (interval_ ? interval_ : 1u); }
    void setFrameInterval(unsigned int ms) { interval_ = ms; }
    void setResDir(const char* dir) { resDir_ = dir ? dir : ""; }
    void setContext(Context* context) { context_ = context; }
    Context* context() const { return context_; }

private:
    struct Job;
    bool start(std::vector<std::string> names, const char* resDir, unsigned int interval, bool async,
               bool loadedAtOnce);
    std::string pathOf(size_t index) const;

    std::vector<std::string> names_;
    std::string resDir_;
    std::vector<Texture*> textures_;
    unsigned int interval_ = 0;
    bool loaded_ = false;
    int loadedCount_ = 0;
    Context* context_ = nullptr;
    std::shared_ptr<Job> job_;
};

}  // namespace SaffraFilter
