// The software HEVC encoder on the speed extensions: a preset's extension
// values reach the encoder, and its stream differs from the same preset
// with every extension option off while both decode to the source.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <x265.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/encode/QDX265EncodeFilter.h"
#include "media/video/encode/SpeedExtParams.h"
#include "media/video/encode/tests/EncodeTestUtil.h"
#include "media/video/encode/tests/HevcClipEncode.h"
#include "media/video/encode/tests/HevcReconCheck.h"

using namespace enctest;
using platform::testsupport::syntheticPicture;

#ifdef ORVANE_X265_EXTENDED
namespace x265 {
int zqLowresCuSize();
}  // namespace x265
#endif

namespace {

constexpr int kW = 320, kH = 192, kFrames = 20;

nlohmann::json params(const std::string& options) {
    nlohmann::json j = ZQVideoDefaultConfigs();
    j[kVLVideo_EncoderId] = 2;
    j[kVLVideo_EncodeBitrate] = 600;
    j[kVLVideo_EncodeFrameRate] = 25;
    j[kVLVideo_EncodeWidth] = kW;
    j[kVLVideo_EncodeHeight] = kH;
    j[kVLVideo_EncodeParams] = options;
    return j;
}

struct Encoded {
    std::vector<std::uint8_t> stream;  // every coded sample, in order
    std::vector<Decoded> decoded;
    std::size_t samples = 0;
    SpeedExtParams ext;
    int sixTap = -1, openSimd = -1;  // as the encoder holds them (extended build)
};

Encoded encode(const std::string& options) {
    Encoded run;
    auto encoder = std::make_shared<QDX265EncodeFilter>();
    auto sink = std::make_shared<EncodedSink>();
    encoder->setDownstream(sink);
    encoder->enableEncode(true);
    std::vector<I420Picture> sources;
    for (int i = 0; i < kFrames; ++i) {
        sources.push_back(syntheticPicture(kW, kH, i));
        encoder->processMediaSample(rawSample(nv12Buffer(sources.back()), std::uint64_t(i) * 40, params(options)),
                                    nullptr);
    }
    run.ext = encoder->speedExtParams();
#ifdef ORVANE_X265_EXTENDED
    if (const x265_param* p = encoder->parameters()) {
        run.sixTap = p->bSixTapFilter;
        run.openSimd = p->bOpenZQSIMD;
    }
#endif
    encoder->destroyEncoder();
    const auto out = sink->take();
    run.samples = out.size();
    for (const auto& s : out) {
        const auto bytes = codedBytes(*s);
        run.stream.insert(run.stream.end(), bytes.begin(), bytes.end());
    }
    run.decoded = decodeAll(out, sources);
    return run;
}

// A filter whose encoder is open after its first picture.
struct OpenFilter {
    std::shared_ptr<QDX265EncodeFilter> encoder = std::make_shared<QDX265EncodeFilter>();
    std::shared_ptr<EncodedSink> sink = std::make_shared<EncodedSink>();
    std::vector<I420Picture> sources;
    std::string options;

    explicit OpenFilter(std::string o) : options(std::move(o)) {
        encoder->setDownstream(sink);
        encoder->enableEncode(true);
        feed(1);
    }
    void feed(int pictures) {
        for (int i = 0; i < pictures; ++i) {
            const int n = int(sources.size());
            sources.push_back(syntheticPicture(kW, kH, n));
            encoder->processMediaSample(rawSample(nv12Buffer(sources.back()), std::uint64_t(n) * 40, params(options)),
                                        nullptr);
        }
    }
};

double meanPsnr(const std::vector<Decoded>& d) {
    if (d.empty()) return 0;
    return std::accumulate(d.begin(), d.end(), 0.0, [](double a, const Decoded& x) { return a + x.psnr; }) /
           double(d.size());
}

const std::string kPreset = "preset=zqsuperfast:frame-threads=1:bframes=0:keyint=10:min-keyint=10:";

// The same preset with every extension option written off.
std::string allOff() {
    std::string s = kPreset;
    for (const auto& name : SpeedExtParams::optionNames())
        if (name.rfind("zq", 0) == 0 && name.rfind("zqROI", 0) != 0) s += name + "=0:";
    return s;
}

}  // namespace

