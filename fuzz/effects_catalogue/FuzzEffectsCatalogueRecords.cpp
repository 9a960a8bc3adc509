// Ext-data blocks and JSON descriptions of the catalogue's filters, as
// clients and effect packages hand them over: every block is taken in
// whole, read back no further than the buffer given, described and read
// again; paths come back as they were given. Pose-game targets and game
// descriptions are read as the game reads them; viewports scenes and their
// animators take their records and descriptions likewise.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/catalogue/BlurFilters.h"
#include "effects/catalogue/ColourFilters.h"
#include "effects/catalogue/DistortionFilters.h"
#include "effects/catalogue/PaintFilter.h"
#include "effects/catalogue/MultiFaceScene.h"
#include "effects/catalogue/MultiFaceSwapFilter.h"
#include "effects/catalogue/PoseMatchGame.h"
#include "effects/catalogue/PupilSwapFilter.h"
#include "effects/catalogue/SegmentScene.h"
#include "effects/catalogue/StampScene.h"
#include "effects/catalogue/Svga2Filter.h"
#include "effects/catalogue/TTPTFaceSwapFilter.h"
#include "effects/catalogue/Text2dFilter.h"
#include "effects/catalogue/TrackPlaneAnimationFilter.h"
#include "effects/catalogue/TrackTextFilter.h"
#include "effects/catalogue/ViewportsScene.h"
#include "effects/foundation/Log.h"

using namespace SaffraFilter;

