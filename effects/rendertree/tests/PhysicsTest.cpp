// The legacy engine's physics: one Bullet world in single precision, stepped
// in at most one fixed 1/60 s sub-step, owning its bodies and reporting
// their contacts after every step; falls and catches repeat exactly.
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include <BulletCollision/Gimpact/btGImpactShape.h>

#include "effects/mesh/MeshLegacy.h"
#include "effects/model/MeshData.h"
#include "effects/render/Context.h"
#include "effects/render/tests/GLTest.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/Physics.h"
#include "effects/rendertree/Primitives.h"
#include "effects/rendertree/RigidBody.h"
#include "effects/rendertree/saffra3d/tests/SceneFiles.h"
#include "platform/opengl/GL.h"

using namespace SaffraFilter;

static_assert(sizeof(btScalar) == sizeof(float), "Bullet is built in single precision");
static_assert(sizeof(btVector3) == 4 * sizeof(float));

namespace {

class PhysicsTest : public effects_test::GLTest {};

// A plain node the bodies move.
class Marker : public Node {
public:
    Marker() : Node(nullptr) {}
    void render(Context*) override {}
};

RigidBody* ground(Context& ctx) {
    RigidBodyInfo info;
    info.shape = CollisionShape::createBox(Vec3f(10, 1, 10));
    info.position = Vec3f(0, -1, 0);
    return RigidBody::create(&info, &ctx);
}

RigidBody* ball(Context& ctx, Node* node, float y) {
    RigidBodyInfo info;
    info.node = node;
    info.position = Vec3f(0, y, 0);
    info.shape = CollisionShape::createSphere(1);
    info.mass = 1;
    return RigidBody::create(&info, &ctx);
}

// Heights of a ball dropped from 5 onto the ground, one per 17 ms step.
std::vector<float> drop(int frames, int* reports) {
    Context ctx;
    DynamicsWorld* world = ctx.engine3d()->physics()->world();
    ground(ctx);
    RigidBody* b = ball(ctx, nullptr, 5);
    b->collisionCallback = [reports, b](const CollisionInfo& info) {
        ++*reports;
        EXPECT_TRUE(info.bodyA == b || info.bodyB == b);
        EXPECT_FALSE(info.points.empty());
    };
    std::vector<float> heights;
    for (int k = 0; k < frames; ++k) {
        world->stepSimulate(0.017f);
        heights.push_back(b->getBtRigidBody()->getCenterOfMassPosition().y());
    }
    return heights;
}

// The triangle mesh under a convex or concave mesh shape, read while in scope.
struct LockedTriangles {
    explicit LockedTriangles(CollisionShape* shape) {
        auto* concave = dynamic_cast<btGImpactMeshShape*>(shape->getShape());
        auto* convex = dynamic_cast<btConvexTriangleMeshShape*>(shape->getShape());
        triangles = concave ? concave->getMeshInterface() : convex->getMeshInterface();
        triangles->getLockedReadOnlyVertexIndexBase(&vertexBase, vertexCount, vertexType, vertexStride, &indexBase,
                                                    indexStride, faces, indexType);
    }
    ~LockedTriangles() { triangles->unLockReadOnlyVertexBase(0); }
    LockedTriangles(const LockedTriangles&) = delete;
    LockedTriangles& operator=(const LockedTriangles&) = delete;

    btStridingMeshInterface* triangles = nullptr;
    const unsigned char *vertexBase = nullptr, *indexBase = nullptr;
    int vertexCount = 0, vertexStride = 0, indexStride = 0, faces = 0;
    PHY_ScalarType vertexType = PHY_FLOAT, indexType = PHY_SHORT;
};

}  // namespace

