#pragma once
// Description-based particle systems: a fixed set of modules (main settings,
// emission with bursts, shape, over-lifetime and by-speed modules, texture
// sheet) whose values are constants, curves or random picks between two of
// them; the run state of one system (clocks, burst states, the recycling
// list of live particles, its generator); the binary description reader;
// and the CPU simulation that emits and moves the particles.
//
// The description exists twice. ParticleSystemData is shown by the scene
// runtime's component, which feeds it time, transform, camera and mesh
// every frame and shares its generator. ParticleSystemDataLegacy is shown
// by a model-tree node: it reads its transform, camera and mesh through that
// node (`owner`), has no size factor, and its generator is the node's to
// make, replace and free. Both run one body of simulation and geometry code.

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
class MaterialLegacy;
class ParticleSystemRendererNodeLegacy;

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
    ParticleListIteartor begin() const { return head->next; }
    ParticleListIteartor end() const { return head; }
    int32_t size() const { return count; }
    bool empty() const { return count == 0; }
    // Records in the free ring (for the tests of recycling).
    int32_t freeCount() const;
    // Records ever allocated.
    int32_t allocated() const { return allocated_; }

private:
    static void linkBefore(Particle* ring, Particle* record);
    static void unlink(Particle* record);
    // Sentinels of the ring of live particles (in emission order) and of
    // the ring of free records; the live count.
    Particle* head;
    Particle* freeHead;
    int32_t count = 0;
    int32_t allocated_ = 0;
};

// The legacy twin's particle and list are the same records.
using ParticleLegacy = Particle;
using ParticleListLegacy = ParticleList;

class ParticleSystemData {
public:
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

    // Main settings. `particleSizeScale` is a factor on every particle size,
    // written by the component that shows the system.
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
    // What one fill computes once: the camera frame and the system transform.
    struct GeometryFrame {
        Vec3f forward;
        Quaternion camera;
        Matrix4f K, Kinv, L, W;
    };

    ParticleSystemData();
    ~ParticleSystemData();
    ParticleSystemData(const ParticleSystemData&) = delete;
    ParticleSystemData& operator=(const ParticleSystemData&) = delete;

    // One description at the stream's cursor; null when the stream ends
    // inside it or holds a negative count or length.
    static std::shared_ptr<ParticleSystemData> ReadParticleSystemData(MemoryStream& stream);

    // One simulation step at `time` seconds.
    void Update(float time);
    // Sizes, fills and uploads the GL vertex buffer; grows the index buffer.
    void UpdateBuffer() { uploadGeometry(); }

    // The most particles one system keeps alive, whatever its description
    // allows.
    static constexpr int32_t kParticleLimit = 100000;

    // Reads one description into this object; `v23` for the older shape
    // blocks. False when the block ends inside it or it holds a negative
    // count or length.
    bool readDescription(MemoryStream& stream, bool v23);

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

    // The generator (made from `randomSeed` when missing).
    PaRand& rng();
    // A new generator from `randomSeed` in place of the old one; `fresh`
    // first draws a new seed from the platform generator (std::rand, so
    // std::srand replays it).
    void reseed(bool fresh);

    // Play state: play resumes a pause (shifting the clocks and the births
    // by the paused time) and a stop (emission restarts from the current
    // time); restart forgets the cycle and replays the same seed.
    void play();
    void pause();
    void stop();
    void restart();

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
    // The matrix that places the template quad (or mesh) of one particle.
    Matrix4f particleMatrix(const Particle& p, bool forInstances) const;
    Matrix4f particleMatrix(const Particle& p, bool forInstances, const Vec3f& eye, const Vec3f& target,
                            const Vec3f& up) const;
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

private:
    // The mesh that mesh mode copies per particle.
    struct MeshView {
        const std::vector<Vec3f>& positions;
        const std::vector<Vec2f>& uvs;
        const std::vector<Color>& colors;
        const std::vector<uint16_t>& indices;
    };
    MeshView particleMesh() const;
    // The camera frame the system's own geometry faces.
    void cameraFrame(Vec3f& eye, Vec3f& target, Vec3f& up) const;
    // No particles, a fresh start delay, the cycle starting after it.
    void beginCycle(float time);
    // The transform of this step: the world matrix, the one of the previous
    // step (for spreading world-space emission), the world and local scale.
    void transformInputs(Matrix4f& world, Matrix4f& worldOld, Vec3f& scaleWorld, Vec3f& scaleLocal) const;
    Vec3f sizeScale() const;
    // Sizes, fills and uploads the vertex buffer; grows the index buffer.
    void uploadGeometry();
    // Emission fraction times the step: how far back a particle was born.
    void emitOne(float u, float fraction, float dt, const Matrix4f& world, const Matrix4f& worldOld,
                 const Vec3f& scaleWorld, const Vec3f& scaleLocal);
    float slot(Particle& p, int index);
    Vec3f randomUnit(bool flat);
};