TEST(SpeedExtPresets, ExtensionValuesOfThePresetColumn) {
    struct Case {
        const char* preset;
        const char* option;  // or the field without an option
        std::int32_t value;
    };
    const Case cases[] = {
        {"zqsuperfast", "zqSixTapFilter", 2},
        {"zqsuperfast", "zqFastMDSkipMerge", 3},
        {"zqsuperfast", "zqFastME", 27},
        {"zqultrafast", "zqFastME", 11},
        {"zqveryfast-crf", "zqFastSliceType2", 109},
        {"zqfaster_ld", "zqFastSliceType2", 127},
        {"zqfaster_ld", "bSkipSaoBandOffset", 1},
        {"zqfaster", "bSkipSaoBandOffset", 1},
        {"zqfast", "zqlowresDecideP", 1},
        {"zqfast-crf", "zqSixTapFilter", 0},
        {"zqfast-uhd", "zqskipSad", 1},
        {"zqveryfast_old", "zquseBoundMvc", 1},
    };
    for (const Case& c : cases) {
        SpeedExtParams ext;
        ASSERT_TRUE(zqApplyExtPresetValues(c.preset, ext)) << c.preset;
        const std::int32_t got =
            std::string(c.option) == "bSkipSaoBandOffset" ? ext.bSkipSaoBandOffset : *ext.field(c.option);
        EXPECT_EQ(got, c.value) << c.preset << " " << c.option;
        EXPECT_EQ(ext.qpMax, 51) << "the preset leaves the QP limits";
    }
    // Fields without a row stay 0; standard and unknown names change nothing.
    SpeedExtParams ext;
    ASSERT_TRUE(zqApplyExtPresetValues("zqsuperfast", ext));
    EXPECT_EQ(*ext.field("zqFastZpb"), 0);
    EXPECT_EQ(*ext.field("zqadaptiveipbratio"), 0);
    for (const char* name : {"faster", "veryfast", "ZQFAST", "zqfast ", ""}) {
        SpeedExtParams untouched;
        untouched.bFastME = 5;
        EXPECT_FALSE(zqApplyExtPresetValues(name, untouched)) << name;
        EXPECT_EQ(untouched.bFastME, 5) << name;
    }
    EXPECT_FALSE(zqApplyExtPresetValues(nullptr, ext));
}

// The filter's encoder is the extended x265 and carries the preset's
// extension values (after the string's options and the open rules).
TEST(ExtendedEncodeFilter, PresetExtensionValuesReachTheEncoder) {
#ifndef ORVANE_X265_EXTENDED
    GTEST_SKIP() << "built on stock x265";
#else
    const Encoded on = encode(kPreset + "zqFastME=11:zqlowresInfoDecide=0:");
    EXPECT_EQ(on.ext.bSixTapFilter, 2);
    EXPECT_EQ(on.ext.bFastME, 11) << "an option of the string wins over the preset";
    EXPECT_EQ(on.ext.bLowresInfoDecide, 1) << "the open rules turn it back on for the fast mode decision";
    EXPECT_EQ(on.sixTap, 2);
    EXPECT_EQ(on.openSimd, 1);
    const Encoded off = encode(allOff());
    EXPECT_EQ(off.ext.bSixTapFilter, 0);
    EXPECT_EQ(off.sixTap, 0);
    EXPECT_EQ(off.openSimd, 0);
#endif
}

