// The locus animation data as script classes: "Serializable" (their empty
// base), "LocusKeyFrame" (the 24 channel values of a layer), the layer track
// "LocusAnimationData", "LocusCameraKeyFrame" (13 channel values) and the
// camera track "LocusCameraAnimationData". Tracks load from JSON files of
// the script's package; a sampled key frame is a new copy the script owns.

#include <string>

#include "effects/filters/Archive.h"
#include "effects/foundation/Log.h"
#include "effects/rendertree/LocusAnimationData.h"
#include "effects/script/bindings/RenderBindings.h"
#include "effects/script/core/LuaBinding.h"

namespace SaffraFilter {
namespace LuaCpp {

// No script object of the base class itself is ever owned.
template <>
struct ReleasePolicy<Archive::Serializable> {
    static void release(Archive::Serializable*) {}
};

namespace {

template <class T>
int loadFromFile(lua_State* L) {
    CheckArgCount(L, 2, 1);
    T* data = checkObject<T>(L, 1);
    // A path that is no text at all (nil included) is refused like any text
    // argument that is none.
    Arg<std::string>::get(L, lua_gettop(L));
    std::string path;
    if (!PackagePathArg(L, lua_gettop(L), path, false, "loadFromFile")) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, data->loadFromFile(path));
    return 1;
}

#define LOCUS_FIELD(cls, name, description, since) .property(#name, &cls::name, description, since, "float")

}  // namespace

void RegisterLocusBindings(lua_State* L) {
    reg_cclass<Archive::Serializable>::reg(L, "Serializable", "", "", "3.6");

    // Key frames are samples a track gives (getValue): scripts make none.
    reg_cclass<LocusKeyFrame>::reg(L, "LocusKeyFrame", "", "", "3.6") LOCUS_FIELD(
        LocusKeyFrame, translateX, "translate x", "4.0") LOCUS_FIELD(LocusKeyFrame, translateY, "translate y", "4.0")
        LOCUS_FIELD(LocusKeyFrame, translateZ, "translate z", "4.0") LOCUS_FIELD(
            LocusKeyFrame, scaleX, "scale x", "4.0") LOCUS_FIELD(LocusKeyFrame, scaleY, "scale y", "4.0")
            LOCUS_FIELD(LocusKeyFrame, scaleZ, "scale z", "4.0") LOCUS_FIELD(LocusKeyFrame, rotateX, "rotate x", "4.0")
                LOCUS_FIELD(LocusKeyFrame, rotateY, "rotate y", "4.0")
                    LOCUS_FIELD(LocusKeyFrame, rotateZ, "rotate z", "4.0")
                        LOCUS_FIELD(LocusKeyFrame, orientationX, "orientation x", "4.3")
                            LOCUS_FIELD(LocusKeyFrame, orientationY, "orientation y", "4.3")
                                LOCUS_FIELD(LocusKeyFrame, orientationZ, "orientation z", "4.3") LOCUS_FIELD(
                                    LocusKeyFrame, alpha, "alpha", "4.0")
                                    LOCUS_FIELD(LocusKeyFrame, maskTranslateX, "mask translate x", "4.0") LOCUS_FIELD(
                                        LocusKeyFrame, maskTranslateY, "mask translate y", "4.0")
                                        LOCUS_FIELD(LocusKeyFrame, maskScaleX, "mask scale x", "4.0")
                                            LOCUS_FIELD(LocusKeyFrame, maskScaleY, "mask scale y", "4.0") LOCUS_FIELD(
                                                LocusKeyFrame, maskRotateX, "mask rotate x", "4.0")
                                                LOCUS_FIELD(LocusKeyFrame, maskRotateY, "mask rotate y", "4.0")
                                                    LOCUS_FIELD(LocusKeyFrame, maskRotateZ, "mask rotate z", "4.0")
                                                        LOCUS_FIELD(LocusKeyFrame, maskAlpha, "mask alpha", "4.0")
                                                            LOCUS_FIELD(LocusKeyFrame, blurRadius, "blur radius", "4.0")
                                                                LOCUS_FIELD(LocusKeyFrame, blurWidthOffset,
                                                                            "blur width offset", "4.0")
                                                                    LOCUS_FIELD(LocusKeyFrame, blurHeightOffset,
                                                                                "blur height offset", "4.0");

    reg_cclass<LocusAnimationData, Archive::Serializable>::reg(L, "LocusAnimationData", "", "", "3.6")
        .constructor<>("constructor, no param", "4.0", 0)
        .raw_method("loadFromFile", &loadFromFile<LocusAnimationData>, 1, "", "3.6", "", "", 0)
        .method("clear", &LocusAnimationData::clear, "", "3.6", "", "", 0)
        .method(
            "getValue", +[](LocusAnimationData& d, float time) { return d.getValue(time); }, "get value by time", "4.0",
            "[LocusKeyFrame](#locuskeyframe)", "", 1, "float", "time");

    reg_cclass<LocusCameraKeyFrame>::reg(L, "LocusCameraKeyFrame", "", "", "3.6")
        LOCUS_FIELD(LocusCameraKeyFrame, positionX, "position x", "4.3")
            LOCUS_FIELD(LocusCameraKeyFrame, positionY, "position y", "4.3")
                LOCUS_FIELD(LocusCameraKeyFrame, positionZ, "position z", "4.3")
                    LOCUS_FIELD(LocusCameraKeyFrame, targetX, "target x", "4.3")
                        LOCUS_FIELD(LocusCameraKeyFrame, targetY, "target y", "4.3")
                            LOCUS_FIELD(LocusCameraKeyFrame, targetZ, "target z", "4.3")
                                LOCUS_FIELD(LocusCameraKeyFrame, rotateX, "rotate x", "4.3")
                                    LOCUS_FIELD(LocusCameraKeyFrame, rotateY, "rotate y", "4.3")
                                        LOCUS_FIELD(LocusCameraKeyFrame, rotateZ, "rotate z", "4.3") LOCUS_FIELD(
                                            LocusCameraKeyFrame, orientationX, "orientation x", "4.3")
                                            LOCUS_FIELD(LocusCameraKeyFrame, orientationY, "orientation y", "4.3")
                                                LOCUS_FIELD(LocusCameraKeyFrame, orientationZ, "orientation z", "4.3")
                                                    LOCUS_FIELD(LocusCameraKeyFrame, fov, "fov", "4.3");

    reg_cclass<LocusCameraAnimationData, Archive::Serializable>::reg(L, "LocusCameraAnimationData", "", "", "3.6")
        .documentPlain()
        .constructor<>("constructor, no param", "4.3", 0)
        .raw_method("loadFromFile", &loadFromFile<LocusCameraAnimationData>, 1)
        .method("clear", &LocusCameraAnimationData::clear)
        .method("isEmpty", &LocusCameraAnimationData::isEmpty)
        .method("getCameraType", &LocusCameraAnimationData::getCameraType)
        .method(
            "getValue", +[](LocusCameraAnimationData& d, float time) { return d.getValue(time); }, "get value by time",
            "4.3", "[CameraKeyFrame](#cameraKeyFrame)", "", 1, "float", "time");
}

#undef LOCUS_FIELD

}  // namespace LuaCpp
}  // namespace SaffraFilter
