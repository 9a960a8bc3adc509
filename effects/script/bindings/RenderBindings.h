#pragma once
// Script classes of the rendering objects a script reaches through its
// context: "Texture", "Program", "Render", the GPU objects "BaseObject",
// "Buffer", "RenderBuffer" and "FrameBuffer", and the rendering members of
// "Context" (texture operations, pooled textures, passes, frame-buffer
// binding, render state and GL capabilities, textures and GPU objects made
// and destroyed by the script, the frame data a set of handlers needs).
//
// What a script made it may destroy, once; what the context keeps for
// itself (pooled textures, catalogue passes, the shared frame buffer) it
// may not. Paths a script saves to stay inside its own package.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/foundation/SFTypes.h"
#include "effects/script/core/Lua.h"

namespace SaffraFilter {
class Context;
class MaterialLegacy;
class MeshLegacy;
class RendererTreeNode;
class SVGA;
class Texture;
struct Vec3f;
namespace LuaCpp {

// Pushes a list of points as a new script table (from 1) of owned Vec3f
// copies.
void push_obj(lua_State* L, const std::vector<Vec3f>& points);

// Registers the classes above; "Context" and the frame records must be
// registered already.
void RegisterRenderBindings(lua_State* L);

// The context's effect and frame-application members (part of
// RegisterRenderBindings).
void RegisterEffectBindings(lua_State* L);
// The context's game and message members, its last ones (part of
// RegisterRenderBindings).
void RegisterGameBindings(lua_State* L);

// The context's engine3d, the legacy engine the next classes reach (part
// of RegisterRenderBindings).
void RegisterContextEngine(lua_State* L);
// RenderStatesRestorer, Engine and Camera, straight after the last member
// of "Context" (part of RegisterRenderBindings).
void RegisterSceneBindings(lua_State* L);

// Render and the 2D renderers QuadRender, Mesh2dRender, PointSprite2DRender
// and Line2DRender (part of RegisterRenderBindings).
void RegisterRendererBindings(lua_State* L);

// LightningRenderer (part of RegisterRenderBindings, before the curves).
void RegisterLightningClass(lua_State* L);

// The context's members that make and destroy lightning renderers,
// model-tree nodes, texture sheets and SVGA animations (part of
// RegisterRenderBindings).
void RegisterObjectBindings(lua_State* L);

// AnimationCurve and Gradient (part of RegisterRenderBindings).
void RegisterCurveBindings(lua_State* L);

// TrailRenderer, LineRenderer and PathRenderer (part of
// RegisterRenderBindings).
void RegisterTrailBindings(lua_State* L);

// UISpriteRenderer (part of RegisterRenderBindings).
void RegisterSpriteBindings(lua_State* L);

// TextureSheet (part of RegisterRenderBindings).
void RegisterSheetBindings(lua_State* L);

// WebmAnimation (part of RegisterRenderBindings).
void RegisterWebmBindings(lua_State* L);

// PlaneRender and PixelBuffer (part of RegisterRenderBindings).
void RegisterPlaneBindings(lua_State* L);

// Serializable, LocusKeyFrame, LocusAnimationData, LocusCameraKeyFrame and
// LocusCameraAnimationData (part of RegisterRenderBindings).
void RegisterLocusBindings(lua_State* L);

// BaseFrameHandler and SVGA (part of RegisterRenderBindings).
void RegisterSvgaBindings(lua_State* L);

// Charges a player this state made for the canvas it draws a frame into
// (the side it is bounded to, `side` when given, else its own), raising
// the budget's error with nothing changed past the memory bound.
void ChargeSvgaCanvas(lua_State* L, SVGA* svga, int side = 0);

// Charges the lightning renderer whose line's handle is at `lineIndex` for
// what it and the line will hold once the line has `linePoints` points (with
// the ribbon the line builds of them), raising the budget's error with
// nothing changed past the memory bound. What the lists held before stays
// counted: their storage does not shrink.
void ChargeLinePoints(lua_State* L, int lineIndex, size_t linePoints);

// Node, RendererTreeNode, NodeTransform, RendererNode and MeshRendererNode
// (part of RegisterRenderBindings).
void RegisterTreeBindings(lua_State* L);

// The handles this state holds of a model's parts die (before the model
// replaces or frees them).
void ForgetTreeParts(lua_State* L, const RendererTreeNode* tree);

// MaterialLegacy and MeshLegacy (part of RegisterRenderBindings).
void RegisterMaterialBindings(lua_State* L);
// The storage a model's meshes hold, as charged to the script's memory
// bound: each vertex in its GL buffer and its two copies in memory, each
// index in its buffer and in memory.
uint64_t MeshStorageBytes(const MeshLegacy* mesh);
// The storage a material's values hold (each value in every pass, with its
// name), as charged to the script's memory bound by whatever keeps the
// material: a model's tree, as one of its parts, or a script's trail.
uint64_t MaterialValueBytes(const MaterialLegacy* material);
// A script's trail keeps its material: from now on the values a script adds
// to it count against the trail's state (what it holds now is charged,
// past the bound the budget's error is raised), until Untrack gives all of
// it back, before the material goes.
void TrackMaterialValues(lua_State* L, const MaterialLegacy* material);
void UntrackMaterialValues(const MaterialLegacy* material);

// Text (part of RegisterRenderBindings).
void RegisterTextBindings(lua_State* L);

// A texture an engine object goes on drawing with: one more reference,
// held by the script's state until it closes, its storage charged to the
// state's memory bound meanwhile (raising the budget's error, with nothing
// held, past the bound). The hold is no making: the script's destroy of a
// texture it made gives up its own making only.
void HoldTexture(lua_State* L, Texture* texture);

// context:getRequiredFrameData(id or list of ids), the raw member of
// "Context": the flag values the named frame handlers need, ascending, in a
// new table. The context is stack value 1.
int lua_getRequiredFrameData(lua_State* L);

// A member that reads its arguments itself, from slot 2 on: the last
// values of the call are its arguments, as for every bound member, so the
// values between the receiver and the last `most` are dropped first. Fewer
// than `count` values is a script error (those from `count` to `most` are
// optional trailing ones).
void TakeLastArgs(lua_State* L, int count, int most = -1);

// A path argument at `index`: a string inside the script's package (nil or
// an empty text gives "" and passes when `emptyAllowed`). Anything else is
// logged against Context::`member` and refused.
bool PackagePathArg(lua_State* L, int index, std::string& out, bool emptyAllowed, const char* member);

// The context at `index` when it holds a live context handle; any other
// value (nil, another class's handle, a dead handle) is no context.
Context* ContextOrNone(lua_State* L, int index);

// The engine hands a frame to a script for one call: its pixels are the
// caller's width x height image (3 or 4 bytes a pixel by format), which
// lets the script upload them. ForgetFrameRecords drops the note.
void NoteEngineFrame(lua_State* L, const _SF_FrameData* frame);
// Whether a frame record a script hands to `member` of the engine fits its
// image: one with an image must have a size, rows of at least `width` pixels
// and `height` x `widthStep` bytes known to be there (the engine reads that
// far). A frame that does not is logged and refused by the caller.
bool ScriptFrameFits(lua_State* L, const _SF_FrameData* frame, const char* member);

}  // namespace LuaCpp
}  // namespace SaffraFilter
