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
    std::string path;
    if (!PackagePathArg(L, lua_gettop(L), path, false, "loadFromFile")) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, data->loadFromFile(path));
    return 1;
}

#define LOCUS_FIELD(cls, name) .property(#name, &cls::name)

}  // namespace

void RegisterLocusBindings(lua_State* L) {
    reg_cclass<Archive::Serializable>::reg(L, "Serializable", "", "", "3.6");

    // Key frames are samples a track gives (getValue): scripts make none.
    reg_cclass<LocusKeyFrame>::reg(L, "LocusKeyFrame", "", "", "3.6") LOCUS_FIELD(LocusKeyFrame, translateX)
        LOCUS_FIELD(LocusKeyFrame, translateY) LOCUS_FIELD(LocusKeyFrame, translateZ) LOCUS_FIELD(LocusKeyFrame, scaleX)
            LOCUS_FIELD(LocusKeyFrame, scaleY) LOCUS_FIELD(LocusKeyFrame, scaleZ) LOCUS_FIELD(LocusKeyFrame, rotateX)
                LOCUS_FIELD(LocusKeyFrame, rotateY) LOCUS_FIELD(LocusKeyFrame, rotateZ)
                    LOCUS_FIELD(LocusKeyFrame, orientationX) LOCUS_FIELD(LocusKeyFrame, orientationY)
                        LOCUS_FIELD(LocusKeyFrame, orientationZ) LOCUS_FIELD(LocusKeyFrame, alpha)
                            LOCUS_FIELD(LocusKeyFrame, maskTranslateX) LOCUS_FIELD(LocusKeyFrame, maskTranslateY)
                                LOCUS_FIELD(LocusKeyFrame, maskScaleX) LOCUS_FIELD(LocusKeyFrame, maskScaleY)
                                    LOCUS_FIELD(LocusKeyFrame, maskRotateX) LOCUS_FIELD(LocusKeyFrame, maskRotateY)
                                        LOCUS_FIELD(LocusKeyFrame, maskRotateZ) LOCUS_FIELD(LocusKeyFrame, maskAlpha)
                                            LOCUS_FIELD(LocusKeyFrame, blurRadius)
                                                LOCUS_FIELD(LocusKeyFrame, blurWidthOffset)
                                                    LOCUS_FIELD(LocusKeyFrame, blurHeightOffset);

    reg_cclass<LocusAnimationData, Archive::Serializable>::reg(L, "LocusAnimationData", "", "", "3.6")
        .constructor<>()
        .raw_method("loadFromFile", &loadFromFile<LocusAnimationData>, 1)
        .method("clear", &LocusAnimationData::clear)
        .method(
            "getValue", +[](LocusAnimationData& d, float time) { return d.getValue(time); });

    reg_cclass<LocusCameraKeyFrame>::reg(L, "LocusCameraKeyFrame", "", "", "3.6")
        LOCUS_FIELD(LocusCameraKeyFrame, positionX) LOCUS_FIELD(LocusCameraKeyFrame, positionY)
            LOCUS_FIELD(LocusCameraKeyFrame, positionZ) LOCUS_FIELD(LocusCameraKeyFrame, targetX)
                LOCUS_FIELD(LocusCameraKeyFrame, targetY) LOCUS_FIELD(LocusCameraKeyFrame, targetZ)
                    LOCUS_FIELD(LocusCameraKeyFrame, rotateX) LOCUS_FIELD(LocusCameraKeyFrame, rotateY)
                        LOCUS_FIELD(LocusCameraKeyFrame, rotateZ) LOCUS_FIELD(LocusCameraKeyFrame, orientationX)
                            LOCUS_FIELD(LocusCameraKeyFrame, orientationY)
                                LOCUS_FIELD(LocusCameraKeyFrame, orientationZ) LOCUS_FIELD(LocusCameraKeyFrame, fov);

    reg_cclass<LocusCameraAnimationData, Archive::Serializable>::reg(L, "LocusCameraAnimationData", "", "", "3.6")
        .constructor<>()
        .raw_method("loadFromFile", &loadFromFile<LocusCameraAnimationData>, 1)
        .method("clear", &LocusCameraAnimationData::clear)
        .method("isEmpty", &LocusCameraAnimationData::isEmpty)
        .method("getCameraType", &LocusCameraAnimationData::getCameraType)
        .method(
            "getValue", +[](LocusCameraAnimationData& d, float time) { return d.getValue(time); });
}

#undef LOCUS_FIELD

}  // namespace LuaCpp
}  // namespace SaffraFilter
