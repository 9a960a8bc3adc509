// Every reader of a package resource, given a hostile name by the effect's
// document (or by a file of the package that names further files), reads
// nothing outside the package: the frame comes out exactly as it does for
// a resource that is missing, although the file outside would change it.
// A good name in a sub-folder of the package still loads.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "effects/engine/SaffraFilter.h"
#include "effects/face/tests/FaceTestSupport.h"
#include "effects/foundation/PackageManager.h"
#include "effects/foundation/tests/HostileResourceNames.h"
#include "effects/foundation/tests/ZipFixture.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 64, H = 48;

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An animation of one frame: one 40 x 40 sprite showing the image `name`.
std::string svgaSpec(const std::string& name) {
    return R"({"movie": {"fps": 10, "frames": 1, "viewBox": {"width": 40, "height": 40}},
    "images": {"b": )" +
           quoted(name) + R"(},
    "sprites": [{"imageKey": "b", "frames": [{"alpha": 1, "layout": {"width": 40, "height": 40}}]}]})";
}

// One reader: the filter that uses it; for a resource name, its ext data
// and the package's files (the name goes in one of them); the file a
// hostile name aims at outside the package, with its content; and the
// good name of the same content inside the package.
struct Reader {
    const char* what;
    const char* type;
    std::function<std::string(const std::string& name)> extData;
    std::function<std::vector<effects_test::ZipEntry>(const std::string& name)> packageFiles;
    std::string file, content, good;
};

std::string StickerExt(const std::string& n) {
    return R"({"pngPathArrCount": 1, "pngPathArr": [)" + quoted(n) +
           R"(], "imageWidth": 40, "imageHeight": 40, "portraitOffset": [0.5, 0.5], "landscapeOffset": [0.5, 0.5]})";
}
std::string SequenceExt(const std::string& n) { return R"({"pngPathArrCount": 1, "pngPathArr": [)" + quoted(n) + "]}"; }
std::string SvgaFileExt(const std::string& n) {
    return R"({"svgaFile": )" + quoted(n) +
           R"(, "imageWidth": 40, "imageHeight": 40, "portraitOffset": [0.5, 0.5], "landscapeOffset": [0.5, 0.5]})";
}
std::string FontExt(const std::string& n) {
    return R"({"text_type": 1, "font_file": )" + quoted(n) +
           R"(, "text": "T", "design_width": 64, "design_height": 48})";
}

class HostilePackages : public FaceFilterTest {
protected:
    void TearDown() override {
        PackageManager::destroyInstance();
        FaceFilterTest::TearDown();
    }

    static std::string document(const char* type, const std::string& ext) {
        return R"({"sfversion": "4.5", "duration": 100000, "playMode": 0, "filter_count": 1, "filter_list": [)"
               R"({"type": ")" +
               std::string(type) + R"(", "beginTime": 0, "endTime": 100000, "ext_data": )" + ext + "}]}";
    }

    // The frame after two renders of an effect made of `files` and the
    // document, from the folder `parent/pkg` or from a zip of the same
    // entries.
    std::vector<uint8_t> rendered(const std::filesystem::path& parent, const Reader& r, const std::string& name,
                                  bool zipped) {
        unsigned effect = 0;
        std::vector<effects_test::ZipEntry> files = r.packageFiles(name);
        files.push_back({"effect0.sfeffect", document(r.type, r.extData(name))});
        if (zipped) {
            const std::string zip = (parent / ("z" + std::to_string(++zips_) + ".zip")).string();
            EXPECT_TRUE(effects_test::writeZip(zip, files));
            EXPECT_EQ(SF_CreateEffectFromPackage(ctx_, zip.c_str(), nullptr, nullptr, &effect), SF_Result_Success);
        } else {
            for (const auto& f : files) {
                std::filesystem::create_directories((parent / "pkg" / f.name).parent_path());
                std::ofstream(parent / "pkg" / f.name, std::ios::binary) << f.content;
            }
            const std::string file = (parent / "pkg" / "effect0.sfeffect").string();
            EXPECT_EQ(SF_CreateEffectFromFile(ctx_, file.c_str(), &effect, (parent / "pkg").c_str()),
                      SF_Result_Success);
        }
        const Image in = UniformFrame(W, H, 60, 60, 60, 255);
        std::vector<uint8_t> out;
        for (int i = 0; i < 2; ++i, now_ += 100) {
            engine_test::HostTexture t(W, H, GL_RGBA, in.px.data()), o(W, H, GL_RGBA, nullptr);
            _SF_Texture ir = t.record(), orr = o.record();
            EXPECT_EQ(SF_ApplyRGBA(ctx_, effect, &ir, &orr, nullptr, frameData_), SF_Result_Success);
            out = o.read();
        }
        EXPECT_EQ(SF_DestroyEffect(ctx_, effect), SF_Result_Success);
        return out;
    }

    void check(const Reader& r) {
        SCOPED_TRACE(r.what);
        const std::filesystem::path parent = dir_ / r.what;
        std::filesystem::create_directories(parent);
        effects_test::MakeOutsideAndLinks(parent, r.file, r.content);
        for (bool zipped : {false, true}) {
            SCOPED_TRACE(zipped ? "zip package" : "folder package");
            const std::vector<uint8_t> missing = rendered(parent, r, "missing", zipped);
            const std::vector<uint8_t> loaded = rendered(parent, r, r.good, zipped);
            ASSERT_NE(loaded, missing) << "the resource in a sub-folder of the package loads and shows";
            for (const auto& c : effects_test::HostileResourceNames(parent, r.file)) {
                if (c.folderOnly && zipped) continue;
                SCOPED_TRACE(c.what);
                EXPECT_TRUE(rendered(parent, r, c.name, zipped) == missing)
                    << "the frame shows a file outside the package";
            }
        }
    }

    int zips_ = 0;
    // The frame's detection data (none unless a test gives it).
    _SF_FrameData* frameData_ = nullptr;
};

