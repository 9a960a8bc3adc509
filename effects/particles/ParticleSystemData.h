#pragma once
// Description-based particle systems: a fixed set of modules (main settings,
// emission with bursts, shape, over-lifetime and by-speed modules, texture
// sheet) whose values are constants, curves or random picks between two of
// them; the run state of one system (clocks, burst states, the recycling
// list of live particles, its generator); the binary description reader;
// and the CPU simulation that emits and moves the particles.
//
// ParticleSystemData is fed its transform by its owner; the legacy twin
// (ParticleSystemDataLegacy) takes it from the model-tree node that shows it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/model/AnimationCurve.h"
#include "effects/model/Gradient.h"
#include "effects/model/MemoryStream.h"
#include "effects/particles/PaRand.h"

namespace SaffraFilter {

class BundleReader;

// A scalar over a normalised time, per particle: -1 unset, 0 constant,
// 1 curve, 2 random between two curves, 3 random between two constants.
struct MinMaxCurve {
    int32_t mode = -1;
    AnimationCurve curveMin{Free};
    AnimationCurve curveMax{Free};
    float constantMin = 0;
    float constantMax = 0;
    float curveMultiplier = 0;
    float Evaluate(float t, float r) const;
    // False when the stream ran out.
    bool readFrom(MemoryStream& stream);
};

// A colour over a normalised time, per particle: -1 unset, 0 colour,
// 1 gradient, 2 random between two colours, 3 random between two gradients,
// 4 a random time on one gradient.
struct MinMaxGradient {
    int32_t mode = -1;
    Color colorMin{1, 1, 1, 1};
    Color colorMax{1, 1, 1, 1};
    Gradient gradientMin;
    Gradient gradientMax;
    Color Evaluate(float t, float r) const;
    bool readFrom(MemoryStream& stream);
};

struct EmissionBurst {
    float time = 0;
    int32_t minCount = 0;
    int32_t maxCount = 0;
    int32_t cycleCount = 0;
    float repeatInterval = 0;
};

struct EmissionBurstState {
    float lastTime = -1;
    int32_t count = 0;
};

struct MainModule {
    float duration = 0;
    bool looping = false;
    MinMaxCurve startDelay, startLifetime, startSpeed;
    bool startSize3D = false;
    MinMaxCurve startSizeX, startSizeY, startSizeZ, startSize;
    Vec3f particleSizeScale{1, 1, 1};
    bool startRotation3D = false;
    MinMaxCurve startRotationX, startRotationY, startRotationZ, startRotation;
    MinMaxGradient startColor;
    MinMaxCurve gravityModifier;
    int32_t simulationSpace = 0;
    float simulationSpeed = 0;
    int32_t scalingMode = 0;
    int32_t maxParticles = 0;
};

struct EmissionModule {
    bool enabled = false;
    MinMaxCurve rateOverTime;
    std::vector<EmissionBurst> bursts;
};

struct ShapeModule {
    bool enabled = false;
    int32_t shapeType = 0;
    float radius = 0;
    float radiusThickness = 0;
    float angle = 0;
    float arc = 0;
    float length = 0;
    Vec3f boxSize{0, 0, 0};
    bool alignToDirection = false;
    float randomizeDirection = 0;
    float spherizeDirection = 0;
};

struct VelocityOverLifetimeModule {
    bool enabled = false;
    MinMaxCurve x, y, z;
    int32_t space = 0;
};

struct LimitVelocityOverLifetimeModule {
    bool enabled = false;
    bool separateAxes = false;
    MinMaxCurve limitX, limitY, limitZ;
    int32_t space = 0;
    MinMaxCurve limit;
    float dampen = 0;
};

struct ForceOverLifetimeModule {
    bool enabled = false;
    MinMaxCurve x, y, z;
    int32_t space = 0;
};

struct ColorOverLifetimeModule {
    bool enabled = false;
    MinMaxGradient gradient;
};

struct ColorBySpeedModule {
    bool enabled = false;
    MinMaxGradient gradient;
    Vec2f range{0, 0};
};

struct SizeOverLifetimeModule {
    bool enabled = false;
    bool separateAxes = false;
    MinMaxCurve x, y, z, sizeCurve;
};

struct SizeBySpeedModule {
    bool enabled = false;
    bool separateAxes = false;
    MinMaxCurve x, y, z, sizeCurve;
    Vec2f range{0, 0};
};

struct RotationOverLifetimeModule {
    bool enabled = false;
    bool separateAxes = false;
    MinMaxCurve x, y, z;
};

struct RotationBySpeedModule {
    bool enabled = false;
    bool separateAxes = false;
    MinMaxCurve x, y, z;
    Vec2f range{0, 0};
};

struct TextureSheetAnimationModule {
    bool enabled = false;
    int32_t numTilesX = 0;
    int32_t numTilesY = 0;
    int32_t animation = 0;
    bool useRandomRow = false;
    int32_t rowIndex = 0;
    MinMaxCurve frameOverTime, startFrame;
};

struct Modules {
    MainModule main;
    EmissionModule emission;
    ShapeModule shape;
    VelocityOverLifetimeModule velocityOverLifetime;
    LimitVelocityOverLifetimeModule limitVelocityOverLifetime;
    ForceOverLifetimeModule forceOverLifetime;
    ColorOverLifetimeModule colorOverLifetime;
    ColorBySpeedModule colorBySpeed;
    SizeOverLifetimeModule sizeOverLifetime;
    SizeBySpeedModule sizeBySpeed;
    RotationOverLifetimeModule rotationOverLifetime;
    RotationBySpeedModule rotationBySpeed;
    TextureSheetAnimationModule textureSheetAnimation;
};

// Slots of Particle::curveRandoms.
enum ParticleRandomSlot : int {
    kVelocityX = 0,
    kForceX = 3,
    kLimitX = 6,
    kLimit = 9,
    kRotationX = 10,
    kRotationBySpeedX = 13,
    kColorOverLifetime = 16,
    kColorBySpeed = 17,
    kSizeX = 18,
    kSize = 21,
    kSizeBySpeedX = 22,
    kSizeBySpeed = 25,
    kStartFrame = 26,
    kFrameOverTime = 27,
    kCurveRandomCount = 28,
};

struct Particle {
    Particle* next = nullptr;
    Particle* prev = nullptr;
    float lifetime = 0;
    float remainingLifetime = 0;
    Vec3f baseSize{0, 0, 0};
    Color baseColor;
    Vec3f baseVelocity{0, 0, 0};
    Vec3f forceVelocity{0, 0, 0};
    Vec3f velocity{0, 0, 0};
    Vec3f angularVelocity{0, 0, 0};
    Color color;
    Vec3f size{0, 0, 0};
    Vec3f position{0, 0, 0};
    Vec3f rotation{0, 0, 0};
    float curveRandoms[kCurveRandomCount];
    float birthTime = 0;
    Vec2f uvScale{0, 0};
    Vec2f uvOffset{0, 0};
    int32_t sheetRow = 0;
};

// Live particles in emission order over a ring of recycled records: removed
// records wait in a free ring and are reused before anything is allocated.
class ParticleList {
public:
    using ParticleListIteartor = Particle*;