// The extension's decisions change the stream, and both streams decode
// back to the source.
TEST(ExtendedEncodeFilter, StreamDiffersFromTheOptionsOffAndBothDecode) {
    const Encoded on = encode(kPreset);
    const Encoded off = encode(allOff());
    for (const Encoded* r : {&on, &off}) {
        SCOPED_TRACE(r == &on ? "options on" : "options off");
        ASSERT_GE(r->samples, std::size_t(kFrames - 2));
        ASSERT_EQ(r->decoded.size(), r->samples);
        for (const auto& d : r->decoded) EXPECT_GT(d.psnr, 30.0) << "pts " << d.pts;
    }
#ifdef ORVANE_X265_EXTENDED
    EXPECT_TRUE(on.stream != off.stream) << "the speed extensions left the stream as without them";
    // The options' reading moves from run to run: the wavefront's rows run on
    // worker threads, and the merge stage reads the picture's skip
    // distortion model as far as the other rows have added to it. Over 30
    // runs the options cost 2.86 to 2.92 dB against "off", once in 27 earlier
    // runs 3.1 dB: the bound leaves that spread room.
    EXPECT_GT(meanPsnr(on.decoded), meanPsnr(off.decoded) - 3.3);
#else
    EXPECT_TRUE(on.stream == off.stream) << "stock x265 has no extension to carry out";
    EXPECT_DOUBLE_EQ(meanPsnr(on.decoded), meanPsnr(off.decoded));
#endif
}

// In ROI mode each picture carries the map of the string's regions, so their
// offsets move the coding; a region outside the picture fails every picture.
TEST(ExtendedEncodeFilter, RegionOfInterestMapReachesTheEncoder) {
#ifndef ORVANE_X265_EXTENDED
    GTEST_SKIP() << "built on stock x265";
#endif
    const std::string roi = kPreset + "zqROI-Mode=1:zqROI-Regions=1:";
    const Encoded flat = encode(roi + "zqROI-Loc=0,0,160,96:zqROI-DQP=0,0:");
    const Encoded moved = encode(roi + "zqROI-Loc=0,0,160,96:zqROI-DQP=6,-6:");
    for (const Encoded* r : {&flat, &moved}) {
        ASSERT_GE(r->samples, std::size_t(kFrames - 2));
        ASSERT_EQ(r->decoded.size(), r->samples);
        for (const auto& d : r->decoded) EXPECT_GT(d.psnr, 25.0) << "pts " << d.pts;
    }
    EXPECT_TRUE(flat.stream != moved.stream) << "the regions' offsets left the stream as without them";

    std::vector<std::string> lines;
    x265_set_log_callback([&](int, const std::string& line) {
        // The options line, which names the ROI options too, is at info level.
        if (line.find("[error]") != std::string::npos && line.find("ROI") != std::string::npos) lines.push_back(line);
    });
    const Encoded outside = encode(roi + "zqROI-Loc=0,0,400,96:zqROI-DQP=6,-6:");
    x265_set_log_callback(nullptr);
    EXPECT_EQ(outside.samples, 0u);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "x265 [error]: ROI ERROE: left or right outside boundary");
}

// A picture whose region lies outside it fails as a picture the encoder
// cannot set up: the encode call fails, and a failed call is dropped without
// an error report (a report stands for a picture the encoder holds back).
TEST(ExtendedEncodeFilter, ARegionOutsideThePictureFailsWithoutAReport) {
#ifndef ORVANE_X265_EXTENDED
    GTEST_SKIP() << "built on stock x265";
#endif
    ErrorReports errors;
    std::vector<std::string>& reports = errors.contents;
    const std::string roi = kPreset + "zqROI-Mode=1:zqROI-Regions=1:zqROI-DQP=6,-6:";
    const Encoded inside = encode(roi + "zqROI-Loc=0,0,160,96:");
    ASSERT_GT(inside.samples, 0u);
    reports.clear();
    const Encoded outside = encode(roi + "zqROI-Loc=0,0,160,200:");
    EXPECT_EQ(outside.samples, 0u);
    EXPECT_TRUE(reports.empty()) << reports.size() << " reports, the first: " << reports.front();
}