TEST_F(PhysicsTest, FallsAndCatchesRepeatAndStepAtMostOneSubStep) {
    int first = 0, second = 0;
    const std::vector<float> a = drop(150, &first), b = drop(150, &second);
    EXPECT_EQ(a, b);
    EXPECT_EQ(first, second);
    EXPECT_GT(first, 50);                // reported on every step while resting
    EXPECT_NEAR(a.back(), 1.0f, 0.05f);  // resting on the ground

    Context ctx;
    DynamicsWorld* world = ctx.engine3d()->physics()->world();
    EXPECT_EQ(world->getGravity().y, -10.0f);
    RigidBody* body = ball(ctx, nullptr, 5);
    world->stepSimulate(0.01f);  // less than one sub-step: not moved
    EXPECT_EQ(body->getBtRigidBody()->getCenterOfMassPosition().y(), 5.0f);
    world->stepSimulate(0.01f);
    const float once = body->getBtRigidBody()->getCenterOfMassPosition().y();
    EXPECT_NEAR(once, 5.0f - 10.0f / 3600.0f, 1e-4);
    world->stepSimulate(0.5f);  // one sub-step, not thirty
    EXPECT_NEAR(body->getBtRigidBody()->getCenterOfMassPosition().y(), once - 2 * 10.0f / 3600.0f, 1e-4);
    world->addRigidObject(body);
    EXPECT_EQ(world->rigidBodies().size(), 1u);
    world->removeRigidObject(body);
    EXPECT_TRUE(world->rigidBodies().empty());
    world->removeRigidObject(body);  // not listed any more: nothing
}

TEST_F(PhysicsTest, BodiesMoveTheirNodesAndSettingsStick) {
    Context ctx;
    DynamicsWorld* world = ctx.engine3d()->physics()->world();
    Marker node;
    node.setPosition(Vec3f(0, 3, 0));
    RigidBody* b = ball(ctx, &node, 99);  // the node's pose wins over the position
    EXPECT_EQ(b->getBtRigidBody()->getCenterOfMassPosition().y(), 3.0f);
    RigidBody* fixed = ground(ctx);
    EXPECT_EQ(fixed->getBtRigidBody()->getInvMass(), 0.0f);
    for (int k = 0; k < 3; ++k) world->stepSimulate(1.0f / 60);
    EXPECT_LT(node.getPosition().y, 3.0f);  // the motion state moved the node
    EXPECT_EQ(fixed->getBtRigidBody()->getCenterOfMassPosition().y(), -1.0f);

    const int flags = b->getBtRigidBody()->getCollisionFlags();
    b->setTrigger(true);
    EXPECT_TRUE(b->getBtRigidBody()->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE);
    b->setTrigger(false);
    EXPECT_EQ(b->getBtRigidBody()->getCollisionFlags(), flags);
    b->setContactStiffnessAndDamping(0, 1);
    EXPECT_EQ(b->getBtRigidBody()->getContactStiffness(), FLT_EPSILON);
    b->setEnabled(false, &ctx);
    b->setEnabled(false, &ctx);
    EXPECT_EQ(world->getWorld()->getNumCollisionObjects(), 1);
    b->setEnabled(true, &ctx);
    EXPECT_EQ(world->getWorld()->getNumCollisionObjects(), 2);

    CollisionShape* cylinder = CollisionShape::createCylinder(2, 4);
    auto* c = static_cast<btCylinderShape*>(cylinder->getShape());
    EXPECT_EQ(c->getRadius(), 1.0f);
    EXPECT_EQ(c->getHalfExtentsWithMargin().y(), 2.0f);
    CollisionShape* compound = CollisionShape::createCompoundShape(
        {{cylinder, Matrix4f()}, {CollisionShape::createBox(Vec3f(1, 1, 1)), Matrix4f()}});
    EXPECT_EQ(compound->childCount(), 2u);
    EXPECT_EQ(compound->getChildShapeRadius(), 1.0f);
    delete compound;  // and its children

    const Vec3f v[4] = {Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 1, 0), Vec3f(0, 0, 1)};
    const uint16_t idx[12] = {0, 1, 2, 0, 1, 3, 0, 2, 3, 1, 2, 3};
    CollisionShape* mesh = CollisionShape::createConvexMeshShape(v, 4, idx, 12, 2);
    EXPECT_EQ(mesh->getShape()->getLocalScaling().x(), 2.0f);
    delete mesh;
}

