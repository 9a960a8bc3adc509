#pragma once
// The JSON-described legacy particle system: a scene node owning one
// emitter, a list of affectors, one renderer, a fixed pool of particle
// records (its quota) and its own xorshift generator, which the random
// attributes draw from while the system emits. Owners call update(dt) and
// render(context) once a frame.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "effects/filters/Archive.h"
#include "effects/foundation/MathTypes.h"
#include "effects/render/Node.h"

namespace SaffraFilter {

class Context;
class Effect;
class ParticleEmitter;
class ParticleAffector;
class ParticleRender;
class ParticleSystemOld;

class ParticleBase {
public:
    virtual ~ParticleBase() = default;
    Vec3f position{0, 0, 0};
    Vec3f velocity{0, 0, 0};
    Vec4f color{0, 0, 0, 0};
    Vec4f startColor{0, 0, 0, 0};
    float startScale = 1;
    float scale = 0;
    float timeToLive = 0;
    float totalTimeToLive = 0;
    ParticleSystemOld* system = nullptr;
    // 0 at emission, 1 at the end of life.
    float age() const { return totalTimeToLive != 0 ? (totalTimeToLive - timeToLive) / totalTimeToLive : 1.0f; }
};

// Records preallocated to the quota, moved between the live and the free
// list; the pool owns them all.
template <typename T>
class DataPool {
public:
    ~DataPool() { removeAllDatas(); }
    void removeAllDatas() {
        for (T* p : liveList) delete p;
        for (T* p : freeList) delete p;
        liveList.clear();
        freeList.clear();
        cursor = liveList.end();
    }
    std::list<T*> liveList;
    std::list<T*> freeList;
    typename std::list<T*>::iterator cursor = liveList.end();
};

class ParticleSystemOld : public Node, public Archive::Serializable {
public:
    explicit ParticleSystemOld(Context* context);
    ~ParticleSystemOld() override;
    ParticleSystemOld(const ParticleSystemOld&) = delete;
    ParticleSystemOld& operator=(const ParticleSystemOld&) = delete;

    void update(float dt) override;
    void render(Context* context) override;
    int writeObject(Archive& archive) override;
    int readObject(Archive& archive) override;

    void start();
    void pause();
    void stop();
    void setParticleQuota(uint32_t quota);
    uint32_t getParticleQuota() const;
    DataPool<ParticleBase>& getParticlePool();
    uint32_t* paRand();
    ParticleEmitter* emitter() const;
    void setEmitter(ParticleEmitter* emitter);
    ParticleRender* renderer() const;
    void setRenderer(ParticleRender* renderer);
    uint32_t affectorCount() const;
    ParticleAffector* affector(uint32_t index) const;
    void addAffector(ParticleAffector* affector);
    void removeAffector(uint32_t index);
    void setInWorldSpace(bool on);
    bool isInWorldSpace() const;
    void setWorldRotation(const Quaternion& q);
    Quaternion worldRotation() const;
    void setFaceToCamera(bool on);
    bool isFaceToCamera() const;
    void setDebugDrawEnable(bool on);
    void setTrackData(Effect* effect, float aspect, float halfHeight, const Vec3f& offset);
    bool isExpired(ParticleBase* p, float dt) const { return p->timeToLive < dt; }
    bool isPaused() const;
    float emitTime() const;
    bool loadFromFile(const char* path);
    bool saveToFile(const char* path);
    void setContext(Context* context) { context_ = context; }

private:
    void emit(float dt);
    void advance(float dt);
    struct Private;
    std::unique_ptr<Private> d_;
};

// The current system: its generator feeds pa_rand (null: none).
void pa_set(ParticleSystemOld* system);

}  // namespace SaffraFilter