// The encoder library's own log lines reach the log callback as the
// extensions' lines do, then standard error; without a callback they go to
// standard error alone.
TEST(ExtendedEncodeFilter, LibraryLogLinesReachTheLogCallback) {
#ifndef ORVANE_X265_EXTENDED
    GTEST_SKIP() << "built on stock x265";
#else
    std::vector<std::pair<int, std::string>> lines;
    auto open = [] {
        x265_param* p = x265_param_alloc();
        x265_param_default_preset(p, "faster", "zerolatency");
        // Large lowres blocks on CTUs of 16x16: the library warns and
        // leaves them out.
        for (const auto& [key, value] : {std::pair{"input-res", "320x192"},
                                         {"fps", "30"},
                                         {"log-level", "warning"},
                                         {"ctu", "16"},
                                         {"aq-mode", "0"},
                                         {"zqUseLargeLowresCu", "1"}})
            EXPECT_EQ(x265_param_parse(p, key, value), 0) << key;
        x265_encoder* e = x265_encoder_open(p);
        EXPECT_NE(e, nullptr);
        if (e) x265_encoder_close(e);
        x265_param_free(p);
    };
    x265_set_log_callback([&](int level, const std::string& line) { lines.emplace_back(level, line); });
    open();
    x265_set_log_callback(nullptr);
    const std::string warning = "x265 [warning]: large lowres cu needs CTUs of 32x32 or more\n";
    ASSERT_EQ(std::count(lines.begin(), lines.end(), std::make_pair(int(X265_LOG_WARNING), warning)), 1)
        << lines.size() << " lines";
    lines.clear();
    open();
    EXPECT_TRUE(lines.empty()) << "a removed callback was called";
#endif
}

