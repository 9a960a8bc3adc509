#pragma once
// The basketball playfield on the face: a hoop that slides left and right at
// a fixed depth, an invisible backboard wall behind it and a pool of balls,
// all rigid bodies of the context's physics world and nodes of one group of
// its legacy 3D scene. Opening the mouth takes a ball, which then follows
// the mouth; closing it shoots the ball with an impulse that grows the faster
// the mouth closed. Ball events (ready, gone, backboard, basket, goal, shot)
// go to the callback a game installs through the extension record.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/engine/BaseFaceFilter.h"
#include "effects/filters/FilterSupport.h"
#include "effects/foundation/MathTypes.h"
#include "effects/model/MeshData.h"

namespace SaffraFilter {

class CollisionShape;
class Node;
class RigidBody;
struct CollisionInfo;

using BasketballEventCallback = void (*)(unsigned int event, unsigned int ballNo, void* userData);

// The event callback a new filter reports to: it ignores everything.
void callback_default(unsigned int event, unsigned int ballNo, void* userData);

// Extension record (4120 bytes).
struct BasketballExtData {
    char ballTexturePath[1024];
    char ballPath[1024];
    char ballParticlePath[1024];
    char basketPath[1024];
    int32_t clipMode;  // 1: draw into a centred 2:3 region
    int32_t command;   // bit 1: no effect; bit 2: remove every flying ball
    void* userData;
    BasketballEventCallback callback;
};
static_assert(sizeof(BasketballExtData) == 4120, "the basketball record is 4120 bytes");

enum BasketballBallEvent : uint32_t {
    BallEventReady = 1,
    BallEventGone = 2,
    BallEventBackboard = 3,
    BallEventBasket = 4,
    BallEventGoal = 5,
    BallEventShot = 6,
};

// Indices of the float parameters, in registration order.
enum BasketballParam : int {
    BbNormalImpulse,
    BbClosingTime,
    BbMaxImpulse,
    BbMaxClosingTime,
    BbRestitution,
    BbGravity,
    BbMouthOpenIntensity,
    BbMouthCloseIntensity,
    BbBasketRotX,
    BbBasketRotY,
    BbBasketRotZ,
    BbBasketTransX,
    BbBasketTransY,
    BbBasketTransZ,
    BbBasketScale,
    BbBasketStartVelocity,
    BbBasketMaxVelocity,
    BbBasketAcceleration,
    BbCollisionTransX,
    BbCollisionTransY,
    BbCollisionTransZ,
    BbCollisionAngle,
    BbBackboardTransZ,
    BbBallParticle,
    BbBallRotX,
    BbBallRotY,
    BbBallRotZ,
    BbBallTransX,
    BbBallTransY,
    BbBallTransZ,
    BbBallScale,
    BbParamCount
};

// The rotation of three angles in degrees: about y, then x, then z applied
// first.
Quaternion BasketballRotation(float xDeg, float yDeg, float zDeg);
// The shot impulse for a closing time (s) with the impulse curve's values.
float BasketballImpulse(float closingTime, float normalImpulse, float closeTime, float maxCloseTime, float maxImpulse);
// The hoop's body: 20 rim bars round a circle of radius r - 2 in the plane
// y = 0 and 10 net strands hanging from it, tilted by the angle (degrees),
// all moved by the offset. r must be above 2.
CollisionShape* CreateBasketCollisionShape(float radius, float angleDeg, const Vec3f& offset);
// The child transforms of that shape, in child order (20 rim, 10 net).
std::vector<Matrix4f> BasketCollisionTransforms(float radius, float angleDeg, const Vec3f& offset);

// A mouth openness history while a ball is held, with the index of its
// largest sample.
struct MouthIntensityRecord {
    std::vector<float> intensities;
    std::vector<uint64_t> times;
    uint64_t peak = 0;
    void log(float intensity);
    void clear() {
        intensities.clear();
        times.clear();
        peak = 0;
    }
};

class BasketballPhysicsFilterPrivate;

// Routes a ball body's contacts to the filter that owns the body.
struct CollisionCallBack {
    void operator()(const CollisionInfo& info) const;
};

class BasketballPhysicsFilter : public BaseFaceFilter {
public:
    BasketballPhysicsFilter();
    ~BasketballPhysicsFilter() override;
    SF_FILTER_FACTORY(BasketballPhysicsFilter)

    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    void initRenderer() override;
    void tearDown() override;
    void onApplyParams() override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;
    void applySingleFace(uint32_t face, const _SF_FaceFrameData& data, Texture* in, Texture* out,
                         Texture* debug) override;

    // Kind 1 shoots the current ball with the last impulse (no event); kind 2
    // puts it back before the mouth at rest.
    void trigger(unsigned kind, const _SF_FaceFrameData* face);
    // A static box body (and, unless physicsOnly, its node in the scene group).
    RigidBody* addBox(float size, const Vec3f& position, bool physicsOnly);

    // Inspection.
    struct BallView {
        uint32_t number;
        Node* node;
        RigidBody* body;
        bool scored;
        uint32_t lastEvent;
        bool hasParticle;
    };
    std::vector<BallView> balls() const;
    Node* basketNode() const;
    RigidBody* basketBody() const;
    RigidBody* backboardBody() const;
    bool isHolding() const;
    bool isObjMode() const;
    float lastShotImpulse() const;
    float basketVelocity() const;
    // The clip region viewport (x, y, width, height) for an output size.
    void clipViewport(int width, int height, int out[4]) const;
    // The mouth point (-1..1) at the ball's depth.
    Vec3f ballPositionFor(const Vec2f& mouth, float width, float height) const;

private:
    std::unique_ptr<BasketballPhysicsFilterPrivate> d_;
    friend struct CollisionCallBack;
};

}  // namespace SaffraFilter
