// SVGA animations as scripts see them ("SVGA", made by the context's
// createSVGAFromFile and given back by destroySVGA), and the empty script
// class of frame handlers ("BaseFrameHandler"). Files an animation loads or
// swaps in lie inside the script's package; a sprite transform is written
// only into a float array that holds all 16 of its values.

#include <algorithm>
#include <string>

#include "effects/foundation/Log.h"
#include "effects/render/BaseObject.h"
#include "effects/script/bindings/RenderBindings.h"
#include "effects/script/bindings/ScriptMade.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaSandbox.h"
#include "effects/script/core/TypedArrays.h"
#include "effects/svga/SVGA.h"
#include "effects/svga/SVGA1.h"

namespace SaffraFilter {
namespace LuaCpp {

// Animations are reference counted by the context, and scripts get them
// borrowed; a handle that owned one would hold one reference, given back
// when it is collected.
template <>
struct ReleasePolicy<SVGA> {
    static void release(SVGA* svga) { svga->decRef(); }
};

namespace {

constexpr char kTag[] = "SaffraFilter";

int svgaLoad(lua_State* L) {
    CheckArgCount(L, 2, 2);
    SVGA* svga = checkObject<SVGA>(L, 1);
    const int base = lua_gettop(L) - 1;
    const bool flag = lua_toboolean(L, base + 1) != 0;
    // A path that is no text at all (nil included) is refused like any text
    // argument that is none.
    Arg<std::string>::get(L, base);
    std::string path;
    if (!PackagePathArg(L, base, path, false, "SVGA:load")) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, svga->load(path.c_str(), flag));
    return 1;
}

// A replacement image named relative to the animation's folder, or by a
// full path, inside the package either way.
int setImageForSprite(lua_State* L) {
    CheckArgCount(L, 2, 2);
    SVGA* svga = checkObject<SVGA>(L, 1);
    const int base = lua_gettop(L) - 1;
    const std::string key = Arg<std::string>::get(L, base);
    const std::string image = Arg<std::string>::get(L, base + 1);
    const std::string full = !image.empty() && image[0] == '/' ? image : std::string(svga->resDir()) + "/" + image;
    if (image.empty() || !IsScriptPathAllowed(L, full)) {
        _LogError(kTag, "SVGA:setImageForSprite, image outside the effect package: [%s]", image.c_str());
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, svga->setImageForSprite(key.c_str(), image.c_str()));
    return 1;
}

int getSpriteTransform(SVGA& svga, const std::string& key, int frame, ArrayRef<float> out) {
    if (out.count < 16) {
        _LogError(kTag, "SVGA:getSpriteTransform, a transform needs 16 floats, the array holds %zu.", out.count);
        return SF_Result_Failed;
    }
    return svga.getSpriteTransform(key.c_str(), frame, out.data);
}

// svga:setFixedTextureMaxSize(side): the canvas a frame is drawn into
// (unless the player draws straight into its output) is that large, so it
// is charged first.
int setFixedTextureMaxSize(lua_State* L) {
    CheckArgCount(L, 2, 1);
    SVGA* svga = checkObject<SVGA>(L, 1);
    const int side = Arg<int>::get(L, lua_gettop(L));
    if (side > 0) ChargeSvgaCanvas(L, svga, side);
    svga->setFixedTextureMaxSize(side);
    return 0;
}

// svga:enableRenderToOuputDirect(enable): the last value given is the flag;
// called with none, that is the handle, which reads as true (so it needs
// no argument).
int enableRenderToOuputDirect(lua_State* L) {
    SVGA* svga = checkObject<SVGA>(L, 1);
    svga->enableRenderToOuputDirect(lua_toboolean(L, lua_gettop(L)) != 0);
    return 0;
}

int applyRGBA(SVGA& svga, _SF_Texture& target, int frame) { return svga.apply(&target, svga.getRect(), frame); }

}  // namespace

void ChargeSvgaCanvas(lua_State* L, SVGA* svga, int side) {
    auto* player = dynamic_cast<SVGA1*>(svga);
    if (player == nullptr) return;  // the other kind draws with no canvas of its own
    const int canvas = side > 0 ? side : player->fixedTextureMaxSize();
    SetMadeStorage(L, svga, TextureStorageBytes(uint32_t(canvas), uint32_t(canvas), 0, false));
}

void RegisterSvgaBindings(lua_State* L) {
    reg_cclass<BaseFrameHandler, BaseObject>::reg(L, "BaseFrameHandler", "", "", "3.6");

    reg_cclass<SVGA, BaseObject>::reg(L, "SVGA", "", "", "3.6")
        .documentPlain()
        .raw_method("load", &svgaLoad, 2)
        .method("isLoaded", &SVGA::isLoaded)
        .method("viewWidth", &SVGA::viewWidth)
        .method("viewHeight", &SVGA::viewHeight)
        .method("frames", &SVGA::frames)
        .method("fps", &SVGA::FPS, "get fps", "3.2", "int", "fps", 0)
        .raw_method("setFixedTextureMaxSize", &setFixedTextureMaxSize, 1)
        .method("applyRGBA", &applyRGBA)
        .method("render", &SVGA::render)
        .method("setRect", &SVGA::setRect)
        .method("getSpriteTransform", &getSpriteTransform)
        .method(
            "setSpriteVisible",
            +[](SVGA& s, const std::string& key, bool visible) { return s.setSpriteVisible(key.c_str(), visible); })
        .method(
            "getSpriteAlpha",
            +[](SVGA& s, const std::string& key, int frame) { return s.getSpriteAlpha(key.c_str(), frame); })
        .raw_method("setImageForSprite", &setImageForSprite, 2)
        .raw_method("enableRenderToOuputDirect", &enableRenderToOuputDirect, 0);
}

}  // namespace LuaCpp
}  // namespace SaffraFilter