TEST(Physics, ConversionsAndChannels) {
    const Vec3f v(1.5f, -2, 3.25f);
    const btVector3 b = ConvertTobtVector3(v);
    EXPECT_EQ(b.w(), 0.0f);
    const Vec3f back = ConvertToVec3f(b);
    EXPECT_EQ(back.x, v.x);
    EXPECT_EQ(back.y, v.y);
    EXPECT_EQ(back.z, v.z);
    struct Case {
        int format, channels;
    } cases[] = {{GL_RGBA, 4}, {GL_LUMINANCE, 4}, {GL_LUMINANCE_ALPHA, 4}, {GL_ALPHA, 1}, {GL_RED, 1}, {GL_RGB, 3}};
    for (const Case& c : cases) EXPECT_EQ(getChannel(c.format), c.channels) << c.format;
    Physics none;
    none.exit();
    none.update(0.1f);  // without a world: nothing
    none.debugDraw();
}

// A model's mesh data makes one triangle mesh: each mesh data's positions are
// read past the attributes before them, and its triangles use its own
// vertices, whatever came before it.
TEST_F(PhysicsTest, MeshShapesOfAModelUseEachMeshDatasOwnVertices) {
    Context ctx;
    auto* datas = new MeshDatas;
    for (int m = 0; m < 2; ++m) {
        auto* d = new MeshData;
        d->attributes = {{2, GL_FLOAT, 2, 8}, {3, GL_FLOAT, 0, 12}};  // coordinates, then positions
        for (int v = 0; v < 4; ++v) {
            const float base = float(10 * m);
            d->vertices.insert(d->vertices.end(), {0.5f, 0.5f, base + (v == 1), base + (v == 2), base + (v == 3)});
        }
        d->vertexSizeInFloat = int32_t(d->vertices.size());
        d->partIndices = {{0, 1, 2, 0, 1, 3, 0, 2, 3, 1, 2, 3, 0}};  // the trailing index makes no triangle
        d->partCount = 1;
        d->attribCount = 2;
        datas->meshes.push_back(d);
    }
    auto* mesh = new MeshLegacy(&ctx);
    mesh->setMeshDatas(datas, true);
    ASSERT_TRUE(ctx.engine3d()->resource()->addMesh("two", mesh));
    Model model("two", "", &ctx);

    struct Case {
        const char* what;
        CollisionShape* (*make)(Model*, float);
    } cases[] = {{"convex", &CollisionShape::createConvexMeshShape},
                 {"concave", &CollisionShape::createConcaveMeshShape}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CollisionShape* shape = c.make(&model, 2);
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->getShape()->getLocalScaling().y(), 2.0f);
        // The bounds are those of the scaled mesh, (0, 0, 0) to (22, 22, 22).
        btTransform identity;
        identity.setIdentity();
        btVector3 low, high;
        shape->getShape()->getAabb(identity, low, high);
        EXPECT_NEAR(low.x(), 0.0f, 0.2f);
        EXPECT_NEAR(high.x(), 22.0f, 0.2f);
        EXPECT_NEAR(high.y(), 22.0f, 0.2f);
        {
            const LockedTriangles t(shape);
            ASSERT_EQ(t.faces, 8);
            // The second mesh data's first triangle (0, 1, 2): (10, 10, 10), (11, 10, 10), (10, 11, 10).
            const float expected[3][3] = {{10, 10, 10}, {11, 10, 10}, {10, 11, 10}};
            for (int corner = 0; corner < 3; ++corner) {
                const int index = t.indexType == PHY_SHORT
                                      ? int(reinterpret_cast<const uint16_t*>(t.indexBase + 4 * t.indexStride)[corner])
                                      : reinterpret_cast<const int*>(t.indexBase + 4 * t.indexStride)[corner];
                const auto* p = reinterpret_cast<const float*>(t.vertexBase + index * t.vertexStride);
                for (int k = 0; k < 3; ++k) EXPECT_EQ(p[k], expected[corner][k]) << corner << " " << k;
            }
        }
        delete shape;
    }

    EXPECT_EQ(CollisionShape::createConvexMeshShape(static_cast<Model*>(nullptr), 1), nullptr);
    Model none("no such mesh", "", &ctx);
    EXPECT_EQ(CollisionShape::createConcaveMeshShape(&none, 1), nullptr);
    ASSERT_TRUE(ctx.engine3d()->resource()->addMesh("no data", new MeshLegacy(&ctx)));
    Model bare("no data", "", &ctx);
    EXPECT_EQ(CollisionShape::createConvexMeshShape(&bare, 1), nullptr);
}