// libavcodec's HEVC encoder (the hardware-shaped encoder's stand-in) looks
// x265 up by its entry point's name at load time: in a program carrying the
// extended x265 it must find that copy, so only one x265 runs in the program.
// Debian's shared libx265, loaded for libavcodec, binds its own calls to
// itself and keeps its own entry point.
TEST(ExtendedEncodeFilter, OneX265RunsInTheProgram) {
#ifndef ORVANE_X265_EXTENDED
    GTEST_SKIP() << "built on stock x265";
#else
    const std::string entry = "x265_api_get_" + std::to_string(X265_BUILD);
    void* found = dlsym(RTLD_DEFAULT, entry.c_str());
    EXPECT_EQ(found, reinterpret_cast<void*>(&x265_api_get))
        << "the program's first definition is not the extended x265";
    const x265_api* api = x265_api_get(8);
    ASSERT_NE(api, nullptr);
    x265_param* p = api->param_alloc();
    ASSERT_NE(p, nullptr);
    api->param_default(p);
    EXPECT_EQ(api->param_parse(p, "zqSixTapFilter", "2"), 0) << "the program's x265 has no speed extensions";
    EXPECT_EQ(p->bSixTapFilter, 2);
    api->param_free(p);
    const std::string stockName = "libx265.so." + std::to_string(X265_BUILD);
    if (void* stock = dlopen(stockName.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        void* own = dlsym(stock, entry.c_str());
        EXPECT_NE(own, nullptr);
        EXPECT_NE(own, found);
        dlclose(stock);
    }
#endif
}

// The lowres block size the encoder runs with is the one the open rules
// chose before the deep minimum depth turned the large-block field on; the
// decisions by the lowres block costs stay only with the large blocks.
TEST(ExtendedEncodeFilter, LowresBlockSizeAndDecisionsAfterTheOpenRules) {
    struct Case {
        const char* options;  // after the preset
        int size;
        std::int32_t large, decisions;  // the field, and the lowres decisions (P, recursion, inter-or-intra)
    };
    const Case cases[] = {
        {"aq-mode=0:", 16, 1, 1},
        {"", 8, 0, 0},  // x265's default adaptive quantisation
        {"aq-mode=0:cutree=1:", 8, 0, 0},
        {"aq-mode=0:zqUseLargeLowresCu=0:", 8, 0, 0},
        {"aq-mode=0:zqUseLargeLowresCu=0:zqFastCuMinDepth=4:", 8, 1, 1},
        {"zqFastCuMinDepth=4:", 8, 1, 1},
        {"aq-mode=0:ctu=16:", 8, 0, 0},
        {"aq-mode=0:ctu=32:", 16, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        OpenFilter f(kPreset + c.options);
        ASSERT_EQ(f.encoder->encoderOpenCount(), 1);
        const SpeedExtParams& ext = f.encoder->speedExtParams();
        EXPECT_EQ(f.encoder->lowresBlockSize(), c.size);
        EXPECT_EQ(ext.bUseLargeLowresCu, c.large);
        EXPECT_EQ(ext.bLowresInfoDecide, 1);
        EXPECT_EQ(ext.bLowresDecideP, c.decisions) << "the width rule sets it at 320";
        EXPECT_EQ(ext.bLowresDecideRecursion, c.decisions);
        EXPECT_EQ(ext.bLowerInterOrIntra, c.decisions);
        EXPECT_EQ(ext.bLowresDetectSkip, 0);
#ifdef ORVANE_X265_EXTENDED
        EXPECT_EQ(x265::zqLowresCuSize(), c.size);
        const x265_param* p = f.encoder->parameters();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->bUseLargeLowresCu, c.size == 16 ? 1 : 0) << "the encoder is handed the chosen size";
        EXPECT_EQ(p->bLowerInterOrIntra, c.decisions);
        EXPECT_EQ(p->bLowresDecideRecursion, c.decisions);
#endif
        f.encoder->destroyEncoder();
    }
}

// The lowres block size is the process's: an encoder opened while another
// runs takes the size that one holds, and the running one keeps its size
// (its lookahead buffers were laid out for it). One that cannot run on the
// held size (adaptive quantisation works on 8x8 lowres blocks) does not open
// until the holders have closed.
TEST(ExtendedEncodeFilter, EncoderOpenedBesideAnotherTakesItsLowresBlockSize) {
#ifndef ORVANE_X265_EXTENDED
    GTEST_SKIP() << "built on stock x265";
#else
    OpenFilter large(kPreset + "aq-mode=0:");
    ASSERT_EQ(large.encoder->lowresBlockSize(), 16);
    OpenFilter small(kPreset + "aq-mode=0:zqUseLargeLowresCu=0:");
    ASSERT_EQ(small.encoder->encoderOpenCount(), 1);
    EXPECT_EQ(x265::zqLowresCuSize(), 16) << "the running encoder's size was changed under it";
    EXPECT_EQ(small.encoder->lowresBlockSize(), 16);
    OpenFilter adaptive(kPreset);
    EXPECT_EQ(adaptive.encoder->encoderOpenCount(), 0);
    EXPECT_EQ(x265::zqLowresCuSize(), 16);
    large.feed(kFrames - 1);
    small.feed(kFrames - 1);
    for (OpenFilter* f : {&large, &small}) {
        SCOPED_TRACE(f == &large ? "first" : "second");
        f->encoder->destroyEncoder();
        const auto out = f->sink->take();
        ASSERT_GE(out.size(), std::size_t(kFrames - 2));
        const auto decoded = decodeAll(out, f->sources);
        ASSERT_EQ(decoded.size(), out.size());
        for (const auto& d : decoded) EXPECT_GT(d.psnr, 30.0) << "pts " << d.pts;
    }
    // With both closed the waiting encoder opens on its own size.
    adaptive.feed(1);
    EXPECT_EQ(adaptive.encoder->encoderOpenCount(), 1);
    EXPECT_EQ(adaptive.encoder->lowresBlockSize(), 8);
    EXPECT_EQ(x265::zqLowresCuSize(), 8);
    adaptive.encoder->destroyEncoder();
#endif
}

namespace {

// The options the extended encoder refuses, with why; every other option of
// the table is carried out.
struct Refusal {
    const char* option;
    const char* reason;
};
constexpr Refusal kRefused[] = {
    {"zqUseMoreCand",
     "extra merge candidates: the merge list is fixed by the standard for the slice's "
     "candidate count (x265's max-merge), so the encoder cannot measure candidates the decoder "
     "does not derive"},
    {"zquseBoundMvc",
     "bounded motion vectors: nothing says what it bounds, and its readers in x265 are the "
     "intra-refresh code, which the product never turns on"},
    {"zqROI-Regions", "the region count is read by the filter's ROI map, not the encoder"},
};

// Options "zqsuperfast" sets with bits the encoder gives no meaning: taken
// as they are, without a log line (the open rules alone warn).
constexpr const char* kIdleBitOptions[] = {"zqFastME", "zqFastSliceType2"};

constexpr const char* kExtPresets[] = {
    "zqultrafast", "zqsuperfast",        "zqsuperfast2", "zqveryfast-crf", "zqsuperfast-crf", "zqveryfast_old",
    "zqveryfast",  "zqveryfast-org-ref", "zqfaster_ld",  "zqfaster_old",   "zqfaster2",       "zqfaster",
    "zqfast",      "zqfast-uhd",         "zqfast-crf",
};

// The determinism rows' two forms of one option string: left without the
// options that read the picture's shared skip model, its stream is the same
// every run; with them, every run's stream decodes to exactly the encoder's
// reconstruction (what the model changes is which CUs are skipped, never the
// agreement of encoder and decoder).
struct RunForm {
    const char* what;
    bool sameStream;  // else: each run decodes to its reconstruction
    std::string options;
};

std::vector<RunForm> runForms(const std::string& options) {
    return {{"without the shared skip model", true, withoutSharedSkipModel(options)},
            {"with the shared skip model", false, options}};
}

// `runs` encodes of the clip in the form's way.
void checkRuns(const RunForm& form, int width, int height, int frames, int runs) {
    SCOPED_TRACE(form.what);
    if (form.sameStream) {
        const auto first = encodeHevcClip(width, height, frames, form.options);
        ASSERT_FALSE(first.empty());
        for (int run = 1; run < runs; ++run) {
            const auto again = encodeHevcClip(width, height, frames, form.options);
            EXPECT_TRUE(again == first) << "run " << run << ": " << again.size() << " bytes, first " << first.size();
        }
        return;
    }
    for (int run = 0; run < runs; ++run) {
        const ReconCheck c = hevcClipDecodesToItsReconstruction(width, height, frames, form.options);
        EXPECT_TRUE(c.matches()) << "run " << run << ": " << c.samples << " pictures, " << c.decoded << " decoded, "
                                 << c.planesMatching << " planes as the encoder's, " << c.planesDiffering << " not";
    }
}

}  // namespace

// Every option of every extension preset is either carried out by the
// encoder or refused, and the refused ones are exactly the listed ones.
TEST(ExtendedEncodeFilter, EveryPresetOptionIsTakenOrRefusedAsListed) {
#ifndef ORVANE_X265_EXTENDED
    GTEST_SKIP() << "built on stock x265";
#else
    std::vector<std::string> expected;
    for (const std::string& name : SpeedExtParams::optionNames())
        for (const Refusal& r : kRefused)
            if (name == r.option) expected.push_back(name);
    ASSERT_EQ(expected.size(), std::size(kRefused)) << "a listed refusal is no option";
    const int options = int(SpeedExtParams::optionNames().size());
    for (const char* preset : kExtPresets) {
        SCOPED_TRACE(preset);
        x265_param* p = x265_param_alloc();
        ASSERT_EQ(x265_param_default_preset(p, "superfast", "zerolatency"), 0);
        SpeedExtParams ext;
        ASSERT_TRUE(zqApplyExtPresetValues(preset, ext));
        p->rc.aqMode = 0;
        const int lowres = zqApplyOpenRules(p, ext);
        std::vector<std::string> refused;
        const int taken = zqForwardToEncoder(p, ext, lowres, &refused);
        EXPECT_EQ(refused, expected);
        EXPECT_EQ(taken + int(refused.size()), options);
        EXPECT_EQ(p->bUseLargeLowresCu, lowres == 16 ? 1 : 0) << "an accepted option reached the encoder";
        EXPECT_EQ(p->bSixTapFilter, ext.bSixTapFilter);
        x265_param_free(p);
    }
#endif
}

// A refused option is named in the encoder log, once in the process however
// often encoders are opened; a taken one is not, whole or with bits the
// encoder gives no meaning. Run in a fresh process (the log keeps what it
// already named).
TEST(ExtendedEncodeFilter, RefusedOptionsAreNamedInTheLogOnce) {
#ifndef ORVANE_X265_EXTENDED
    GTEST_SKIP() << "built on stock x265";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto check = [] {
        std::vector<std::string> lines;
        x265_set_log_callback([&](int, const std::string& line) { lines.push_back(line); });
        for (int open = 0; open < 3; ++open) {
            x265_param* p = x265_param_alloc();
            x265_param_default(p);
            SpeedExtParams ext;
            zqApplyExtPresetValues("zqsuperfast", ext);
            zqForwardToEncoder(p, ext, 16);
            x265_param_free(p);
        }
        x265_set_log_callback(nullptr);
        int bad = 0;
        for (const std::string& name : SpeedExtParams::optionNames()) {
            const bool isRefused = std::any_of(std::begin(kRefused), std::end(kRefused),
                                               [&](const Refusal& r) { return name == r.option; });
            const auto named = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.find("option " + name + " ") != std::string::npos ||
                       l.find("option " + name + "=") != std::string::npos;
            });
            if (named != (isRefused ? 1 : 0)) {
                std::fprintf(stderr, "%s named %d times\n", name.c_str(), int(named));
                ++bad;
            }
        }
        // The preset does set bits the encoder gives no meaning.
        SpeedExtParams preset;
        zqApplyExtPresetValues("zqsuperfast", preset);
        if ((preset.bFastME & ~0x3) == 0 || (preset.bFastSliceType2 & ~0xf) == 0) ++bad;
        for (const char* option : kIdleBitOptions)
            if (std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(option) != std::string::npos; })) {
                std::fprintf(stderr, "%s is named in the log\n", option);
                ++bad;
            }
        std::exit(bad == 0 && lines.size() == std::size(kRefused) ? 0 : 1);
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
#endif
}