// The model-tree twin of ParticleSystemData.
class ParticleSystemDataLegacy {
public:
    using MinMaxCurve = ParticleSystemData::MinMaxCurve;
    using MinMaxGradient = ParticleSystemData::MinMaxGradient;
    using EmissionBurst = ParticleSystemData::EmissionBurst;
    using EmissionBurstState = ParticleSystemData::EmissionBurstState;
    using EmissionModule = ParticleSystemData::EmissionModule;
    using ShapeModule = ParticleSystemData::ShapeModule;
    using VelocityOverLifetimeModule = ParticleSystemData::VelocityOverLifetimeModule;
    using LimitVelocityOverLifetimeModule = ParticleSystemData::LimitVelocityOverLifetimeModule;
    using ForceOverLifetimeModule = ParticleSystemData::ForceOverLifetimeModule;
    using ColorOverLifetimeModule = ParticleSystemData::ColorOverLifetimeModule;
    using ColorBySpeedModule = ParticleSystemData::ColorBySpeedModule;
    using SizeOverLifetimeModule = ParticleSystemData::SizeOverLifetimeModule;
    using SizeBySpeedModule = ParticleSystemData::SizeBySpeedModule;
    using RotationOverLifetimeModule = ParticleSystemData::RotationOverLifetimeModule;
    using RotationBySpeedModule = ParticleSystemData::RotationBySpeedModule;
    using TextureSheetAnimationModule = ParticleSystemData::TextureSheetAnimationModule;
    using Vertex = ParticleSystemData::Vertex;
    using VertexInstance = ParticleSystemData::VertexInstance;
    using GeometryFrame = ParticleSystemData::GeometryFrame;

    // Main settings; model-bundle systems have no size factor.
    struct MainModule {
        float duration = 0;
        bool looping = false;
        MinMaxCurve startDelay, startLifetime, startSpeed;
        bool startSize3D = false;
        MinMaxCurve startSizeX, startSizeY, startSizeZ, startSize;
        bool startRotation3D = false;
        MinMaxCurve startRotationX, startRotationY, startRotationZ, startRotation;
        MinMaxGradient startColor;
        MinMaxCurve gravityModifier;
        int32_t simulationSpace = 0;
        float simulationSpeed = 0;
        int32_t scalingMode = 0;
        int32_t maxParticles = 0;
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

    ParticleSystemDataLegacy();
    // Deletes the GL buffers; the generator is the owner node's to free.
    ~ParticleSystemDataLegacy();
    ParticleSystemDataLegacy(const ParticleSystemDataLegacy&) = delete;
    ParticleSystemDataLegacy& operator=(const ParticleSystemDataLegacy&) = delete;

    // Starts a cycle: clears the particles, draws the start delay and
    // forgets the sub-mesh of mesh mode until it is looked up again.
    void Start();
    // Mesh mode: the copies of the owner tree's sub-mesh.
    void UpdateSingleBuffer() { uploadGeometry(); }
    // Instanced mode: the shared quad or sub-mesh (once) and the instance
    // records.
    void UpdateInstanceStaticBuffer();
    void UpdateInstanceDynamicBuffer();
    // Draws through the owner's context: instanced where asked for and
    // supported, else the quads through the shared batch or the mesh copies.
    void Render(MaterialLegacy* material, int materialIndex);
    void renderNormal(MaterialLegacy* material, int materialIndex);
    void renderUseInstance(MaterialLegacy* material, int materialIndex);