TEST_F(HostilePackages, EveryReaderReadsOnlyInsideThePackage) {
    const std::string bright = fileBytes(png("bright.png", UniformFrame(4, 4, 250, 250, 250, 255)));
    const std::string font = fileBytes(effects_test::kTestFont);
    ASSERT_FALSE(bright.empty());
    ASSERT_FALSE(font.empty());
    using Files = std::vector<effects_test::ZipEntry>;
    const auto only = [](Files files) { return [files](const std::string&) { return files; }; };
    const auto named = [](std::string (*ext)(const std::string&)) { return ext; };
    const Reader readers[] = {
        {"sticker", "FixedStickersAnimationFilter", named(StickerExt), only({{"sub/bright.png", bright}}), "bright.png",
         bright, "sub/bright.png"},
        {"sticker sequence", "BlendAnimationFilter", named(SequenceExt), only({{"sub/bright.png", bright}}),
         "bright.png", bright, "sub/bright.png"},
        // The animation outside would find its image in the package: reading
        // it at all would show.
        {"SVGA file", "FixedStickersAnimationFilter", named(SvgaFileExt),
         only({{"sub/anim.spec", svgaSpec("bright")}, {"sub/bright.png", bright}, {"bright.png", bright}}), "anim.spec",
         svgaSpec("bright"), "sub/anim.spec"},
        // The animation's own document names its image.
        {"SVGA image", "FixedStickersAnimationFilter", [](const std::string&) { return SvgaFileExt("anim.spec"); },
         [bright](const std::string& name) {
             return Files{{"anim.spec", svgaSpec(name)}, {"sub/bright.png", bright}};
         },
         "bright.png", bright, "sub/bright"},
        {"font", "Text2dFilter", named(FontExt), only({{"sub/font.ttf", font}}), "font.ttf", font, "sub/font.ttf"},
    };
    for (const Reader& r : readers) check(r);
}

