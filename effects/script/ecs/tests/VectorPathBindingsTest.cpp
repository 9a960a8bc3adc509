// Shape tracing and vector paths from scripts: ImageProc against OpenCV run
// directly on the same picture, buffers checked against the sizes a call
// gives, and triangulated paths whose soups scripts read back (and whose
// handles die when the path clears them).

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects/render/Context.h"
#include "effects/script/core/DocGen.h"
#include "effects/script/core/LuaBinding.h"
#include "effects/script/core/LuaWrapper.h"
#include "effects/script/core/TypedArrays.h"
#include "effects/script/core/tests/ScriptTestSupport.h"
#include "effects/script/ecs/SceneClassBindings.h"
#include "effects/script/scripted/EngineRecords.h"
#include "effects/script/math/MathBindings.h"

namespace SaffraFilter::LuaCpp {
namespace {

using testing::Case;
using testing::eval;
using testing::runError;

constexpr int kW = 64;
constexpr int kH = 48;

// A script picture: black RGBA with a white 20 x 10 rectangle at (10, 8) and
// a grey 6 x 6 square at (40, 30).
constexpr char kPicture[] = R"(
W, H = 64, 48
pixels = ByteArray.new(W * H * 4)
local function fill(x0, y0, w, h, v)
  for y = y0, y0 + h - 1 do
    for x = x0, x0 + w - 1 do
      local i = (y * W + x) * 4
      pixels:set(i, v) pixels:set(i + 1, v) pixels:set(i + 2, v) pixels:set(i + 3, 255)
    end
  end
end
for i = 3, W * H * 4 - 1, 4 do pixels:set(i, 255) end
fill(10, 8, 20, 10, 255)
fill(40, 30, 6, 6, 128)
function floats(a, n)
  local out = {}
  for i = 0, n - 1 do out[#out + 1] = string.format('%g', a:get(i)) end
  return table.concat(out, ' ')
end
)";

class VectorPathBindings : public ::testing::Test {
protected:
    void SetUp() override {
        InstallMathClasses();
        InstallSceneClasses();
        wrapper_ = std::make_unique<luaWrapper>();
        L = wrapper_->getRaw();
        ASSERT_NE(L, nullptr);
        ASSERT_EQ(runError(L, kPicture), "");
    }
    // A fresh state whose memory bound is `bytes`.
    void restartWithMemoryBound(size_t bytes) {
        const ScriptBudget defaults = GetScriptBudget();
        ScriptBudget budget = defaults;
        budget.memoryBytes = bytes;
        SetScriptBudget(budget);
        wrapper_ = std::make_unique<luaWrapper>();
        L = wrapper_->getRaw();
        SetScriptBudget(defaults);
    }
    // Runs `code` in an entry of its own until it fails or has run 40
    // times: the error, and how many runs succeeded.
    std::pair<std::string, int> runUntilRefused(const char* code) {
        std::string error;
        int made = 0;
        for (int i = 0; i < 40 && error.empty(); ++i) {
            ScriptEntry entry(L);
            error = runError(L, code);
            if (error.empty()) ++made;
        }
        return {error, made};
    }
    // `code` runs between `least` and `most` times before the memory bound
    // refuses it.
    void expectRefusedAfter(const char* code, int least, int most) {
        const auto [error, made] = runUntilRefused(code);
        EXPECT_GE(made, least) << code << ": " << error;
        EXPECT_LE(made, most) << code << ": " << error;
        EXPECT_NE(error.find("not enough memory"), std::string::npos) << code << ": " << error;
    }
    // The same picture as the script's, grey, for OpenCV.
    static cv::Mat picture() {
        cv::Mat grey(kH, kW, CV_8UC1, cv::Scalar(0));
        grey(cv::Rect(10, 8, 20, 10)).setTo(255);
        grey(cv::Rect(40, 30, 6, 6)).setTo(128);
        return grey;
    }
    // The call writes nothing into the output `o` (set to -1 first).
    void expectNothing(const std::string& call) {
        EXPECT_EQ(eval(L, "o = FloatArray.new(30) for i = 0, 29 do o:set(i, -1) end " + call + " return floats(o, 3)"),
                  "-1 -1 -1")
            << call;
    }
    static std::string join(const std::vector<float>& v) {
        std::string out;
        char buf[32];
        for (float f : v) {
            std::snprintf(buf, sizeof buf, "%g", double(f));
            out += (out.empty() ? "" : " ") + std::string(buf);
        }
        return out;
    }