    ParticleList();
    ~ParticleList();
    ParticleList(const ParticleList& other);
    ParticleList& operator=(const ParticleList& other);

    void push_back(const Particle& particle);
    Particle* allocParticle(const Particle& particle);
    void deallocParticle(Particle* record);
    // The record after the erased one.
    ParticleListIteartor erase(ParticleListIteartor it);
    void clear();
    ParticleListIteartor begin() const { return head_->next; }
    ParticleListIteartor end() const { return head_; }
    int32_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Records in the free ring (for the tests of recycling).
    int32_t freeCount() const;
    // Records ever allocated.
    int32_t allocated() const { return allocated_; }

private:
    static void linkBefore(Particle* ring, Particle* record);
    static void unlink(Particle* record);
    Particle* head_;
    Particle* freeHead_;
    int32_t count_ = 0;
    int32_t allocated_ = 0;
};

// The legacy twin's particle and list are the same records.
using ParticleLegacy = Particle;
using ParticleListLegacy = ParticleList;

class ParticleSystemData {
public:
    // The most particles one system keeps alive, whatever its description
    // allows.
    static constexpr int32_t kParticleLimit = 100000;

    ParticleSystemData();
    virtual ~ParticleSystemData();
    ParticleSystemData(const ParticleSystemData&) = delete;
    ParticleSystemData& operator=(const ParticleSystemData&) = delete;