// The 3D model on the face, given a model file of its package that is
// hostile in its content (indices out of range, numbers that are no
// numbers, sizes the file cannot hold, bytes that are no model), loads
// through the engine's own loader from a folder and from a zip: the model is
// refused with a log line naming the file, the frame comes out as without a
// model, and nothing crashes. A good model of the package draws.
TEST_F(HostilePackages, HostileModelFilesAreRefusedAndDrawNothing) {
    // A head 400 units before a 60-degree camera.
    const float mv[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -400, 1};
    const float kFocal = 1.7320508f, kNear = 1, kFar = 1000;
    const float projection[16] = {kFocal,
                                  0,
                                  0,
                                  0,
                                  0,
                                  kFocal,
                                  0,
                                  0,
                                  0,
                                  0,
                                  (kFar + kNear) / (kNear - kFar),
                                  -1,
                                  0,
                                  0,
                                  2 * kFar * kNear / (kNear - kFar),
                                  0};
    memcpy(face().headPose.modelViewMat, mv, sizeof mv);
    memcpy(face().headPose.projectionMat, projection, sizeof projection);
    frameData_ = frame_.get();
    const std::string red = fileBytes(png("red.png", UniformFrame(2, 2, 255, 0, 0, 255)));
    ASSERT_FALSE(red.empty());
    std::string cube = "mtllib skin.mtl\n";
    for (int i = 0; i < 8; ++i)
        cube += std::string("v ") + (i & 1 ? "30" : "-30") + (i & 2 ? " 30" : " -30") + (i & 4 ? " 30\n" : " -30\n");
    cube +=
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\no cube\nusemtl skin\n"
        "f 1/1 2/2 4/3 3/4\nf 5/1 7/2 8/3 6/4\nf 1/1 3/2 7/3 5/4\nf 2/1 6/2 8/3 4/4\nf 1/1 5/2 6/3 2/4\n"
        "f 3/1 4/2 8/3 7/4\n";
    const std::string bundleHead("\xABSFB\xBB\r\n\x1A\n", 9);
    const struct {
        const char* what;
        const char* file;
        std::string content;
        // A file the reader finds no face in is a model of nothing, not a
        // refused one: it draws nothing and says nothing.
        bool refused = true;
        // The line that tells of the refusal: by default one naming the
        // file; the text bundle's reader says only that its text did not
        // parse.
        const char* line = nullptr;
    } cases[] = {
        {"indices past the vertices", "model.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\no m\nf 1 2 99999\n"},
        // Each wraps to 1, 2 and 3 in a 32-bit index.
        {"indices past 32 bits", "model.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\no m\nf 4294967297 4294967298 4294967299\n"},
        {"indices before the first vertex", "model.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\no m\nf -5 -6 -7\n"},
        {"faces without corners", "model.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\no m\nf\nf / /\n"},
        {"texture indices past the list", "model.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\no m\nf 1/7 2/8 3/9\n"},
        // Positions past the float range load, and their triangle draws nothing.
        {"numbers that are no numbers", "model.obj", "v nan inf -inf\nv 1e999 0 0\nv 0 1 0\no m\nf 1 2 3\n", false},
        {"bytes that are no model", "model.obj", std::string("\x00\xff\x7f\x80 f v vt\n\x01", 13), false},
        {"a bundle cut short", "model.sfmodel", bundleHead + std::string("\x02\x05\xff\xff\xff\x7f", 6)},
        {"a bundle of references past its end", "model.sfmodel",
         bundleHead + std::string("\x02\x05\x01\x00\x00\x00\x01\x00\x00\x00m\x10\x00\x00\x00\xff\xff\xff\x7f", 19)},
        {"a text bundle that is no document", "model.sfmodeltext", "{\"meshes\": [{\"vertices\": [1e999, \"x\"]", true,
         "Parse json failed in Bundle3D::loadJson function"},
    };
    const auto ext = [](const std::string& mesh) {
        return R"({"meshPath": )" + quoted(mesh) + R"(, "texturePath": "red.png"})";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path parent = dir_ / ("model" + std::to_string(zips_));
        std::filesystem::create_directories(parent);
        const Reader r{"3D model",
                       "Face3dMeshFilter",
                       ext,
                       [&](const std::string&) {
                           return std::vector<effects_test::ZipEntry>{{"model/cube.obj", cube},
                                                                      {"model/skin.mtl", "newmtl skin\n"},
                                                                      {std::string("model/") + c.file, c.content},
                                                                      {"red.png", red}};
                       },
                       "",
                       "",
                       ""};
        for (bool zipped : {false, true}) {
            SCOPED_TRACE(zipped ? "zip package" : "folder package");
            const std::vector<uint8_t> missing = rendered(parent, r, "model/absent.obj", zipped);
            ASSERT_NE(rendered(parent, r, "model/cube.obj", zipped), missing) << "the good model draws";
            engine_test::LogCapture log;
            EXPECT_TRUE(rendered(parent, r, std::string("model/") + c.file, zipped) == missing)
                << "the hostile model draws something";
            if (c.refused) {
                EXPECT_GE(log.count(c.line ? c.line : c.file), 1u) << "no log line tells of the refused model";
            }
        }
    }
}

}  // namespace
