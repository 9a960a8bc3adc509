#pragma once
// The classes of the scene bindings, for the conformance walks (see
// effects/script/bindings/tests/BoundClasses.h).

#include "effects/catalogue/MorphFace.h"
#include "effects/imageproc/ImageProc.h"
#include "effects/particles/ParticleSystem.h"
#include "effects/scene/Animation.h"
#include "effects/scene/AnimationClip.h"
#include "effects/scene/Entity.h"
#include "effects/scene/Material.h"
#include "effects/scene/Mesh.h"
#include "effects/scene/MeshRenderer.h"
#include "effects/scene/RenderCamera.h"
#include "effects/scene/Renderer.h"
#include "effects/scene/Shader.h"
#include "effects/scene/SkinnedMeshRenderer.h"
#include "effects/scene/Transform.h"
#include "effects/scene/World.h"
#include "effects/vector/Polygon2Df.h"
#include "effects/vector/SvgPath.h"
#include "effects/script/bindings/tests/BoundClasses.h"

namespace SaffraFilter::LuaCpp::testing {

using SceneClasses = ClassList<Object, Entity, Component, Transform, RenderCamera, AnimationClip, Animation, Renderer,
                               MeshRenderer, SkinnedMeshRenderer, ParticleSystem, Material, Shader, Mesh, World,
                               Resources, MorphFace, ImageProc, SvgaPathData, TriangleSoup>;

}  // namespace SaffraFilter::LuaCpp::testing