// A triangle naming a vertex the mesh does not have is left out, in both
// forms of mesh: the shape never reads past its vertices.
TEST_F(PhysicsTest, MeshShapesLeaveOutTrianglesPastTheirVertices) {
    const std::vector<Vec3f> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<uint16_t> indices = {0, 1, 2, 0, 1, 60000};
    MeshDatas datas;
    auto* d = new MeshData;
    d->attributes = {{3, GL_FLOAT, 0, 12}};
    for (const Vec3f& p : points) d->vertices.insert(d->vertices.end(), {p.x, p.y, p.z});
    d->partIndices = {indices};
    datas.meshes.push_back(d);
    CollisionShape* shapes[] = {CollisionShape::createConvexMeshShape(datas, 1),
                                CollisionShape::createConvexMeshShape(points.data(), int(points.size()), indices.data(),
                                                                      int(indices.size()), 1)};
    for (CollisionShape* shape : shapes) {
        {
            const LockedTriangles t(shape);
            EXPECT_EQ(t.vertexCount, 3);
            EXPECT_EQ(t.faces, 1);
        }
        btTransform identity;
        identity.setIdentity();
        btVector3 low, high;
        shape->getShape()->getAabb(identity, low, high);
        EXPECT_NEAR(high.x(), 1.0f, 0.1f);
        EXPECT_NEAR(high.y(), 1.0f, 0.1f);
        delete shape;
    }
}