    // One description at the stream's cursor; null when the stream ends
    // inside it or holds a negative count or length.
    static std::shared_ptr<ParticleSystemData> ReadParticleSystemData(MemoryStream& stream);
    // Reads into this object; `v23` for the older shape blocks.
    bool readDescription(MemoryStream& stream, bool v23);

    // One simulation step at `time` seconds.
    void Update(float time);
    void UpdateEmission();
    void UpdateParticles();
    bool CheckTime();

    void EmitShapeSphere(Vec3f& position, Vec3f& direction, bool hemisphere);
    void EmitShapeCone(Vec3f& position, Vec3f& direction);
    void EmitShapeBox(Vec3f& position, Vec3f& direction);
    void EmitShapeCircle(Vec3f& position, Vec3f& direction);
    void EmitShapeEdge(Vec3f& position, Vec3f& direction);
    void UpdateParticleVelocity(Particle& p, const Matrix4f& world, const Matrix4f& worldInverse, const Vec3f& scale);
    void UpdateParticleAngularVelocity(Particle& p);
    void UpdateParticleColor(Particle& p);
    void UpdateParticleSize(Particle& p, const Vec3f& worldScale);
    void UpdateParticleUV(Particle& p);

    // The generator, made from `randomSeed` when missing.
    PaRand& rng();
    // A new shared generator from `randomSeed`; `fresh` first draws a new seed
    // from the platform generator (std::rand, so std::srand replays it).
    void reseed(bool fresh);

    // Play state shared by every owner of a system: play resumes a pause
    // (shifting the clocks and the births by the paused time) and a stop
    // (emission restarts from the current time); restart forgets the cycle and
    // replays the same seed.
    void play();
    void pause();
    void stop();
    void restart();

    // Geometry: a vertex of a quad or mesh copy, and one instance record
    // (three rows of the particle matrix, colour, tile scale and offset).
    struct Vertex {
        float x, y, z;
        float r, g, b, a;
        float u, v;
    };
    struct VertexInstance {
        float rows[3][4];
        float color[4];
        float uvScaleOffset[4];
    };
    // Vertices and indices per live particle for the render mode.
    int32_t verticesPerParticle() const;
    int32_t indicesPerParticle() const;
    // The live particles drawn: as many as 16-bit indices reach.
    int32_t drawnParticleCount() const;
    void FillVertexBuffer(Vertex* out);
    // The same with the camera frame given (the batch renderer's).
    void fillVertices(Vertex* out, const Vec3f& eye, const Vec3f& target, const Vec3f& up) const;
    void FillIndexBuffer(uint16_t* out);
    void FillInstanceBuffer(VertexInstance* out);
    // Sizes, fills and uploads the GL vertex buffer; grows the index buffer.
    void UpdateBuffer();
    // The matrix that places the template quad (or mesh) of one particle.
    Matrix4f particleMatrix(const Particle& p, bool forInstances) const;
    Matrix4f particleMatrix(const Particle& p, bool forInstances, const Vec3f& eye, const Vec3f& target,
                            const Vec3f& up) const;
    // What one fill computes once: the camera frame and the system transform.
    struct GeometryFrame {
        Vec3f forward;
        Quaternion camera;
        Matrix4f K, Kinv, L, W;
    };
    GeometryFrame geometryFrame(const Vec3f& eye, const Vec3f& target, const Vec3f& up) const;
    Matrix4f particleMatrix(const Particle& p, bool forInstances, const GeometryFrame& frame) const;
    // The velocity in the frame the particle is drawn in, and whether a
    // stretched system draws the particle stretched (else as a billboard).
    Vec3f placedVelocity(const Particle& p, const GeometryFrame& frame) const;
    bool stretches(const Particle& p, const GeometryFrame& frame) const;