namespace {

template <typename F, typename Block>
void exercise(const uint8_t* data, size_t size, const char* type, size_t pathFields, bool whole = false) {
    F f;
    f.setType(type);
    std::vector<uint8_t> block(sizeof(Block), 0);
    memcpy(block.data(), data, size < block.size() ? size : block.size());
    f.setExtData(block.data());
    // A short buffer is filled no further than its size; a filter that hands
    // out its whole record whatever the size, no further than the record.
    const unsigned half = static_cast<unsigned>(sizeof(Block) / 2);
    std::vector<uint8_t> back(sizeof(Block) + 16, 0xAB);
    f.extData(back.data(), half);
    if (back[whole ? sizeof(Block) : half] != 0xAB) abort();
    f.extData(back.data(), static_cast<unsigned>(sizeof(Block)));
    for (size_t i = 0; i < pathFields; ++i)
        if (memcmp(back.data() + 1024 * i, block.data() + 1024 * i, 1024) != 0) abort();
    f.readObject(std::string(reinterpret_cast<const char*>(data), size));
    F again;
    again.setType(type);
    if (again.readObject(f.writeObject(false)) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_logLevel = 0;
    if (size < 1) return 0;
    const uint8_t which = data[0] % 20;
    ++data, --size;
    switch (which) {
        case 0:
            exercise<SoftGlowFilter, SoftGlowExtData>(data, size, "SoftGlowFilter", 1, true);
            break;
        case 1:
            exercise<MaskLookUpTableFilter, MaskLookUpTableExtData>(data, size, "MaskLookUpTableFilter", 2, true);
            break;
        case 2:
            exercise<NoiseTVFilter, NoiseTVExtData>(data, size, "NoiseTVFilter", 1, true);
            break;
        case 3:
            exercise<MirrorFilter, MirrorExtData>(data, size, "MirrorFilter", 0);
            break;
        case 4:
            exercise<SelectiveColorFilter, SelectiveColorExtData>(data, size, "SelectiveColorFilter", 0);
            break;
        case 5:
            exercise<PaintFilter, PaintExtData>(data, size, "PaintFilter", 1, true);
            break;
        case 9:
            exercise<Svga2Filter, _SF_Svga2FilterExtData>(data, size, "Svga2filter", 0, true);
            break;
        case 10:
            exercise<PupilSwapFilter, PupilSwapExtData>(data, size, "PupilSwapFilter", 3, true);
            break;
        case 12:
            exercise<MultiFaceSwapFilter, MultiFaceSwapExtData>(data, size, "MultiFaceSwapFilter", 1, true);
            break;
        case 13: {
            exercise<TTPTFaceSwapFilter, TTPTFaceSwapExtData>(data, size, "TTPTFaceSwapFilter", 1, true);
            TTPTFaceSwapFilter f;
            char reply[40];
            f.onReceiveMessage(std::string(reinterpret_cast<const char*>(data), size).c_str(), reply, sizeof reply);
            break;
        }
        case 14: {
            auto block = std::make_unique<StampSceneExtData>();
            memset(block.get(), 0, sizeof *block);
            memcpy(block.get(), data, size < sizeof *block ? size : sizeof *block);
            StampScene scene;
            scene.setExtData(block.get());
            std::vector<uint8_t> back(200, 0xAB);
            scene.extData(back.data(), 100);
            if (back[100] != 0xAB) abort();
            scene.readObject(std::string(reinterpret_cast<const char*>(data), size));
            StampScene again;
            if (again.readObject(scene.writeObject()) != 0) abort();
            break;
        }
        case 15: {
            auto block = std::make_unique<_SF_TrackPlaneAnimationFilterExtData>();
            memset(block.get(), 0, sizeof *block);
            memcpy(block.get(), data, size < sizeof *block ? size : sizeof *block);
            TrackPlaneAnimationFilter f;
            f.setType("TrackPlaneAnimationFilter");
            f.setExtData(block.get());
            // The record goes out whole whatever size is named, never past it.
            std::vector<uint8_t> back(sizeof *block + 16, 0xAB);
            f.extData(back.data(), 100);
            if (back[sizeof *block] != 0xAB) abort();
            f.readObject(std::string(reinterpret_cast<const char*>(data), size));
            TrackPlaneAnimationFilter again;
            again.setType("TrackPlaneAnimationFilter");
            if (again.readObject(f.writeObject(false)) != 0) abort();
            break;
        }
        case 16:
            exercise<Text2dFilter, _SF_Text2dFilterExtData>(data, size, "Text2dFilter", 0, true);
            break;
        case 17: {
            exercise<MattingBlendFilter, _SF_MattingBlendFilterExtData>(data, size, "MattingBlendFilter", 80, true);
            auto block = std::make_unique<_SF_MattingBlendFilterExtData>();
            MattingBlendFilter f;
            f.readObject(std::string(reinterpret_cast<const char*>(data), size));
            f.extData(block.get(), sizeof *block);
            if (block->pngPathArrCount > 80) abort();
            break;
        }
        case 19: {
            auto block = std::make_unique<SegmentSceneExtData>();
            memset(block.get(), 0, sizeof *block);
            memcpy(block.get(), data, size < sizeof *block ? size : sizeof *block);
            SegmentScene scene;
            scene.setExtData(block.get());
            // The block goes out whole whatever size is named, never past it.
            std::vector<uint8_t> back(sizeof *block + 16, 0xAB);
            scene.extData(back.data(), 100);
            if (back[sizeof *block] != 0xAB) abort();
            scene.readObject(std::string(reinterpret_cast<const char*>(data), size));
            scene.extData(block.get(), sizeof *block);
            if (block->foregroundFilterCount > 10 || block->backgroundFilterCount > 10 || block->postFilterCount > 10)
                abort();
            SegmentScene again;
            if (again.readObject(scene.writeObject()) != 0) abort();
            break;
        }
        case 18: {
            exercise<TrackTextFilter, _SF_TrackTextFilterExtData>(data, size, "TrackTextFilter", 0, true);
            auto block = std::make_unique<_SF_TrackTextFilterExtData>();
            memset(block.get(), 0x7F, sizeof *block);
            TrackTextFilter f;
            f.setExtData(block.get());
            f.extData(block.get(), sizeof *block);
            // Kept byte for byte: what is read back is what was given.
            for (size_t i = 0; i < sizeof *block; ++i)
                if (reinterpret_cast<const unsigned char*>(block.get())[i] != 0x7F) abort();
            break;
        }
        case 11: {
            std::vector<uint8_t> block(sizeof(MultiFaceSceneExtData), 0);
            memcpy(block.data(), data, size < block.size() ? size : block.size());
            MultiFaceScene scene;
            scene.setExtData(block.data());
            // The block goes out whole whatever size is named, never past it.
            std::vector<uint8_t> back(sizeof(MultiFaceSceneExtData) + 16, 0xAB);
            scene.extData(back.data(), 100);
            if (back[sizeof(MultiFaceSceneExtData)] != 0xAB) abort();
            scene.readObject(std::string(reinterpret_cast<const char*>(data), size));
            MultiFaceScene again;
            if (again.readObject(scene.writeObject()) != 0) abort();
            break;
        }
        case 7:
        case 8: {
            std::vector<uint8_t> block(sizeof(ViewportsSceneExtData), 0);
            memcpy(block.data(), data, size < block.size() ? size : block.size());
            const std::string text(reinterpret_cast<const char*>(data), size);
            std::vector<uint8_t> back(sizeof(ViewportsSceneExtData) + 16, 0xAB);
            if (which == 7) {
                // The scene writes into a record of its type whatever size is
                // named, never past it.
                ViewportsScene scene;
                scene.setExtData(block.data());
                scene.extData(back.data(), 100);
                if (back[sizeof(ViewportsSceneExtData)] != 0xAB) abort();
                scene.readObject(text);
                ViewportsScene again;
                if (again.readObject(scene.writeObject()) != 0) abort();
            } else {
                ViewportsSceneParamAnimator animator;
                animator.setExtData(block.data());
                animator.extData(back.data(), 100);
                if (back[100] != 0xAB) abort();
                animator.readObject(text);
                ViewportsSceneParamAnimator again;
                if (again.readObject(animator.writeObject()) != 0) abort();
            }
            break;
        }
        default: {
            const std::string text(reinterpret_cast<const char*>(data), size);
            _SF_FaceFrameData face{};
            if (PoseMatchGame::readFaceFrameData(face, text) && face.facePointsCount > 106) abort();
            PoseMatchGame game;
            game.readObject(text);
        }
    }
    return 0;
}
