#pragma once
// The classes the script bindings register outside the scene, by the part
// that registers them, for the conformance walks, which read each class's members from
// its own member records and must name every class a state registered.

#include "effects/engine/FrameData.h"
#include "effects/filters/Archive.h"
#include "effects/foundation/MathTypes.h"
#include "effects/mesh/MeshLegacy.h"
#include "effects/model/AnimationCurve.h"
#include "effects/model/Camera.h"
#include "effects/model/Gradient.h"
#include "effects/model/MeshData.h"
#include "effects/particles/ParticleSystemRendererNodeLegacy.h"
#include "effects/render/BaseObject.h"
#include "effects/render/Context.h"
#include "effects/render/Node.h"
#include "effects/render/PlaneRender.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/RenderBuffer.h"
#include "effects/render/RenderStatesRestorer.h"
#include "effects/render/Text.h"
#include "effects/render/Texture.h"
#include "effects/render2d/TextureSheet.h"
#include "effects/render2d/UISpriteRenderer.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/LineRenderer.h"
#include "effects/rendertree/LocusAnimationData.h"
#include "effects/rendertree/MaterialLegacy.h"
#include "effects/rendertree/Mesh2dRender.h"
#include "effects/rendertree/MeshRendererNode.h"
#include "effects/rendertree/NodeTransform.h"
#include "effects/rendertree/RendererNode.h"
#include "effects/rendertree/RendererTreeNode.h"
#include "effects/rendertree/TrailRenderer.h"
#include "effects/script/bindings/WebmAnimation.h"
#include "effects/script/core/tests/ConformanceWalk.h"
#include "effects/svga/SVGA.h"
#include "effects/vector/PathRenderer.h"

namespace SaffraFilter::LuaCpp {
// The pixel buffers and point sprites scripts make (bound as "PixelBuffer"
// and "PointSprite2DRender"); the walks only name them.
class ScriptPixelBuffer;
class ScriptPointSprite;
}  // namespace SaffraFilter::LuaCpp

namespace SaffraFilter::LuaCpp::testing {

using MathClasses = ClassList<Vec2f, Vec3f, Vec4f, Vec2i, Vec3us, Matrix4f, Quaternion, Color>;

using RecordClasses = ClassList<_SF_Texture, _SF_FrameData, _SF_FaceFrameDataArr, _SF_FaceFrameData, _SF_HeadPose,
                                _SF_FaceMesh, _SF_GestureFrameDataArr, _SF_GestureFrameData, _SF_BodyFrameData,
                                _SF_BodyFrameDataArr, _SF_Body3DFrameData, _SF_Body3DFrameDataArr, _SF_SegmentFrameData,
                                _SF_AudioFrameData, BoundingBox, Config, Context>;

using RenderClasses =
    ClassList<Texture, Program, BaseObject, Buffer, RenderBuffer, FrameBuffer, Render, QuadRender, Mesh2dRender,
              ScriptPointSprite, Line2DRender, RenderStatesRestorer, Engine, Camera, AnimationCurve, Gradient,
              TrailRenderer, LineRenderer, PathRenderer, BaseFrameHandler, SVGA, UISpriteRenderer,
              Archive::Serializable, LocusKeyFrame, LocusAnimationData, LocusCameraKeyFrame, LocusCameraAnimationData,
              Text, MaterialLegacy, MeshLegacy, Node, RendererTreeNode, NodeTransform, RendererNode, MeshRendererNode,
              ParticleSystemRendererNodeLegacy, TextureSheet, WebmAnimation, PlaneRender, ScriptPixelBuffer,
              LightningRenderer>;

}  // namespace SaffraFilter::LuaCpp::testing