// Three successive encoders of the same clip give the same stream at
// heights whose lowres block rows end in a partial one (720 and 1080 with
// 16x16 lowres blocks, 368): the lookahead downscales the picture's padding
// under them, and the skip share of a depth is taken from the CTUs the
// wavefront has finished. The product's default option string, without the
// shared skip model; with it, each run decodes to its reconstruction.
TEST(ExtendedEncodeFilter, SameStreamEveryRunAtEverySize) {
    constexpr int kClip = 12;  // the first coded pictures leave after the lookahead
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{1280, 720}, {1920, 1080}, {640, 368}};
    const std::string options = std::string(QDX265EncodeFilter::kDefaultParams);
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        for (const RunForm& form : runForms(options)) checkRuns(form, size.width, size.height, kClip, 3);
    }
}

// Every extension preset gives one stream run after run with its wavefront
// rows on worker threads (one frame thread; several are the next test's),
// the shared skip model left out; with it, each run decodes to its
// reconstruction. The row VBV's prediction at a row's checkpoint counts only
// the CTUs of the other rows the wavefront had surely finished, a row coded again after a VBV restart
// starts its skip statistics afresh, and the motion-reference counts are
// taken from a picture's final CTUs before a later P picture reads them.
TEST(ExtendedEncodeFilter, SameStreamEveryRunWithEveryPreset) {
    constexpr int kClip = 12;
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{640, 368}, {1280, 720}};
    for (const char* preset : kExtPresets) {
        for (const Size& size : sizes) {
            SCOPED_TRACE(std::string(preset) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
            for (const RunForm& form : runForms(productOptions(preset, "frame-threads=1:")))
                checkRuns(form, size.width, size.height, kClip, 2);
        }
    }
}