    std::shared_ptr<Modules> modules;
    float gravityRandom = -1;
    float rateRandom = -1;
    std::vector<EmissionBurstState> burstStates;
    bool rendererEnabled = false;
    int32_t renderMode = 0;
    float velocityScale = 0;
    float lengthScale = 0;
    std::string meshName;
    std::string materialName;
    std::shared_ptr<PaRand> random;
    uint32_t randomSeed = 0;
    ParticleList particles;
    float startTime = -1;
    float sampledStartDelay = 0;
    float cycleTime = 0;
    float lastEmitTime = -1;
    uint32_t vertexBuffer = 0;
    int32_t vertexBufferSize = 0;
    uint32_t indexBuffer = 0;
    int32_t indexBufferSize = 0;
    std::vector<uint8_t> vertexData;
    bool paused = false;
    float pauseTime = 0;
    bool stopped = false;
    float currentTime = -1;
    float deltaTime = -1;
    Vec3f localScale{0, 0, 0};
    Vec3f worldScale{0, 0, 0};
    Matrix4f localToWorld;
    Vec3f cameraPosition{0, 0, 0}, cameraTarget{0, 0, 0}, cameraUp{0, 0, 0};
    std::vector<Vec3f> meshPositions;
    std::vector<Vec2f> meshUVs;
    std::vector<Color> meshColors;
    std::vector<uint16_t> meshIndices;

protected:
    // No particles, a fresh start delay, the cycle starting after it.
    void beginCycle(float time);
    // The transform of this step: the world matrix, the one of the previous
    // step (for spreading world-space emission), the world and local scale.
    virtual void transformInputs(Matrix4f& world, Matrix4f& worldOld, Vec3f& scaleWorld, Vec3f& scaleLocal) const;
    virtual Vec3f sizeScale() const { return modules->main.particleSizeScale; }
    // Emission fraction times the step: how far back a particle was born.
    void emitOne(float u, float fraction, float dt, const Matrix4f& world, const Matrix4f& worldOld,
                 const Vec3f& scaleWorld, const Vec3f& scaleLocal);
    float slot(Particle& p, int index);
    Vec3f randomUnit(bool flat);
};

class MaterialLegacy;
class ParticleSystemRendererNodeLegacy;

// The model-tree twin: its transform comes from the node that shows it.
class ParticleSystemDataLegacy : public ParticleSystemData {
public:
    ~ParticleSystemDataLegacy() override;
    // Starts a cycle: clears the particles, draws the start delay and looks
    // the mesh of mesh mode up again.
    void Start();
    // Instanced mode: the shared quad or sub-mesh (once) and the instance
    // records.
    void UpdateInstanceStaticBuffer();
    void UpdateInstanceDynamicBuffer();
    // Mesh mode: the copies of the owner tree's sub-mesh.
    void UpdateSingleBuffer() { UpdateBuffer(); }
    // Draws through the owner's context: instanced where asked for and
    // supported, else the quads through the shared batch or the mesh copies.
    void Render(MaterialLegacy* material, int materialIndex);
    void renderNormal(MaterialLegacy* material, int materialIndex);
    void renderUseInstance(MaterialLegacy* material, int materialIndex);
    ParticleSystemRendererNodeLegacy* owner = nullptr;
    int32_t meshIndex = -1;
    int32_t subMeshIndex = -1;
    bool instanceMode = false;
    uint32_t instanceBuffer = 0;
    int32_t instanceBufferSize = 0;
    // Indices of the shared geometry each instance draws.
    int32_t instanceIndexCount = 0;
    // The owner's world matrices (this and the previous frame) and scales,
    // set by the owning node before each step and draw.
    Matrix4f ownerWorld, ownerWorldOld;
    Vec3f ownerWorldScale{1, 1, 1}, ownerLocalScale{1, 1, 1};

protected:
    void transformInputs(Matrix4f& world, Matrix4f& worldOld, Vec3f& scaleWorld, Vec3f& scaleLocal) const override;
    Vec3f sizeScale() const override { return {1, 1, 1}; }
};

// Model bundles: a presence byte, then (when it is 1) one description. The
// 2.3 form has the older shape blocks. Null when absent or malformed; the
// reader then stands after what was consumed.
ParticleSystemDataLegacy* ReadParticleSystemData(BundleReader& reader);
ParticleSystemDataLegacy* ReadParticleSystemData_2_3(BundleReader& reader);
void ReleaseParticleSystemData(ParticleSystemDataLegacy* data);

}  // namespace SaffraFilter