    std::unique_ptr<luaWrapper> wrapper_;
    lua_State* L = nullptr;
};

// With a collector installed, the image functions, the path's constructor
// and methods and the soup's counts and methods are recorded.
TEST_F(VectorPathBindings, TheCollectorReceivesTheImageAndPathClasses) {
    DocGen gen;
    _docGen = &gen;
    { luaWrapper w; }
    _docGen = nullptr;
    auto entries = [&gen](const char* name) {
        std::string out;
        for (const auto& c : gen.classes()) {
            if (c.name != name) continue;
            for (const auto& m : c.methods)
                out += (out.empty() ? "" : " ") + m.name + (m.isStatic ? "!" : "") + "@" + m.since + m.description;
            for (const auto& p : c.properties) out += " ." + p.name + "@" + p.since + p.description + ":" + p.type;
        }
        return out;
    };
    EXPECT_EQ(entries("ImageProc"), "FindContours!@3.6 FindCorners!@3.6");
    EXPECT_EQ(entries("MorphFace"),
              "new@4.2constructor, 1 param init@3.6 setDuration@3.6 setSubdivisionNum@3.6 updateVertices@3.6 "
              "updateIndices@3.6");
    EXPECT_EQ(entries("SvgaPathData"),
              "new@4.5constructor, no param updateMaxSubdivideStep@3.6 updateOvalSubdivideStep@3.6 addCommand@3.6 "
              "generateTriangles@3.6 generateStrokeTriangles@3.6 getTriangleSoupCount@3.6 getTriangleSoup@3.6 "
              "clear@3.6");
    EXPECT_EQ(entries("TriangleSoup"),
              "getVertices@3.6 getIndices@3.6 .vertCount@4.5vertCount:int .indexCount@4.5indexCount:int "
              ".triangleCount@4.5triangleCount:int");
}

TEST_F(VectorPathBindings, FindContoursWritesWhatOpenCvFindsCutAtTheCapacity) {
    std::vector<std::vector<cv::Point>> contours;
    cv::Mat grey = picture();
    cv::findContours(grey, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    ASSERT_EQ(contours.size(), 2u);
    std::vector<float> want;
    for (const auto& c : contours) {
        want.push_back(float(c.size()));
        for (const cv::Point& p : c) {
            want.push_back(float(p.x));
            want.push_back(float(p.y));
        }
    }
    const std::string n = std::to_string(want.size());
    // Dot and colon calls alike; RGBA and BGRA give the same grey here.
    EXPECT_EQ(eval(L, "local o = FloatArray.new(" + n + " + 1) ImageProc.FindContours(pixels, 3, W, H, 0, 2, o, " + n +
                          " + 1) return floats(o, " + n + ")"),
              join(want));
    EXPECT_EQ(eval(L, "local o = FloatArray.new(" + n + " + 1) ImageProc:FindContours(pixels, 5, W, H, 0, 2, o, " + n +
                          " + 1) return floats(o, " + n + ")"),
              join(want));
    // A capacity that cuts the second record keeps whole points after its count.
    const int first = 1 + 2 * int(contours[0].size());
    std::vector<float> cut(want.begin(), want.begin() + first);
    cut.push_back(1);
    cut.push_back(want[size_t(first) + 1]);
    cut.push_back(want[size_t(first) + 2]);
    const std::string cap = std::to_string(first + 4);
    EXPECT_EQ(eval(L, "local o = FloatArray.new(40) o:set(" + std::to_string(first + 3) +
                          ", -7) ImageProc.FindContours(pixels, 3, W, H, 0, 2, o, " + cap + ") return floats(o, " +
                          std::to_string(first + 4) + ")"),
              join(cut) + " -7");
    // Formats without a grey conversion and tiny capacities find nothing.
    expectNothing("ImageProc.FindContours(pixels, 6, W, H, 0, 2, o, 30)");
    expectNothing("ImageProc.FindContours(pixels, 3, W, H, 0, 2, o, 2)");
}

TEST_F(VectorPathBindings, FindCornersWritesOpenCvsStrongestCornersNormalised) {
    std::vector<cv::Point2f> corners;
    cv::goodFeaturesToTrack(picture(), corners, 3, 0.1, 2, cv::noArray(), 3, false, 0.04);
    ASSERT_EQ(corners.size(), 3u);
    std::vector<float> want;
    for (const auto& c : corners) {
        want.push_back(c.x / kW);
        want.push_back(c.y / kH);
    }
    // A capacity of 7 asks for at most 3 corners and writes at most 6 floats.
    EXPECT_EQ(eval(L,
                   "local o = FloatArray.new(7) local n = ImageProc.FindCorners(pixels, 3, W, H, 0.1, 2, o, 7) "
                   "return n .. ': ' .. floats(o, n)"),
              "6: " + join(want));
    EXPECT_EQ(eval(L,
                   "local o = FloatArray.new(8) return ImageProc.FindCorners(ByteArray.new(W * H * 4), 3, W, H, "
                   "0.1, 2, o, 8)"),
              "0");
}

// Parameters the image library rejects end the script call with the
// library's error: a script that asked for nonsense learns it, rather than
// taking "nothing found" for an answer.
TEST_F(VectorPathBindings, ImageLibraryErrorsEndTheScriptCall) {
    const std::vector<Case> failing = {
        {"return pcall(ImageProc.FindCorners, pixels, 3, W, H, 0, 2, FloatArray.new(8), 8)", "false"},
        {"return pcall(ImageProc.FindCorners, pixels, 3, W, H, 0.1, -1, FloatArray.new(8), 8)", "false"},
        {"return pcall(ImageProc.FindContours, pixels, 3, W, H, 99, 2, FloatArray.new(8), 8)", "false"},
    };
    for (const Case& c : failing) EXPECT_EQ(eval(L, c.code), c.expected) << c.code;
    // The message is the library's own.
    EXPECT_NE(eval(L, "return select(2, pcall(ImageProc.FindCorners, pixels, 3, W, H, 0, 2, FloatArray.new(8), 8))")
                  .find("qualityLevel"),
              std::string::npos);
    // The state goes on: a sound call afterwards finds its corners.
    EXPECT_EQ(eval(L, "return ImageProc.FindCorners(pixels, 3, W, H, 0.1, 2, FloatArray.new(8), 8) > 0"), "true");
}

// A negative capacity reaches no buffer: the outlines write nothing, and the
// corners look for capacity / 2 of them, so -1 asks for no limit and writes
// none while -2 or less is the library's error for a negative count.
TEST_F(VectorPathBindings, ANegativeCapacityWritesNothingOrIsTheLibrarysError) {
    const std::vector<Case> cases = {
        {"return ImageProc.FindCorners(pixels, 3, W, H, 0.1, 2, FloatArray.new(8), -1)", "0"},
        {"local o = FloatArray.new(4) o:set(0, 5) ImageProc.FindContours(pixels, 3, W, H, 0, 2, o, -1) "
         "return o:get(0)",
         "5"},
        {"return pcall(ImageProc.FindCorners, pixels, 3, W, H, 0.1, 2, FloatArray.new(8), -2)", "false"},
        {"return select(2, pcall(ImageProc.FindCorners, pixels, 3, W, H, 0.1, 2, FloatArray.new(8), -2))"
         ":find('maxCorners') ~= nil",
         "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(L, c.code), c.expected) << c.code;
}

TEST_F(VectorPathBindings, PicturesAndOutputsMustHoldWhatTheCallsName) {
    const std::vector<Case> refused = {
        // One byte short of the picture.
        {"return ImageProc.FindCorners(ByteArray.new(W * H * 4 - 1), 3, W, H, 0.1, 2, FloatArray.new(8), 8)", "0"},
        // A capacity beyond the output array.
        {"return ImageProc.FindCorners(pixels, 3, W, H, 0.1, 2, FloatArray.new(8), 9)", "0"},
        {"return ImageProc.FindCorners(pixels, 3, -W, H, 0.1, 2, FloatArray.new(8), 8)", "0"},
        {"return ImageProc.FindCorners(pixels, 3, 65536, 65536, 0.1, 2, FloatArray.new(8), 8)", "0"},
        // What is no array of the element type holds nothing: no pixels
        // are the library's error for a picture of some size, an empty
        // picture finds nothing.
        {"return pcall(ImageProc.FindCorners, FloatArray.new(W * H), 3, W, H, 0.1, 2, FloatArray.new(8), 8)", "false"},
        {"return select(2, pcall(ImageProc.FindContours, {}, 3, W, H, 0, 2, FloatArray.new(8), 8))"
         ":find('data != NULL', 1, true) ~= nil",
         "true"},
        {"return ImageProc.FindCorners(nil, 3, 0, H, 0.1, 2, FloatArray.new(8), 8)", "0"},
        {"return ImageProc.FindCorners(pixels, 3, W, H, 0.1, 2, {}, 8)", "0"},
        {"local t = {} ImageProc.FindContours(pixels, 3, W, H, 0, 2, t, 8) return #t", "0"},
    };
    for (const Case& c : refused) EXPECT_EQ(eval(L, c.code), c.expected) << c.code;
    EXPECT_EQ(eval(L,
                   "local o = FloatArray.new(4) o:set(0, 5) ImageProc.FindContours(pixels, 3, W, H, 0, 2, o, 5) "
                   "return o:get(0)"),
              "5");
}

TEST_F(VectorPathBindings, APathTriangulatesIntoSoupsAScriptReadsBack) {
    ASSERT_EQ(runError(L, R"(
    path = SvgaPathData.new()
    local function cmd(letter, ...)
      local v = FloatArray.new(math.max(1, select('#', ...)))
      for i, x in ipairs({...}) do v:set(i - 1, x) end
      path:addCommand(string.byte(letter), v)
    end
    cmd('M', 0, 0) cmd('L', 10, 0) cmd('L', 10, 10) cmd('L', 0, 10)
    path:addCommand(string.byte('Z'))
    path:generateTriangles()
    soup = path:getTriangleSoup(0)
    function area(s)
      local v, ix = FloatArray.new(s.vertCount * 2), IntArray.new(s.indexCount)
      s:getVertices(v, s.vertCount * 2)
      s:getIndices(ix, s.indexCount)
      local total = 0
      for t = 0, s.indexCount - 3, 3 do
        local a, b, c = ix:get(t), ix:get(t + 1), ix:get(t + 2)
        assert(a < s.vertCount and b < s.vertCount and c < s.vertCount)
        local ax, ay, bx, by, cx, cy = v:get(2*a), v:get(2*a+1), v:get(2*b), v:get(2*b+1), v:get(2*c), v:get(2*c+1)
        total = total + math.abs((bx - ax) * (cy - ay) - (cx - ax) * (by - ay)) / 2
      end
      return total
    end
  )"),
              "");
    const std::vector<Case> rows = {
        {"return path:getTriangleSoupCount()", "1"},
        {"return math.abs(area(soup) - 100) < 1e-3", "true"},
        {"return soup.triangleCount * 3 == soup.indexCount", "true"},
        {"return tostring(path:getTriangleSoup(1))", "nil"},
        // A count takes the low 16 bits of what is assigned (0 for no
        // number); copies still take no more than the soup's arrays hold.
        {"n, m = soup.vertCount, soup.indexCount soup.vertCount = 70000 local a = soup.vertCount "
         "soup.vertCount = -1 local b = soup.vertCount soup.vertCount = 2.9 local c = soup.vertCount "
         "soup.vertCount = nil return a .. ' ' .. b .. ' ' .. c .. ' ' .. soup.vertCount",
         "4464 65535 2 0"},
        {"soup.vertCount, soup.indexCount = 65535, 65535 local v = FloatArray.new(2 * 65535) v:set(2 * n, -1) "
         "soup:getVertices(v, 2 * 65535) local x = IntArray.new(65535) x:set(m, -1) soup:getIndices(x, 65535) "
         "soup.vertCount, soup.indexCount = n, m return v:get(2 * n) .. ' ' .. x:get(m)",
         "-1 -1"},
        // A capacity beyond the array is refused; a smaller one copies that many.
        {"local v = FloatArray.new(2) v:set(0, -1) soup:getVertices(v, 3) return v:get(0)", "-1"},
        {"local v = FloatArray.new(3) soup:getVertices(v, 1) return v:get(1)", "0"},
        // Whole vertices only: an odd capacity leaves its last float, a
        // capacity of one float copies nothing.
        {"local v = FloatArray.new(5) v:set(4, -7) soup:getVertices(v, 5) return v:get(4)", "-7"},
        {"local v = FloatArray.new(1) v:set(0, -1) soup:getVertices(v, 1) return v:get(0)", "-1"},
        // A command needs its numbers; an unknown letter is ignored.
        {"return select(2, pcall(path.addCommand, path, string.byte('C')))",
         "SvgaPathData:addCommand: command 'C' needs 6 numbers"},
        {"path:addCommand(string.byte('C'), FloatArray.new(5)) path:addCommand(string.byte('X'), FloatArray.new(5)) "
         "return path:getTriangleSoupCount()",
         "1"},
        // A second generation adds soups and keeps the first ones, and their
        // handles; clearing deletes them, and their handles are dead.
        {"path:generateTriangles() return path:getTriangleSoupCount() .. ' ' .. "
         "tostring(soup.vertCount == path:getTriangleSoup(0).vertCount)",
         "2 true"},
        {"local s = path:getTriangleSoup(0) path:clear() "
         "return path:getTriangleSoupCount() .. ' ' .. tostring(select(2, pcall(function() return s.indexCount end)))",
         "0 test:1: bad argument #1 (object has been destroyed)"},
        {"path:generateTriangles() return path:getTriangleSoupCount()", "0"},
    };
    for (const Case& c : rows) EXPECT_EQ(eval(L, c.code), c.expected) << c.code;
}

// A path keeps at most 16384 points (commands past them are refused), and
// what its generation will keep (the flattened outline, each curve in as
// many vertices as the subdivision asks, and the soups) is charged to the
// script's memory bound first: paths generated without end stop there.
TEST_F(VectorPathBindings, APathsPointsAndGenerationsAreBounded) {
    restartWithMemoryBound(size_t(64) << 20);
    ASSERT_EQ(runError(L, R"(
    numbers = FloatArray.new(6)
    function cmd(path, letter, ...)
      for i, x in ipairs({...}) do numbers:set(i - 1, x) end
      path:addCommand(string.byte(letter), numbers)
    end
  )"),
              "");
    // 5500 triangles of four points each (a close repeats the start): those
    // past the 16384th point are not there.
    EXPECT_EQ(eval(L, R"(
    local p = SvgaPathData.new()
    for i = 0, 5499 do
      cmd(p, 'M', i, 0) cmd(p, 'L', i + 1, 0) cmd(p, 'L', i, 1) p:addCommand(string.byte('Z'))
    end
    p:generateTriangles()
    return p:getTriangleSoupCount())"),
              "4096");
    // 100 curves of 1024 vertices: about 3.5 MiB a path, one path an entry
    // (as the engine calls a script a frame).
    ASSERT_EQ(runError(L, R"(
    paths = {}
    function curvedPath()
      local p = SvgaPathData.new()
      p:updateMaxSubdivideStep(1024)
      cmd(p, 'M', 0, 0)
      cmd(p, 'C', 1, 1, 2, 2, 3, 0)
      for i = 1, 99 do p:addCommand(67, numbers) end
      p:addCommand(90)
      p:generateTriangles()
      paths[#paths + 1] = p
    end
  )"),
              "");
    expectRefusedAfter("curvedPath()", 12, 18);
    // One path generated again and again keeps the soups of every
    // generation: each generation is charged, so they stop at the bound too.
    restartWithMemoryBound(size_t(64) << 20);
    ASSERT_EQ(runError(L, R"(
    numbers = FloatArray.new(6)
    one = SvgaPathData.new()
    one:updateMaxSubdivideStep(1024)
    numbers:set(2, 1) numbers:set(3, 1) numbers:set(4, 3)
    one:addCommand(77, numbers)
    for i = 1, 100 do one:addCommand(67, numbers) end
    one:addCommand(90)
  )"),
              "");
    expectRefusedAfter("one:generateTriangles()", 12, 30);
    // A clear gives the soups' share back: the path rebuilt and generated
    // once an entry stays within the bound.
    ASSERT_EQ(runError(L, R"(
    function rebuild()
      one:clear()
      one:addCommand(77, numbers)
      for i = 1, 100 do one:addCommand(67, numbers) end
      one:addCommand(90)
      one:generateTriangles()
    end
  )"),
              "");
    const auto [rebuilt, times] = runUntilRefused("rebuild()");
    EXPECT_EQ(times, 40) << rebuilt;
}

// A morph's grid of 65536 vertices holds 3.3 MiB: morphs made with such
// grids stop at the script's memory bound.
TEST_F(VectorPathBindings, AFaceMorphsGridIsBoundedWithTheScriptsMemory) {
    restartWithMemoryBound(size_t(64) << 20);
    SaffraFilter::Context ctx;
    SaffraFilter::LuaCpp::RegisterEngineRecords(L);
    objPush(L, &ctx);
    lua_setglobal(L, "ctx");
    ASSERT_EQ(runError(L, "morphs = {}"), "");
    const auto [error, made] = runUntilRefused(
        "local m = MorphFace.new(ctx) m:setSubdivisionNum(255, 255) "
        "morphs[#morphs + 1] = m");
    EXPECT_GE(made, 14) << error;
    EXPECT_LE(made, 19) << error;
    EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
}

TEST_F(VectorPathBindings, AFaceMorphFillsGridArraysThatHoldTheGrid) {
    SaffraFilter::Context ctx;
    SaffraFilter::LuaCpp::RegisterEngineRecords(L);  // the context's class, whichever test runs first
    objPush(L, &ctx);
    lua_setglobal(L, "ctx");
    ASSERT_EQ(runError(L, R"(
    m = MorphFace.new(ctx)
    pts = FloatArray.new(6) pts:copyFromTable({10, 10, 50, 10, 30, 40})
    ok = m:init(pts, pts, 3, 64, 48)
    m:setSubdivisionNum(2, 3)
    m:setDuration(1)
  )"),
              "");
    const std::vector<Case> rows = {
        {"return tostring(ok)", "true"},
        // The low 32 bits of a number: the same 2 x 3 grid.
        {"m:setSubdivisionNum(2^32 + 2, 3) return 'set'", "set"},
        // Grids are reckoned in 64 bits: one that would wrap, one past what
        // 16-bit indices reach and an empty one are refused by the morph,
        // without a script error; the 2 x 3 grid stays (the rows below).
        {"m:setSubdivisionNum(2147483647, 1) m:setSubdivisionNum(1, 2147483647) m:setSubdivisionNum(256, 256) "
         "m:setSubdivisionNum(0, 3) return 'kept'",
         "kept"},
        // Four points from a six-float array: refused.
        {"return tostring(m:init(pts, pts, 4, 64, 48))", "false"},
        {"return tostring(m:init(pts, pts, -1, 64, 48))", "false"},
        // The fit grows with the cube of the points: 20000 of them would take
        // it hours at the first update. A morph fits at most 512.
        {"local n = MorphFace.new(ctx) n:setSubdivisionNum(1, 1) local big = FloatArray.new(40000) "
         "local ok = n:init(big, big, 20000, 64, 48) n:updateVertices(FloatArray.new(16), FloatArray.new(16), 0) "
         "return tostring(ok)",
         "false"},
        // The fit's work grows with the cube of the points: more than 512
        // are refused, however large the arrays.
        {"local big = FloatArray.new(2 * 513) return tostring(m:init(big, big, 513, 64, 48))", "false"},
        // A 2 x 3 grid: 12 vertices of 4 floats, 36 indices.
        {"local a, b = FloatArray.new(48), FloatArray.new(48) b:set(47, -1) m:updateVertices(a, b, 0.5) "
         "return tostring(b:get(47) ~= -1)",
         "true"},
        {"local a, b = FloatArray.new(47), FloatArray.new(48) b:set(0, -1) m:updateVertices(a, b, 0.5) return b:get(0)",
         "-1"},
        // A table's "data" userdata is no array: a handle's block is its
        // record (24 bytes), not 48 floats, and is left as it is.
        {"local a, b = FloatArray.new(48), FloatArray.new(48) b:set(0, -1) m:updateVertices({data = a}, {data = b}, 0.5) "
         "return b:get(0) .. ' ' .. b:size()",
         "-1 48"},
        {"local ix = Uint16Array.new(36) m:updateIndices(ix) local top = 0 "
         "for i = 0, 35 do top = math.max(top, ix:get(i)) end return top",
         "11"},
        {"local ix = Uint16Array.new(35) ix:set(0, 7) m:updateIndices(ix) return ix:get(0)", "7"},
        // What is no context makes a morph all the same (it draws nothing).
        {"local n = MorphFace.new(nil) n:setSubdivisionNum(1, 1) local ix = Uint16Array.new(6) n:updateIndices(ix) "
         "local top = 0 for i = 0, 5 do top = math.max(top, ix:get(i)) end "
         "return top .. ' ' .. tostring(MorphFace.new(pts) ~= nil)",
         "3 true"},
        {"return SF_TextAligment_Left .. SF_TextAlignment_Right .. SF_TextAlignment_Center", "012"},
        {"return tostring(SF_TextAligment_Right) .. tostring(SF_TextAligment_Center)", "nilnil"},
    };
    for (const Case& c : rows) EXPECT_EQ(eval(L, c.code), c.expected) << c.code;
}

}  // namespace
}  // namespace SaffraFilter::LuaCpp