// With several frame threads the product's default string (the shared skip
// model left out; with it, each run decodes to its reconstruction) gives one
// stream run after run, also where a VBV buffer of a second, or of a third of one,
// makes rate control plan every picture: the plan counts the pictures still
// being coded with their planned sizes (not the estimates their rows revise
// as they go) and the ones that ended in coding order (a call that finds no
// decided picture yet no longer passes for the end of the stream), a row's
// prediction reads a reference's row statistics only once that reference
// surely finished, and the CTUs of the rows above only as far as the
// wavefront surely took them, their bits written before the row below may
// pass them. The first rows' bits that rate control counts mid-picture for
// the next pictures' plans are added up from those CTU bits too, not from
// row totals the row above may still be adding its last CTU to; with
// x265's strict CBR a row's checkpoint weighs the overshoot by the totals
// its picture started with, not by its own first rows once they are counted.
TEST(ExtendedEncodeFilter, SameStreamEveryRunWithSeveralFrameThreads) {
    constexpr int kClip = 30;
    const struct Case {
        int width, height;
        const char* options;
    } cases[] = {
        {640, 368, "frame-threads=4:bitrate=150:vbv-maxrate=150:vbv-bufsize=150:"},
        {640, 368, "frame-threads=4:bitrate=150:vbv-maxrate=150:vbv-bufsize=50:"},
        {1280, 720, "frame-threads=3:"},
        {640, 368, "frame-threads=2:"},
        {640, 368, "frame-threads=4:"},
        {640, 368, "frame-threads=4:bitrate=150:vbv-maxrate=150:vbv-bufsize=150:strict-cbr=1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.options);
        for (const RunForm& form : runForms(std::string(QDX265EncodeFilter::kDefaultParams) + c.options))
            checkRuns(form, c.width, c.height, kClip, 4);
    }
}

// The product's default string keeps to its rate from the first second on:
// its lowres blocks of 16 pixels no longer make rate control start a run as
// if the picture were a quarter of its size (its first second came out 17
// to 24 % over the rate, and the member's link took it all at once). At
// 200 kbit/s the first pictures' busy blocks, split by their variance alone,
// take the first second 13-16 % over (160 runs: 1.131-1.160 of the rate,
// median 1.143; at 500 kbit/s 1.012-1.037). The four frame threads make the
// figure differ from run to run, so the bound stands a little above the
// highest seen.
TEST(ExtendedEncodeFilter, FirstSecondKeepsToTheRate) {
    constexpr int kWidth = 640, kHeight = 368, kFps = 25;
    for (const auto [kbps, over] : {std::pair{200, 1.18}, std::pair{500, 1.1}}) {
        SCOPED_TRACE(std::to_string(kbps) + " kbit/s");
        nlohmann::json j = ZQVideoDefaultConfigs();
        j[kVLVideo_EncoderId] = 2;
        j[kVLVideo_EncodeBitrate] = kbps;
        j[kVLVideo_EncodeFrameRate] = kFps;
        j[kVLVideo_EncodeWidth] = kWidth;
        j[kVLVideo_EncodeHeight] = kHeight;
        j[kVLVideo_EncodeParams] = std::string(QDX265EncodeFilter::kDefaultParams);
        auto encoder = std::make_shared<QDX265EncodeFilter>();
        auto sink = std::make_shared<EncodedSink>();
        encoder->setDownstream(sink);
        encoder->enableEncode(true);
        // A second and the lookahead's pictures behind it.
        for (int i = 0; i < kFps + 10; ++i)
            encoder->processMediaSample(
                rawSample(nv12Buffer(syntheticPicture(kWidth, kHeight, i)), std::uint64_t(i) * 1000 / kFps, j),
                nullptr);
        encoder->destroyEncoder();
        double bits = 0;
        int pictures = 0;
        for (const auto& s : sink->take()) {
            if (s->pts() >= 1000) continue;
            bits += double(codedBytes(*s).size()) * 8;
            ++pictures;
        }
        ASSERT_EQ(pictures, kFps);
        EXPECT_LT(bits, over * kbps * 1000);
        EXPECT_GT(bits, 0.8 * kbps * 1000);
    }
}