// A model may declare its position with fewer than three floats: its three
// coordinates would run into the next attribute or vertex, and past the
// vertices at the last one, so that mesh data gives the shape no vertices
// (and so no triangles).
TEST_F(PhysicsTest, MeshShapesTakeNoVerticesFromAPositionNarrowerThanThreeFloats) {
    struct Case {
        const char* what;
        std::vector<MeshVertexAttrib> attributes;
    } cases[] = {
        {"position alone", {{2, GL_FLOAT, 0, 8}}},
        {"position last", {{2, GL_FLOAT, 2, 8}, {2, GL_FLOAT, 0, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeshDatas datas;
        auto* d = new MeshData;
        d->attributes = c.attributes;
        const size_t floats = 2 * c.attributes.size();
        for (int v = 0; v < 3; ++v)
            for (size_t k = 0; k < floats; ++k) d->vertices.push_back(float(v + 1));
        d->partIndices = {{0, 1, 2}};
        datas.meshes.push_back(d);
        CollisionShape* shape = CollisionShape::createConvexMeshShape(datas, 1);
        {
            const LockedTriangles t(shape);
            EXPECT_EQ(t.vertexCount, 0);
            EXPECT_EQ(t.faces, 0);
        }
        delete shape;
    }
}

// A grid with more triangle corners than 16-bit indices can count but fewer
// vertices: each vertex is stored once, so every triangle keeps its own
// corners and the shape reaches the grid's far edge.
TEST_F(PhysicsTest, MeshShapesStoreEachVertexOnceSoLargeGridsKeepTheirCorners) {
    constexpr int side = 150;  // 22500 vertices, 44402 triangles
    std::vector<Vec3f> points;
    std::vector<uint16_t> indices;
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x) points.emplace_back(float(x), 0.0f, float(z));
    for (int z = 0; z + 1 < side; ++z)
        for (int x = 0; x + 1 < side; ++x) {
            const auto at = [](int cx, int cz) { return uint16_t(cz * side + cx); };
            indices.insert(indices.end(),
                           {at(x, z), at(x + 1, z), at(x, z + 1), at(x + 1, z), at(x + 1, z + 1), at(x, z + 1)});
        }
    MeshDatas datas;
    auto* d = new MeshData;
    d->attributes = {{3, GL_FLOAT, 0, 12}};
    for (const Vec3f& p : points) d->vertices.insert(d->vertices.end(), {p.x, p.y, p.z});
    d->partIndices = {indices};
    datas.meshes.push_back(d);

    struct Case {
        const char* what;
        CollisionShape* shape;
    } cases[] = {
        {"mesh data, convex", CollisionShape::createConvexMeshShape(datas, 1)},
        {"mesh data, concave", CollisionShape::createConcaveMeshShape(datas, 1)},
        {"arrays, convex", CollisionShape::createConvexMeshShape(points.data(), int(points.size()), indices.data(),
                                                                 int(indices.size()), 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            const LockedTriangles t(c.shape);
            EXPECT_EQ(t.vertexCount, side * side);
            EXPECT_EQ(t.faces, 2 * (side - 1) * (side - 1));
        }
        btTransform identity;
        identity.setIdentity();
        btVector3 low, high;
        c.shape->getShape()->getAabb(identity, low, high);
        EXPECT_NEAR(low.z(), 0.0f, 0.1f);
        EXPECT_NEAR(high.z(), float(side - 1), 0.1f);
        EXPECT_NEAR(high.x(), float(side - 1), 0.1f);
        delete c.shape;
    }
}

TEST_F(PhysicsTest, ConstraintsHoldAndTheWireFrameIsCollected) {
    Context ctx;
    DynamicsWorld* world = ctx.engine3d()->physics()->world();
    RigidBody* b = ball(ctx, nullptr, 5);
    auto* pin = new Point2PointConstraint(b, Vec3f(0, 1, 0));  // the top of the ball held at (0, 6, 0)
    world->addConstraint(pin);
    world->addConstraint(pin);
    EXPECT_EQ(world->getWorld()->getNumConstraints(), 1);
    for (int k = 0; k < 120; ++k) world->stepSimulate(1.0f / 60);
    EXPECT_NEAR(b->getBtRigidBody()->getCenterOfMassPosition().y(), 5.0f, 0.05f);
    EXPECT_EQ(pin->getPivotInA().y, 1.0f);

    auto* spring = new Generic6DofSpring2Constraint(b, Matrix4f());
    spring->setAngularLowerLimit(Vec3f(4, 0, 0));
    btVector3 lower;
    spring->spring2()->getAngularLowerLimit(lower);
    EXPECT_NEAR(lower.x(), 4 - 2 * 3.14159265f, 1e-5);
    world->addConstraint(spring);

    EXPECT_FALSE(world->isDebugDrawEnable());
    world->setDebugDrawEnable(true);
    DebugDrawer* drawer = world->debugDrawer();
    ASSERT_NE(drawer, nullptr);
    world->setDebugDrawEnable(false);
    world->setDebugDrawEnable(true);
    EXPECT_EQ(world->debugDrawer(), drawer);  // made once
    EXPECT_EQ(drawer->getDebugMode(), 1);
    drawer->setDebugMode(0);
    EXPECT_EQ(drawer->getDebugMode(), 1);
    drawer->clear();
    drawer->drawLine(btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(1, 0, 0));
    EXPECT_EQ(drawer->lines(), (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}));
    s3d_test::TestFramebuffer target(8);
    world->debugDraw(&ctx);
    EXPECT_GT(drawer->lines().size(), 12u);
    glUseProgram(0);  // the sphere's wire frame replaced the line
                      // Removed with the world, constraints first.
}

// A body a caller put into the Bullet world itself is nobody's to report,
// and it is taken out of the world before the broadphase it is registered
// with is deleted: the Bullet world's own teardown would otherwise release
// its proxy through a broadphase already gone.
TEST_F(PhysicsTest, ABodyAddedToBulletDirectlyIsNotReportedAndLeavesWithTheWorld) {
    btSphereShape shape(1);
    btDefaultMotionState motion(btTransform(btQuaternion::getIdentity(), btVector3(0, 1, 0)));
    btRigidBody direct(btRigidBody::btRigidBodyConstructionInfo(0, &motion, &shape));
    int reports = 0;
    {
        Context ctx;
        DynamicsWorld* world = ctx.engine3d()->physics()->world();
        RigidBody* b = ball(ctx, nullptr, 2.5f);  // resting on the direct sphere at once
        b->collisionCallback = [&reports](const CollisionInfo&) { ++reports; };
        world->getWorld()->addRigidBody(&direct);
        for (int k = 0; k < 30; ++k) world->stepSimulate(1.0f / 60);
        EXPECT_GT(world->contactCount(), 0);  // they touch
        EXPECT_EQ(reports, 0);
        ASSERT_NE(direct.getBroadphaseHandle(), nullptr);
    }
    EXPECT_EQ(direct.getBroadphaseHandle(), nullptr);
}