    // The most particles one system keeps alive, whatever its description
    // allows.
    static constexpr int32_t kParticleLimit = 100000;

    // Reads one description into this object; `v23` for the older shape
    // blocks. False when the block ends inside it or it holds a negative
    // count or length.
    bool readDescription(MemoryStream& stream, bool v23);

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

    // The generator (made from `randomSeed` when missing).
    PaRand& rng();
    // A new generator from `randomSeed` in place of the old one; `fresh`
    // first draws a new seed from the platform generator (std::rand, so
    // std::srand replays it).
    void reseed(bool fresh);

    // Play state: play resumes a pause (shifting the clocks and the births
    // by the paused time) and a stop (emission restarts from the current
    // time); restart forgets the cycle and replays the same seed.
    void play();
    void pause();
    void stop();
    void restart();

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
    // The matrix that places the template quad (or mesh) of one particle.
    Matrix4f particleMatrix(const Particle& p, bool forInstances) const;
    Matrix4f particleMatrix(const Particle& p, bool forInstances, const Vec3f& eye, const Vec3f& target,
                            const Vec3f& up) const;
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
    // The vertex-data block and the sub-mesh within it of the owner tree's
    // mesh that mesh mode draws; -1 until found.
    int32_t meshIndex = -1;
    int32_t subMeshIndex = -1;
    std::string materialName;
    // The node that shows this system (not owned).
    ParticleSystemRendererNodeLegacy* owner = nullptr;
    // Made, replaced and freed by the owner node.
    PaRand* random = nullptr;
    uint32_t randomSeed = 0;
    ParticleListLegacy particles;
    float startTime = -1;
    float sampledStartDelay = 0;
    float cycleTime = 0;
    float lastEmitTime = -1;
    uint32_t vertexBuffer = 0;
    int32_t vertexBufferSize = 0;
    uint32_t indexBuffer = 0;
    int32_t indexBufferSize = 0;
    std::vector<uint8_t> vertexData;
    bool instanceMode = false;
    uint32_t instanceBuffer = 0;
    int32_t instanceBufferSize = 0;
    bool paused = false;
    float pauseTime = 0;
    bool stopped = false;
    float currentTime = -1;
    float deltaTime = -1;

private:
    // The mesh that mesh mode copies per particle.
    struct MeshView {
        const std::vector<Vec3f>& positions;
        const std::vector<Vec2f>& uvs;
        const std::vector<Color>& colors;
        const std::vector<uint16_t>& indices;
    };
    MeshView particleMesh() const;
    // The camera frame the system's own geometry faces.
    void cameraFrame(Vec3f& eye, Vec3f& target, Vec3f& up) const;
    // No particles, a fresh start delay, the cycle starting after it.
    void beginCycle(float time);
    // The transform of this step: the world matrix, the one of the previous
    // step (for spreading world-space emission), the world and local scale.
    void transformInputs(Matrix4f& world, Matrix4f& worldOld, Vec3f& scaleWorld, Vec3f& scaleLocal) const;
    Vec3f sizeScale() const;
    // Sizes, fills and uploads the vertex buffer; grows the index buffer.
    void uploadGeometry();
    // Emission fraction times the step: how far back a particle was born.
    void emitOne(float u, float fraction, float dt, const Matrix4f& world, const Matrix4f& worldOld,
                 const Vec3f& scaleWorld, const Vec3f& scaleLocal);
    float slot(Particle& p, int index);
    Vec3f randomUnit(bool flat);
};

// Model bundles: a presence byte, then (when it is 1) one description. The
// 2.3 form has the older shape blocks. Null when absent or malformed; the
// reader then stands after what was consumed.
ParticleSystemDataLegacy* ReadParticleSystemData(BundleReader& reader);
ParticleSystemDataLegacy* ReadParticleSystemData_2_3(BundleReader& reader);
void ReleaseParticleSystemData(ParticleSystemDataLegacy* data);

}  // namespace SaffraFilter
