#include "effects/filters/DelayFilters.h"

#include <algorithm>

#include "effects/render/Context.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

namespace {
Texture* ownTexture(Context* context, int width, int height) {
    auto* t = new Texture(context, GL_TEXTURE_2D);
    t->create(width, height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    return t;
}
void drop(Texture*& t) {
    if (t != nullptr) t->decRef();
    t = nullptr;
}
}  // namespace

SF_DEFINE_FILTER_FACTORY(DelayPlayFilter)
SF_DEFINE_FILTER_FACTORY(DelayPauseFilter)

DelayPlayFilter::DelayPlayFilter() { delay_ = insertParamf("DelayTime", 3, 30, 10, 10); }
DelayPlayFilter::~DelayPlayFilter() { tearDown(); }

Texture* DelayPlayFilter::makeTexture(int width, int height) { return ownTexture(context(), width, height); }

void DelayPlayFilter::tearDown() {
    for (Texture*& t : ring_) drop(t);
    ring_.clear();
    drop(first_);
    // The next frame builds the ring again.
    rebuild_ = true;
    BaseFilter::tearDown();
}

void DelayPlayFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    const int n = std::clamp(static_cast<int>(paramf(delay_)->val), 3, 30);
    const int W = out->width(), H = out->height();
    if (n != n_ || W != width_ || H != height_) {
        n_ = n, width_ = W, height_ = H;
        fill_ = play_ = 0;
        rebuild_ = true;
    }
    if (first_ == nullptr) first_ = makeTexture(W, H);
    if (rebuild_) {
        for (Texture*& t : ring_) drop(t);
        ring_.clear();
        for (int i = 0; i < n_; ++i) ring_.push_back(makeTexture(W, H));
        drop(first_);
        first_ = makeTexture(W, H);
        c->copyTexture(in, first_);
        fill_ = play_ = 0;
        rebuild_ = false;
    }
    const bool debugOn = isDebug() && debug != nullptr;
    if (fill_ < n_) {
        c->copyTexture(in, ring_[size_t(fill_)]);
        c->copyTexture(first_, out);
        if (debugOn) c->copyTexture(in, debug);
        ++fill_;
        return;
    }
    play_ %= n_;
    Texture* entry = ring_[size_t(play_)];
    c->copyTexture(entry, out);
    c->copyTexture(in, entry);
    if (debugOn) c->copyTexture(entry, debug);
    ++play_;
}

DelayPauseFilter::DelayPauseFilter() { delay_ = insertParamf("DelayTime", 100, 10000, 1000, 1000); }
DelayPauseFilter::~DelayPauseFilter() { tearDown(); }

void DelayPauseFilter::tearDown() {
    drop(capture_);
    BaseFilter::tearDown();
}

void DelayPauseFilter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    const uint64_t t = filterTimestamp();
    const uint64_t D = static_cast<uint64_t>(std::clamp(paramf(delay_)->val, 100.0f, 10000.0f));
    const int W = out->width(), H = out->height();
    if (W != width_ || H != height_ || D != delayMs_) {
        width_ = W, height_ = H, delayMs_ = D;
        rebuild_ = true;
    }
    if (start_ == 0) start_ = t;
    if (capture_ == nullptr || rebuild_) {
        drop(capture_);
        capture_ = ownTexture(c, W, H);
        start_ = t;
        rebuild_ = false;
    }
    if (t < start_ + D) {
        c->copyTexture(in, out);
        c->copyTexture(in, capture_);
    } else {
        c->copyTexture(capture_, out);
    }
    if (isDebug() && debug != nullptr) c->copyTexture(in, debug);
}

}  // namespace SaffraFilter
