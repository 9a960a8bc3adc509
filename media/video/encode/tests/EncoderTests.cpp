#include <gtest/gtest.h>

#include <x265.h>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <unistd.h>

#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/encode/EncodeCallbackFilter.h"
#include "media/video/encode/EncoderWrapperFilter.h"
#include "media/video/encode/QDX265EncodeFilter.h"
#include "media/video/encode/VTEncodeFilter.h"
#include "media/video/encode/X264EncodeFilter.h"
#include "media/video/encode/tests/EncodeTestUtil.h"
#include "media/video/pipeline/LogCapture.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "platform/foundation/Clock.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "testing/WaitUntil.h"

using namespace enctest;
using platform::testsupport::syntheticPicture;

namespace {

constexpr int kW = 192, kH = 128;

nlohmann::json params(int encoderId, int bitrate = 400, int fps = 25, int w = kW, int h = kH) {
    nlohmann::json j = ZQVideoDefaultConfigs();
    j[kVLVideo_EncoderId] = encoderId;
    j[kVLVideo_EncodeBitrate] = bitrate;
    j[kVLVideo_EncodeFrameRate] = fps;
    j[kVLVideo_EncodeWidth] = w;
    j[kVLVideo_EncodeHeight] = h;
    return j;
}

// Waits until every delivery queued on the encode-callback queue has run.
void flush(const std::shared_ptr<platform::DispatchQueue>& q) {
    if (q) q->sync([] {});
}

bool isH264Idr(const std::vector<std::uint8_t>& bytes) {
    for (const auto& u : lengthPrefixedUnits(bytes.data(), bytes.size()))
        if ((u[0] & 0x1f) == 5) return true;
    return false;
}

// The syntax elements of an HEVC stream's headers (start-code form) as
// FFmpeg's header tracer reads them, by name (first occurrence).
std::map<std::string, std::int64_t> headerSyntax(const std::vector<std::uint8_t>& annexB) {
    static std::map<std::string, std::int64_t>* traced = nullptr;
    std::map<std::string, std::int64_t> elements;
    const AVBitStreamFilter* filter = av_bsf_get_by_name("trace_headers");
    AVBSFContext* ctx = nullptr;
    if (!filter || av_bsf_alloc(filter, &ctx) < 0) return elements;
    ctx->par_in->codec_id = AV_CODEC_ID_HEVC;
    AVPacket* packet = av_packet_alloc();
    if (av_bsf_init(ctx) >= 0 && av_new_packet(packet, int(annexB.size())) >= 0) {
        std::memcpy(packet->data, annexB.data(), annexB.size());
        traced = &elements;
        av_log_set_callback([](void*, int, const char* format, va_list args) {
            char line[512];
            std::vsnprintf(line, sizeof line, format, args);
            char name[256];
            const char* equals = std::strstr(line, " = ");
            if (traced && equals && std::sscanf(line, "%*d %255s", name) == 1)
                traced->emplace(name, std::strtoll(equals + 3, nullptr, 10));
        });
        if (av_bsf_send_packet(ctx, packet) >= 0) av_bsf_receive_packet(ctx, packet);
        av_log_set_callback(av_log_default_callback);
        traced = nullptr;
    }
    av_packet_free(&packet);
    av_bsf_free(&ctx);
    return elements;
}

}  // namespace

// Each encoder id, through the selector, yields frames that decode back to
// the source pictures.
class SelectorRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(SelectorRoundTrip, EncodedFramesDecodeToTheSource) {
    const int id = GetParam();
    auto selector = EncoderWrapperFilter::create();
    auto sink = std::make_shared<EncodedSink>();
    selector->setDownstream(sink);
    selector->enableEncode(true);
    std::vector<I420Picture> sources;
    const int frames = 30;
    for (int i = 0; i < frames; ++i) {
        sources.push_back(syntheticPicture(kW, kH, i));
        EXPECT_TRUE(selector->processMediaSample(
            rawSample(nv12Buffer(sources.back()), std::uint64_t(i) * 40, params(id, 800)), nullptr));
    }
    flush(selector->encodeCallbackQueue());
    auto encoded = sink->take();
    // The encoders hold back frames for B-frames, look-ahead and frame threads.
    ASSERT_GE(encoded.size(), std::size_t(frames / 2));
    const bool hevc = id == 2 || id == 3;
    EXPECT_EQ(encoded.front()->naluType(), hevc ? 20019 : 10005);
    for (auto* sender : sink->senders) EXPECT_EQ(sender, selector.get());
    auto decoded = decodeAll(encoded, sources);
    ASSERT_EQ(decoded.size(), encoded.size());
    std::vector<std::int64_t> sent, got;
    for (const auto& s : encoded) sent.push_back(std::int64_t(s->pts()));
    for (const auto& d : decoded) {
        EXPECT_GT(d.psnr, 30.0) << "pts " << d.pts;
        got.push_back(d.pts);
    }
    // Every delivered frame comes back once, with the pts of its source.
    std::sort(sent.begin(), sent.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, sent);
    EXPECT_EQ(std::unique(got.begin(), got.end()), got.end());
    EXPECT_EQ(sent.front(), 0);
}

INSTANTIATE_TEST_SUITE_P(EncoderIds, SelectorRoundTrip, ::testing::Values(0, 1, 2, 3));

TEST(X264EncodeFilter, KeyFrameRequestGivesAnIdr) {
    auto encoder = std::make_shared<X264EncodeFilter>();
    auto sink = std::make_shared<EncodedSink>();
    encoder->setDownstream(sink);
    encoder->enableEncode(true);
    auto p = params(1);
    p[kVLVideo_EncodeParams] = "bframes=0";
    for (int i = 0; i < 12; ++i) {
        if (i == 8) encoder->requestKeyFrame();
        encoder->processMediaSample(rawSample(nv12Buffer(syntheticPicture(kW, kH, i)), std::uint64_t(i) * 40, p),
                                    nullptr);
    }
    auto out = sink->take();
    ASSERT_EQ(out.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        const bool key = i == 0 || i == 8;
        EXPECT_EQ(out[i]->naluType(), key ? 10005 : 10041) << i;
        EXPECT_EQ(isH264Idr(codedBytes(*out[i])), key) << i;
    }
}

TEST(X264EncodeFilter, RateChangeReconfiguresAndSizeChangeRecreates) {
    auto encoder = std::make_shared<X264EncodeFilter>();
    auto sink = std::make_shared<EncodedSink>();
    encoder->setDownstream(sink);
    encoder->enableEncode(true);
    auto small = nv12Buffer(syntheticPicture(kW, kH, 0));
    auto p = params(1, 0, 0);  // bit rate and frame rate from the fallbacks
    encoder->processMediaSample(rawSample(small, 0, p), nullptr);
    EXPECT_EQ(encoder->keyint(), 45);  // 15 fps
    EXPECT_NE(encoder->paramString().find("bitrate=" + std::to_string(kW * kH / 768)), std::string::npos);
    auto firstFormat = encoder->formatDescription();
    p[kVLVideo_EncodeBitrate] = 300;
    encoder->processMediaSample(rawSample(small, 40, p), nullptr);
    EXPECT_EQ(encoder->encoderOpenCount(), 1);
    EXPECT_EQ(encoder->encoderReconfigCount(), 1);
    EXPECT_EQ(encoder->formatDescription(), firstFormat);
    encoder->processMediaSample(rawSample(nv12Buffer(syntheticPicture(kW * 2, kH * 2, 1)), 80, p), nullptr);
    EXPECT_EQ(encoder->encoderOpenCount(), 2);
    ASSERT_TRUE(encoder->formatDescription());
    EXPECT_EQ(encoder->formatDescription()->width(), kW * 2);
}

TEST(X264EncodeFilter, ParameterStringPresetAndItems) {
    struct Case {
        const char* params;
        const char* expect[2];
        const char* presetLine;  // the one line that tells the preset and its result
    };
    const Case cases[] = {
        // veryfast + zerolatency, then the item
        {"bframes=3", {"bframes=3", "rc_lookahead=0"}, "preset by default is veryfast, presetRet 0"},
        // named preset with the tune
        {"preset=fast:ref=2", {"ref=2", "rc_lookahead=0"}, "preset from config server is fast, presetRet 0"},
        // library defaults (3 B-frames)
        {"preset=nosuchpreset:ref=4",
         {"ref=4", "bframes=3"},
         "preset from config server is nosuchpreset, presetRet -1"},
        // Our speed preset is one this encoder knows: it stands on its
        // standard preset with the tune, not on the slow library defaults.
        {"preset=zqfast:bframes=0", {"subme=2", "rc_lookahead=0"}, "preset from config server is zqfast, presetRet 0"},
    };
    for (const auto& c : cases) {
        auto log = LogCapture::install();
        auto encoder = std::make_shared<X264EncodeFilter>();
        encoder->enableEncode(true);
        auto p = params(1);
        p[kVLVideo_EncodeParams] = c.params;
        encoder->processMediaSample(rawSample(nv12Buffer(syntheticPicture(kW, kH, 0)), 0, p), nullptr);
        const std::string effective = encoder->paramString();
        for (const char* e : c.expect) EXPECT_NE(effective.find(e), std::string::npos) << c.params << ": " << e;
        EXPECT_EQ(log->count("presetRet"), 1u) << c.params;
        EXPECT_EQ(log->count(c.presetLine), 1u) << c.params;
        // The same string again does not re-create the encoder.
        encoder->processMediaSample(rawSample(nv12Buffer(syntheticPicture(kW, kH, 1)), 40, p), nullptr);
        EXPECT_EQ(encoder->encoderOpenCount(), 1) << c.params;
    }
    ZQVideolibLoger::shareInstance().setDelegate(nullptr);
}

// The encoder keeps the library's own log level: opening it tells the
// console what it runs with, as the library does by default.
TEST(X264EncodeFilter, TheLibraryTellsTheConsoleAsByDefault) {
    char path[] = "/tmp/orvane_x264_consoleXXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(fd, 2);
    {
        auto encoder = std::make_shared<X264EncodeFilter>();
        encoder->enableEncode(true);
        encoder->processMediaSample(rawSample(nv12Buffer(syntheticPicture(kW, kH, 0)), 0, params(1)), nullptr);
        EXPECT_EQ(encoder->encoderOpenCount(), 1);
    }
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string text(1 << 16, '\0');
    const auto n = ::pread(fd, text.data(), text.size(), 0);
    text.resize(n > 0 ? std::size_t(n) : 0);
    ::close(fd);
    ::unlink(path);
    EXPECT_NE(text.find("x264 [info]"), std::string::npos) << text;
}

// A sample that carries no picture is of size 0 x 0: no encoder opens at it,
// and it is reported as a creation failure ("CreateError", value 2).
TEST(X264EncodeFilter, ASampleWithoutAPictureIsACreationFailure) {
    ErrorReports errors;
    const std::vector<std::string>& reports = errors.contents;
    auto encoder = std::make_shared<X264EncodeFilter>();
    encoder->enableEncode(true);
    auto empty = std::make_shared<ZQMediaSample>();
    *empty->filterParams() = params(1);
    EXPECT_FALSE(encoder->processMediaSample(empty, nullptr));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports.front().find("CreateError"), std::string::npos) << reports.front();
    EXPECT_EQ(encoder->encoderOpenCount(), 0);
}

TEST(X264EncodeFilter, KeepsTheFirstFourPicturesForTheQualityMeter) {
    auto encoder = std::make_shared<X264EncodeFilter>();
    encoder->enableEncode(true);
    encoder->saveEncYuvData(true);
    std::vector<I420Picture> sources;
    for (int i = 0; i < 5; ++i) {
        sources.push_back(syntheticPicture(kW, kH, i));
        encoder->processMediaSample(rawSample(nv12Buffer(sources.back()), std::uint64_t(i + 1) * 40, params(1)),
                                    nullptr);
    }
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* kept = encoder->getYuvDataWithPts(std::uint64_t(i + 1) * 40);
        ASSERT_NE(kept, nullptr) << i;
        EXPECT_TRUE(std::equal(sources[i].y.begin(), sources[i].y.end(), kept));
    }
    EXPECT_EQ(encoder->getYuvDataWithPts(200), nullptr);
    EXPECT_EQ(encoder->getYuvWidthAndHeight(), std::make_pair(double(kW), double(kH)));
    encoder->removeYuvDataWithPts(40);
    EXPECT_EQ(encoder->getYuvDataWithPts(40), nullptr);
}

// The hardware H.264 encoder keeps its copies of every picture format:
// BGRA through the ARGB conversion, any other as bi-planar 4:2:0, so a
// planar 4:2:0 picture keeps its luma.
TEST(VT264EncodeFilter, KeptCopiesReadEveryFormatButBgraAsBiPlanar) {
    const auto source = syntheticPicture(kW, kH, 3);
    auto planar = [&] {
        platform::CVPixelBufferRef pb;
        EXPECT_EQ(platform::CVPixelBuffer::create(kW, kH, platform::kCVPixelFormatType_420YpCbCr8Planar, &pb, 64),
                  platform::noErr);
        for (int r = 0; r < kH; ++r)
            std::memcpy(pb->baseAddressOfPlane(0) + std::size_t(r) * pb->bytesPerRowOfPlane(0),
                        source.y.data() + std::size_t(r) * kW, kW);
        return pb;
    }();
    struct Case {
        const char* name;
        platform::CVPixelBufferRef buffer;
    };
    const Case cases[] = {{"NV12", nv12Buffer(source)}, {"planar", planar}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto encoder = std::make_shared<VT264EncodeFilter>();
        encoder->enableEncode(true);
        encoder->saveEncYuvData(true);
        encoder->processMediaSample(rawSample(c.buffer, 40, params(0)), nullptr);
        const std::uint8_t* kept = encoder->getYuvDataWithPts(40);
        ASSERT_NE(kept, nullptr);
        EXPECT_TRUE(std::equal(source.y.begin(), source.y.end(), kept));
        encoder->enableEncode(false);
    }
}

// A sample without a picture takes the frame path like any other: the H.264
// encoder sizes its session from the frame's settings, fails to submit it
// and re-creates the session with a "ProcessError"; the HEVC encoder, sized
// by the picture, finds size 0 and reports "ParError". Both answer YES.
TEST(VTEncodeFilter, ASampleWithoutAPictureIsReportedByEachCodecsRule) {
    struct Case {
        int id;
        const char* line;
        int sessions;
    };
    for (const Case c : {Case{0, "encode frame failed status=", 2}, Case{3, "invalid width: 0 or height:0", 0}}) {
        SCOPED_TRACE(c.id);
        auto log = LogCapture::install();
        std::shared_ptr<VTEncodeFilter> encoder;
        if (c.id == 0)
            encoder = std::make_shared<VT264EncodeFilter>();
        else
            encoder = std::make_shared<VT265EncodeFilter>();
        encoder->enableEncode(true);
        auto empty = std::make_shared<ZQMediaSample>();
        *empty->filterParams() = params(c.id);
        EXPECT_TRUE(encoder->processMediaSample(empty, nullptr));
        encoder->enableEncode(false);
        ZQVideolibLoger::shareInstance().setDelegate(nullptr);
        EXPECT_EQ(log->count(c.line), 1u);
        EXPECT_EQ(encoder->sessionCreateCount(), c.sessions);
        EXPECT_EQ(log->count(c.id == 0 ? "dr6=ProcessError" : "dr6=ParError"), 1u);
    }
}

TEST(QDX265EncodeFilter, ExtensionPresetReachesItsStandardValuesOnStockX265) {
    x265_param* p = x265_param_alloc();
    ASSERT_EQ(QDX265EncodeFilter::applyPreset(p, "zqsuperfast", "zerolatency"), 0);
    EXPECT_EQ(p->maxNumReferences, 1);
    EXPECT_EQ(p->maxNumMergeCand, 3);
    EXPECT_EQ(p->searchRange, 32);
    EXPECT_EQ(p->rdLevel, 2);
    EXPECT_EQ(p->bEnableWeightedPred, 0);
    EXPECT_DOUBLE_EQ(p->rc.ipFactor, 3.0);
    EXPECT_DOUBLE_EQ(p->rc.pbFactor, 2.0);
    EXPECT_EQ(p->lookaheadDepth, 0);  // the tune wins over "faster"'s look-ahead
    EXPECT_EQ(p->bframes, 0);
    ASSERT_EQ(QDX265EncodeFilter::applyPreset(p, "zqfaster_ld", nullptr), 0);
    EXPECT_EQ(p->lookaheadDepth, 15);
    EXPECT_EQ(p->searchRange, 57);
    EXPECT_DOUBLE_EQ(p->rc.ipFactor, 2.2);
    EXPECT_EQ(QDX265EncodeFilter::applyPreset(p, "zqnosuch", "zerolatency"), -1);
    x265_param_free(p);
}

// An extension preset names the default scaling list or none: none leaves
// the block without a list, as "faster" has it.
TEST(QDX265EncodeFilter, ExtensionPresetScalingListIsTheDefaultOrNone) {
    const struct {
        const char* preset;
        const char* tune;
        const char* scalingList;  // nullptr: none
    } cases[] = {{"zqsuperfast", nullptr, nullptr},  {"zqfaster_ld", "zerolatency", nullptr},
                 {"zqveryfast", nullptr, "default"}, {"zqfast", "psnr", "default"},
                 {"zqsuperfast", "vmaf", "default"}, {"faster", nullptr, nullptr}};
    for (const auto& c : cases) {
        x265_param* p = x265_param_alloc();
        ASSERT_EQ(QDX265EncodeFilter::applyPreset(p, c.preset, c.tune), 0) << c.preset;
        if (c.scalingList)
            EXPECT_STREQ(p->scalingLists, c.scalingList) << c.preset;
        else
            EXPECT_EQ(p->scalingLists, nullptr) << c.preset << " holds " << p->scalingLists;
        x265_param_free(p);
    }
}

// The extensions' tunes go on top of any preset; a tune no name matches
// answers -1 and leaves the preset's values.
TEST(QDX265EncodeFilter, TunesOnTopOfThePreset) {
    x265_param* p = x265_param_alloc();
    SpeedExtParams ext;
    ASSERT_EQ(QDX265EncodeFilter::applyPreset(p, "zqveryfast", "vmaf", &ext), 0);
    EXPECT_EQ(p->bEnableSAO, 0);
    ASSERT_NE(p->scalingLists, nullptr);
    EXPECT_STREQ(p->scalingLists, "default");
    EXPECT_EQ(p->maxNumReferences, 1);
    EXPECT_EQ(ext.bAdaptiveipbratio, 1);
    EXPECT_EQ(ext.bFastCuMinDepth, 4);  // the preset's own extension values
    EXPECT_EQ(ext.bUseBoundMvc, 1);

    ASSERT_EQ(QDX265EncodeFilter::applyPreset(p, "zqsuperfast", "zqgame", &ext), 0);
    EXPECT_EQ(ext.bUseBoundMvc, 2);
    EXPECT_EQ(ext.bAdaptiveipbratio, 0);  // the previous call is forgotten
    EXPECT_EQ(p->bEnableSAO, 1);
    EXPECT_EQ(p->maxNumReferences, 1);

    // Without the extension record the tunes still give their standard values.
    ASSERT_EQ(QDX265EncodeFilter::applyPreset(p, "medium", "vmaf"), 0);
    EXPECT_EQ(p->bEnableSAO, 0);
    EXPECT_EQ(QDX265EncodeFilter::applyPreset(p, "zqsuperfast", "zqgame"), 0);

    EXPECT_EQ(QDX265EncodeFilter::applyPreset(p, "zqsuperfast", "nosuchtune"), -1);
    EXPECT_EQ(p->maxNumReferences, 1);
    EXPECT_EQ(p->searchRange, 32);
    EXPECT_EQ(p->lookaheadDepth, 15);
    EXPECT_EQ(QDX265EncodeFilter::applyPreset(p, "faster", "nosuchtune"), -1);
    EXPECT_EQ(p->maxNumReferences, 2);
    x265_param_free(p);
}

// Only the tunes of the encoder's list are tunes: a name x265 itself knows
// beside them ("animation") matches nothing either, on a standard preset or
// an extension preset: -1, the preset's values, none of that tune's.
TEST(QDX265EncodeFilter, TuneOutsideTheListMatchesNothing) {
    struct Case {
        const char* preset;
        int bframes;
        int refs;
    };
    x265_param* p = x265_param_alloc();
    x265_param* plain = x265_param_alloc();
    for (const Case c : {Case{"medium", 4, 3}, Case{"faster", 4, 2}, Case{"zqsuperfast", 4, 1}}) {
        SCOPED_TRACE(c.preset);
        EXPECT_EQ(QDX265EncodeFilter::applyPreset(p, c.preset, "animation"), -1);
        ASSERT_EQ(QDX265EncodeFilter::applyPreset(plain, c.preset, nullptr), 0);
        EXPECT_EQ(p->bframes, plain->bframes);
        EXPECT_EQ(p->bframes, c.bframes);
        EXPECT_EQ(p->maxNumReferences, c.refs);
        EXPECT_DOUBLE_EQ(p->psyRd, plain->psyRd);
        EXPECT_DOUBLE_EQ(p->rc.aqStrength, plain->rc.aqStrength);
        EXPECT_EQ(p->deblockingFilterBetaOffset, 0);
        EXPECT_EQ(p->deblockingFilterTCOffset, 0);
    }
    x265_param_free(p);
    x265_param_free(plain);
}

// The option line goes to the encoder log at info level as far as the
// encoder's own parameters let it through.
TEST(QDX265EncodeFilter, OptionLineInTheEncoderLog) {
    auto open = [](int logLevel) {
        x265_param* p = x265_param_alloc();
        x265_param_default_preset(p, "ultrafast", "zerolatency");
        p->sourceWidth = 64;
        p->sourceHeight = 64;
        p->fpsNum = 25;
        p->fpsDenom = 1;
        p->logLevel = logLevel;
        x265_encoder* e = x265_encoder_open(p);
        return std::make_pair(p, e);
    };
    std::vector<std::string> lines;
    x265_set_log_callback([&](int, const std::string& line) {
        if (line.find("#options") != std::string::npos) lines.push_back(line);
    });
    auto [p, e] = open(X265_LOG_INFO);
    ASSERT_NE(e, nullptr);
    // The encoder's copy decides, not the block handed in (whose string
    // then shows its own log level).
    p->logLevel = X265_LOG_NONE;
    const std::string expected = "x265 [info]: #options " + QDX265EncodeFilter::x265_print_params_string(p) + "\n";
    QDX265EncodeFilter::x265_print_params_string(e, p);
    QDX265EncodeFilter::x265_print_params_string(nullptr, p);
    QDX265EncodeFilter::x265_print_params_string(e, nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], expected);
    auto [quietParam, quiet] = open(X265_LOG_NONE);
    ASSERT_NE(quiet, nullptr);
    quietParam->logLevel = X265_LOG_INFO;
    QDX265EncodeFilter::x265_print_params_string(quiet, quietParam);
    EXPECT_EQ(lines.size(), 1u);
    x265_set_log_callback(nullptr);
    x265_encoder_close(e);
    x265_encoder_close(quiet);
    x265_param_free(p);
    x265_param_free(quietParam);
}

// The preset name is logged as resolved (a decimal index names a standard
// preset) before it is matched, whether it matches or not; no preset, no line.
// Each open of the filter's encoder writes its option line to the encoder's
// own log at info level.
TEST(QDX265EncodeFilter, EveryOpenWritesTheOptionLineToTheEncoderLog) {
    std::vector<std::string> lines;
    x265_set_log_callback([&](int, const std::string& line) {
        if (line.find("#options") != std::string::npos) lines.push_back(line);
    });
    auto encoder = std::make_shared<QDX265EncodeFilter>();
    encoder->setDownstream(std::make_shared<EncodedSink>());
    encoder->enableEncode(true);
    encoder->processMediaSample(rawSample(nv12Buffer(syntheticPicture(kW, kH, 0)), 0, params(2, 300)), nullptr);
    encoder->processMediaSample(rawSample(nv12Buffer(syntheticPicture(kW, kH, 1)), 40, params(2, 400)), nullptr);
    x265_set_log_callback(nullptr);
    ASSERT_EQ(lines.size(), 2u);  // the bit-rate change opened it again
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("x265 [info]: #options ", 0), 0u) << line;
}

TEST(QDX265EncodeFilter, PresetNameIsLoggedAsResolved) {
    struct Case {
        const char* preset;
        const char* logged;  // nullptr: no line
        int result;
    };
    const Case cases[] = {
        {"4", "preset param: fast\n", 0},
        {"05", "preset param: medium\n", 0},
        {" 5", "preset param: medium\n", 0},
        {"", "preset param: ultrafast\n", 0},
        {"10", "preset param: 10\n", -1},
        {"-1", "preset param: -1\n", -1},
        {"zqfast ", "preset param: zqfast \n", -1},
        {"zqfast", "preset param: zqfast\n", 0},
        {nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset ? c.preset : "(none)");
        std::vector<std::string> lines;
        x265_set_log_callback([&](int, const std::string& line) {
            if (line.find("preset param") != std::string::npos) lines.push_back(line);
        });
        x265_param* p = x265_param_alloc();
        EXPECT_EQ(QDX265EncodeFilter::applyPreset(p, c.preset, nullptr), c.result);
        x265_param_free(p);
        x265_set_log_callback(nullptr);
        if (!c.logged) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], std::string("x265 [info]: ") + c.logged);
    }
}

TEST(QDX265EncodeFilter, FixedSettingsAndAccessUnitFraming) {
    struct Case {
        int bitrate;
        int vbv;
    };
    for (const Case c : {Case{200, 300}, Case{250, 500}}) {
        auto encoder = std::make_shared<QDX265EncodeFilter>();
        auto sink = std::make_shared<EncodedSink>();
        encoder->setDownstream(sink);
        encoder->enableEncode(true);
        for (int i = 0; i < 30; ++i)
            encoder->processMediaSample(
                rawSample(nv12Buffer(syntheticPicture(kW, kH, i)), std::uint64_t(i) * 40, params(2, c.bitrate)),
                nullptr);
        const x265_param* p = encoder->parameters();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->rc.vbvMaxBitrate, c.vbv);
        EXPECT_EQ(p->rc.vbvBufferSize, c.vbv);
        EXPECT_EQ(p->keyframeMax, 75);  // the default string's keyint wins over 3 x fps
        const auto& extra = encoder->extraData();
        ASSERT_GT(extra.size(), 6u);
        EXPECT_EQ(std::vector<std::uint8_t>(extra.begin(), extra.begin() + 5),
                  (std::vector<std::uint8_t>{0, 0, 0, 1, 0x40}));  // VPS first
        auto out = sink->take();
        ASSERT_FALSE(out.empty());
        for (const auto& s : out) {
            const auto bytes = codedBytes(*s);
            auto units = lengthPrefixedUnits(bytes.data(), bytes.size());
            ASSERT_FALSE(units.empty());
            bool picture = false;
            for (const auto& u : units) picture |= ((u[0] >> 1) & 0x3f) <= 31;
            EXPECT_TRUE(picture) << "access unit without its picture";
        }
        EXPECT_EQ(out.front()->naluType(), 20019);
        EXPECT_EQ(out.back()->naluType() == 20019, false);
    }
}

// The sequence parameter set's VUI carries the fixed settings (overscan
// shown and cropped, a video signal type in the encoder's defaults, no
// sample aspect ratio) unless the parameter string changes them.
TEST(QDX265EncodeFilter, SequenceHeaderCarriesTheFixedVuiSettings) {
    struct Case {
        const char* options;  // appended to the default string
        int overscanInfo, overscanAppropriate;
    };
    for (const Case c : {Case{"", 1, 1}, Case{"overscan=unknown", 0, -1}}) {
        SCOPED_TRACE(c.options);
        auto encoder = std::make_shared<QDX265EncodeFilter>();
        encoder->setDownstream(std::make_shared<EncodedSink>());
        encoder->enableEncode(true);
        auto p = params(2);
        p[kVLVideo_EncodeParams] = encoder->configParam() + c.options;
        encoder->processMediaSample(rawSample(nv12Buffer(syntheticPicture(kW, kH, 0)), 0, p), nullptr);
        auto sps = headerSyntax(encoder->extraData());
        ASSERT_EQ(sps["pic_width_in_luma_samples"], kW) << "the headers were not read";
        ASSERT_EQ(sps["vui_parameters_present_flag"], 1);
        EXPECT_EQ(sps["aspect_ratio_info_present_flag"], 0);
        EXPECT_EQ(sps["overscan_info_present_flag"], c.overscanInfo);
        EXPECT_EQ(sps.count("overscan_appropriate_flag") ? sps["overscan_appropriate_flag"] : -1,
                  c.overscanAppropriate);
        ASSERT_EQ(sps["video_signal_type_present_flag"], 1);
        EXPECT_EQ(sps["video_format"], 5);
        EXPECT_EQ(sps["video_full_range_flag"], 0);
    }
}

// An encode filter whose encoder codes each picture in a number of slices
// (x265's slice count, which the option string does not offer).
namespace {
class SlicedQDX265 : public QDX265EncodeFilter {
public:
    explicit SlicedQDX265(int slices) : slices_(slices) {}

protected:
    void willOpenEncoder(x265_param* param) override { param->maxSlices = slices_; }

private:
    int slices_;
};
}  // namespace

// x265 starts all units after the first of an access unit (parameter sets
// aside) with 3-byte start codes, and may put delimiters, parameter sets and
// SEI ahead of the slices: every unit must leave with its own exact length,
// no picture unit may be lost, and a key-frame request must give an IDR.
TEST(QDX265EncodeFilter, EveryUnitOfAnAccessUnitLeavesWithItsExactLength) {
    struct Case {
        const char* options;
        int slices;
    };
    const std::string base = "preset=zqsuperfast:frame-threads=1:bframes=0:keyint=10:min-keyint=10:";
    for (const Case c : {Case{"", 2}, Case{"aud=1:repeat-headers=1", 1}, Case{"aud=1:repeat-headers=1:hrd=1", 2}}) {
        SCOPED_TRACE(std::string(c.options) + " in " + std::to_string(c.slices) + " slices");
        auto encoder = std::make_shared<SlicedQDX265>(c.slices);
        auto sink = std::make_shared<EncodedSink>();
        encoder->setDownstream(sink);
        encoder->enableEncode(true);
        auto p = params(2, 600);
        p[kVLVideo_EncodeParams] = base + c.options;
        std::vector<I420Picture> sources;
        const int frames = 20;
        for (int i = 0; i < frames; ++i) {
            if (i == 13) encoder->requestKeyFrame();
            sources.push_back(syntheticPicture(kW, kH, i));
            encoder->processMediaSample(rawSample(nv12Buffer(sources.back()), std::uint64_t(i) * 40, p), nullptr);
        }
        auto out = sink->take();
        // x265 may still hold the last frame or two.
        ASSERT_GE(out.size(), std::size_t(frames - 2));
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i]->pts(), std::uint64_t(i) * 40);
            const auto bytes = codedBytes(*out[i]);
            const auto units = lengthPrefixedUnits(bytes.data(), bytes.size());
            ASSERT_FALSE(units.empty()) << "frame " << i << ": lengths do not cover the access unit";
            int slices = 0, firstSliceType = -1;
            for (const auto& u : units) {
                ASSERT_GE(u.size(), 2u);
                EXPECT_EQ(u[0] & 0x80, 0) << "frame " << i << ": forbidden bit set, a header byte went missing";
                const int type = (u[0] >> 1) & 0x3f;
                if (type <= 31) {
                    ++slices;
                    if (firstSliceType < 0) firstSliceType = type;
                }
            }
            EXPECT_EQ(slices, c.slices) << "frame " << i;
            const bool key = i % 10 == 0 || i == 13;
            EXPECT_EQ(firstSliceType >= 16 && firstSliceType <= 21, key) << "frame " << i;
            EXPECT_EQ(out[i]->naluType() == 20019, key) << "frame " << i;
        }
        const auto decoded = decodeAll(out, sources);
        ASSERT_EQ(decoded.size(), out.size());
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            EXPECT_EQ(decoded[i].pts, std::int64_t(i) * 40);
            EXPECT_GT(decoded[i].psnr, 30.0) << "frame " << i;
        }
        encoder->destroyEncoder();
    }
}

// The hardware-shaped HEVC encoder drops SEI units; a picture whose last unit
// was one is still classified by its slices, so a P frame never goes out
// with a key picture's code.
namespace {
class SuffixSeiVT265 : public VT265EncodeFilter {
protected:
    void encodeCallback(platform::OSStatus status, std::uint32_t flags,
                        const platform::CMSampleBufferRef& sample) override {
        if (status != platform::noErr || !sample || !sample->dataBuffer()) {
            VT265EncodeFilter::encodeCallback(status, flags, sample);
            return;
        }
        // A decoded-picture-hash style suffix SEI (type 40) behind every picture.
        const auto& block = sample->dataBuffer();
        std::vector<std::uint8_t> bytes(block->data(), block->data() + block->dataLength());
        bytes.insert(bytes.end(), {0, 0, 0, 5, 0x50, 0x01, 0x84, 0x01, 0x80});
        platform::CMSampleTimingInfo timing;
        sample->getSampleTimingInfo(0, &timing);
        platform::CMSampleBufferRef copy;
        platform::CMSampleBuffer::createReady(platform::CMBlockBuffer::createWithCopy(bytes.data(), bytes.size()),
                                              sample->formatDescription(), 1, {timing}, {bytes.size()}, &copy);
        copy->sampleAttachmentsArray(true) = sample->sampleAttachmentsArray(false);
        VT265EncodeFilter::encodeCallback(status, flags, copy);
    }
};
}  // namespace

TEST(VT265EncodeFilter, PicturesEndingInSeiKeepTheirSliceCode) {
    auto encoder = std::make_shared<SuffixSeiVT265>();
    auto sink = std::make_shared<EncodedSink>();
    encoder->setDownstream(sink);
    encoder->enableEncode(true);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 8; ++i)
        encoder->processMediaSample(
            rawSample(nv12Buffer(syntheticPicture(kW, kH, i)), std::uint64_t(i) * 40, params(3)), nullptr);
    encoder->destroyEncoderForChange();
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("drop the NAL_SEI_SUFFIX!"), std::string::npos) << console;
    auto out = sink->take();
    ASSERT_EQ(out.size(), 8u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i]->naluType(), i == 0 ? 20019 : 20005) << "frame " << i;  // P pictures
        const auto bytes = codedBytes(*out[i]);
        const auto units = lengthPrefixedUnits(bytes.data(), bytes.size());
        ASSERT_FALSE(units.empty());
        for (const auto& u : units) EXPECT_NE((u[0] >> 1) & 0x3f, 40) << "frame " << i << ": SEI kept";
    }
}

// Pictures that come out before the session's first key picture has brought
// the parameter sets still go downstream, only without extra data.
namespace {
class LateKeyVT265 : public VT265EncodeFilter {
public:
    int unmarked = 0;  // outputs still to be announced as depending on others

protected:
    void encodeCallback(platform::OSStatus status, std::uint32_t flags,
                        const platform::CMSampleBufferRef& sample) override {
        if (unmarked > 0 && status == platform::noErr && sample) {
            --unmarked;
            auto& attachments = sample->sampleAttachmentsArray(true);
            if (attachments.empty()) attachments.emplace_back();
            attachments[0].dependsOnOthers = true;
        }
        VT265EncodeFilter::encodeCallback(status, flags, sample);
    }
};
}  // namespace

TEST(VT265EncodeFilter, PicturesBeforeTheFirstKeyPictureGoOutWithoutExtraData) {
    auto encoder = std::make_shared<LateKeyVT265>();
    encoder->unmarked = 3;
    auto sink = std::make_shared<EncodedSink>();
    encoder->setDownstream(sink);
    encoder->enableEncode(true);
    for (int i = 0; i < 6; ++i) {
        if (i == 3) encoder->requestKeyFrame();
        encoder->processMediaSample(
            rawSample(nv12Buffer(syntheticPicture(kW, kH, i)), std::uint64_t(i) * 40, params(3)), nullptr);
    }
    encoder->destroyEncoderForChange();
    auto out = sink->take();
    ASSERT_EQ(out.size(), 6u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_FALSE(codedBytes(*out[i]).empty()) << "frame " << i;
        if (i < 3) {
            EXPECT_EQ(out[i]->extraData(), nullptr) << "frame " << i;
            continue;
        }
        ASSERT_NE(out[i]->extraData(), nullptr) << "frame " << i;
        const auto& extra = *out[i]->extraData();
        ASSERT_GT(extra.size(), 5u);
        EXPECT_EQ(std::vector<std::uint8_t>(extra.begin(), extra.begin() + 4), (std::vector<std::uint8_t>{0, 0, 0, 1}));
        EXPECT_EQ((extra[4] >> 1) & 0x3f, 32) << "the VPS comes first";
    }
    EXPECT_EQ(out[3]->naluType(), 20019);
}

// A session output made of SEI units alone leaves nothing to send: the
// empty payload cannot be wrapped, and the console says so.
namespace {
class OutputVT265 : public VT265EncodeFilter {
public:
    void output(const platform::CMSampleBufferRef& sample) { encodeCallback(platform::noErr, 0, sample); }
};
// An enabled encoder whose output goes to a sink.
struct EnabledOutputVT265 {
    std::shared_ptr<OutputVT265> encoder = std::make_shared<OutputVT265>();
    std::shared_ptr<EncodedSink> sink = std::make_shared<EncodedSink>();
    EnabledOutputVT265() {
        encoder->setDownstream(sink);
        encoder->enableEncode(true);
    }
};
// One coded sample of the length-prefixed units given, shown at 40 ms
// (null where it cannot be made).
platform::CMSampleBufferRef CodedSample(const std::vector<std::uint8_t>& units) {
    platform::CMSampleBufferRef sample;
    const platform::CMSampleTimingInfo timing{platform::CMTime::invalid(), platform::CMTime::make(40, 1000),
                                              platform::CMTime::invalid()};
    if (platform::CMSampleBuffer::createReady(platform::CMBlockBuffer::createWithCopy(units.data(), units.size()),
                                              nullptr, 1, {timing}, {units.size()}, &sample) != platform::noErr)
        return nullptr;
    return sample;
}
}  // namespace

TEST(VT265EncodeFilter, AnOutputOfSeiUnitsAloneIsReportedAndNotSent) {
    EnabledOutputVT265 e;
    // A prefix SEI (type 39) and a suffix SEI (type 40), 4-byte lengths.
    const auto sample = CodedSample({0, 0, 0, 3, 0x4E, 0x01, 0x05, 0, 0, 0, 3, 0x50, 0x01, 0x05});
    ASSERT_NE(sample, nullptr);
    testing::internal::CaptureStderr();
    e.encoder->output(sample);
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("drop the NAL_SEI_PREFIX!"), std::string::npos) << console;
    EXPECT_NE(console.find("drop the NAL_SEI_SUFFIX!"), std::string::npos) << console;
    EXPECT_NE(console.find("createBlockBuffer error!!"), std::string::npos) << console;
    EXPECT_EQ(e.sink->count(), 0u);
}

// A unit of length 0 is passed over like any other unit: the units behind it
// stay in the frame.
TEST(VT265EncodeFilter, AUnitOfLengthZeroDoesNotEndTheFrame) {
    EnabledOutputVT265 e;
    // An empty unit, then an access unit delimiter (type 35).
    const std::vector<std::uint8_t> units = {0, 0, 0, 0, 0, 0, 0, 3, 0x46, 0x01, 0x50};
    const auto sample = CodedSample(units);
    ASSERT_NE(sample, nullptr);
    e.encoder->output(sample);
    auto out = e.sink->take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(codedBytes(*out[0]), units);
}

TEST(VT265EncodeFilter, SkipEstimatorCountsOverBudgetFramesButSkipsNothing) {
    struct Case {
        std::int32_t bufferSize, fullness, overBig, frameBits;
        bool flag;
        std::int32_t fullnessAfter, overBigAfter;
    };
    // A budget of 1000 bits per frame.
    const Case cases[] = {
        {10000, 0, 0, 1500, false, 500, 0},   // over budget: the excess is kept
        {10000, 500, 0, 800, false, 500, 0},  // under budget: the kept excess stays
        {2000, 2500, 0, 900, true, 2500, 0},  // the kept excess passes the buffer
        {3000, 0, 0, 3500, false, 2500, 0},   // over, but within the buffer
        {10000, 0, 0, 5001, true, 4001, 0},   // above five budgets
        {10000, 0, 2, 4500, false, 3500, 3},  // above four: counted
        {10000, 0, 3, 4500, true, 3500, 0},   // the fourth such frame
        {10000, 0, 3, 4000, false, 3000, 3},  // four budgets exactly is not above
    };
    for (const Case& c : cases) {
        VTHardEncStream s;
        s.iBitsPerFrame = 1000;
        s.iBufferSizeSkip = c.bufferSize;
        s.iBufferFullnessSkip = c.fullness;
        s.iOverBigFrame = c.overBig;
        s.iFrameDqBits = c.frameBits;
        VT265EncodeFilter::RevBufferCalculateSkip(&s);
        EXPECT_EQ(s.bSkipFrameFlage, c.flag) << c.frameBits;
        EXPECT_EQ(s.iBufferFullnessSkip, c.fullnessAfter) << c.frameBits;
        EXPECT_EQ(s.iOverBigFrame, c.overBigAfter) << c.frameBits;
    }
    VT265EncodeFilter::RevBufferCalculateSkip(nullptr);  // logged, nothing else

    // A session sets the budget from its rates; every frame is still encoded.
    auto encoder = std::make_shared<VT265EncodeFilter>();
    auto sink = std::make_shared<EncodedSink>();
    encoder->setDownstream(sink);
    encoder->enableEncode(true);
    for (int i = 0; i < 6; ++i)
        encoder->processMediaSample(
            rawSample(nv12Buffer(syntheticPicture(kW, kH, i)), std::uint64_t(i) * 40, params(3, 400, 25)), nullptr);
    encoder->destroyEncoderForChange();
    const VTHardEncStream s = encoder->skipEstimator();
    EXPECT_EQ(s.iBitsPerFrame, 16000);
    EXPECT_EQ(s.iBufferSizeSkip, 160000);
    EXPECT_GT(s.iFrameDqBits, 0);
    EXPECT_EQ(s.iSkipFrameNum, 0);
    EXPECT_EQ(sink->take().size(), 6u);
}

TEST(EncoderWrapperFilter, SizeNoticesUnknownIdsAndForwarding) {
    auto log = LogCapture::install();
    // Size notices reach whoever observes when the main queue runs them, so
    // the ones an earlier test queued go before this observer starts.
    platform::drainMainQueue();
    auto selector = EncoderWrapperFilter::create();
    auto sink = std::make_shared<EncodedSink>();
    selector->setDownstream(sink);
    std::vector<nlohmann::json> notices;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        kVLDecoderVideoResolutionChangeNotification,
        [&](const platform::Notification& n) { notices.push_back(n.userInfo); });
    auto buffer = nv12Buffer(syntheticPicture(kW, kH, 0));
    // Off: raw frames are refused, encoded ones from an encoder still pass.
    EXPECT_FALSE(selector->processMediaSample(rawSample(buffer, 0, params(1)), nullptr));
    EXPECT_TRUE(selector->processMediaSample(rawSample(buffer, 0, params(1)), selector->x264EncoderFilter().get()));
    EXPECT_EQ(sink->count(), 1u);
    selector->enableEncode(true);
    for (int i = 0; i < 3; ++i)
        selector->processMediaSample(rawSample(buffer, std::uint64_t(i) * 40, params(1)), nullptr);
    selector->processMediaSample(rawSample(buffer, 120, params(1, 400, 25, 320, 180)), nullptr);
    // Id 7 names no encoder: logged, the current encoder stays, still YES.
    EXPECT_TRUE(selector->processMediaSample(rawSample(buffer, 160, params(7, 400, 25, 320, 180)), nullptr));
    EXPECT_EQ(log->count("can not find encoder type:7"), 1u);
    EXPECT_EQ(log->count(" 7 encode error "), 1u);
    EXPECT_EQ(selector->currentEncoder(), std::shared_ptr<ZQVideoEncoder>(selector->x264EncoderFilter()));
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return notices.size() >= 2; }, std::chrono::seconds(5)));
    platform::drainMainQueue();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0]["width"], double(kW));
    EXPECT_EQ(notices[1]["height"], 180.0);
    EXPECT_EQ(notices[1]["streamid"], 0);
    // Switching from x264 to x265 destroys the x264 session and enables x265.
    // Its frame is back at the first size: a third notice, run here rather
    // than left queued for the next test's observer.
    selector->processMediaSample(rawSample(buffer, 200, params(2)), nullptr);
    EXPECT_EQ(selector->currentEncoder(), std::shared_ptr<ZQVideoEncoder>(selector->qdxhevcEncoderFilter()));
    EXPECT_EQ(selector->x264EncoderFilter()->formatDescription(), nullptr);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return notices.size() >= 3; }, std::chrono::seconds(5)));
    platform::drainMainQueue();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[2]["width"], double(kW));
    EXPECT_EQ(notices[2]["height"], double(kH));
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    flush(selector->encodeCallbackQueue());
    ZQVideolibLoger::shareInstance().setDelegate(nullptr);
}

TEST(EncoderWrapperFilter, FailedHardwareEncodeFallsBackUntilReEnabled) {
    auto log = LogCapture::install();
    platform::VTCompressionSession::setHardwareEncodeAvailable(false);
    auto selector = EncoderWrapperFilter::create();
    auto sink = std::make_shared<EncodedSink>();
    selector->setDownstream(sink);
    selector->enableEncode(true);
    auto buffer = nv12Buffer(syntheticPicture(kW, kH, 0));
    auto p = params(0);
    p[kVLVideo_EncodeParams] = "bframes=0";
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(selector->processMediaSample(rawSample(buffer, std::uint64_t(i) * 40, p), nullptr));
    EXPECT_TRUE(selector->forceUseSoft());
    EXPECT_EQ(log->count("force to use x264 "), 1u);
    EXPECT_EQ(selector->currentEncoder(), std::shared_ptr<ZQVideoEncoder>(selector->x264EncoderFilter()));
    flush(selector->encodeCallbackQueue());
    EXPECT_EQ(sink->count(), 3u);  // the failed frame itself was encoded by x264
    platform::VTCompressionSession::setHardwareEncodeAvailable(true);
    selector->enableEncode(true);
    EXPECT_FALSE(selector->forceUseSoft());
    selector->processMediaSample(rawSample(buffer, 120, p), nullptr);
    EXPECT_EQ(selector->currentEncoder(), selector->vt264EncoderFilter());
    flush(selector->encodeCallbackQueue());
    ZQVideolibLoger::shareInstance().setDelegate(nullptr);
}

// The key-frame window belongs to the codec's newest session: a frame-rate
// change of an H.264 session made without B-frames (1 s) takes the 3 s of an
// H.264 session made later with them, not what an HEVC session chose.
TEST(VT264EncodeFilter, KeyFrameWindowOfTheNewestSession) {
    using K = platform::VTCompressionPropertyKey;
    auto buffer = nv12Buffer(syntheticPicture(kW, kH, 0));
    auto start = [&](VTEncodeFilter& encoder, int bframes) {
        encoder.enableEncode(true);
        auto p = params(0, 500, 15);
        p[kVLVideo_MaxBFrames] = bframes;
        encoder.processMediaSample(rawSample(buffer, 0, p), nullptr);
    };
    auto first = std::make_shared<VT264EncodeFilter>();
    start(*first, 0);
    ASSERT_NE(first->session(), nullptr);
    EXPECT_EQ(first->session()->property(K::MaxKeyFrameInterval), 15);
    auto second = std::make_shared<VT264EncodeFilter>();
    start(*second, 2);
    ASSERT_NE(second->session(), nullptr);
    EXPECT_EQ(second->session()->property(K::MaxKeyFrameInterval), 45);
    auto hevc = std::make_shared<VT265EncodeFilter>();
    start(*hevc, 0);
    ASSERT_NE(hevc->session(), nullptr);
    EXPECT_EQ(hevc->session()->property(K::MaxKeyFrameInterval), 15);
    // The first session lives on at a new frame rate.
    auto p = params(0, 500, 20);
    first->processMediaSample(rawSample(buffer, 40, p), nullptr);
    EXPECT_EQ(first->sessionCreateCount(), 1);
    EXPECT_EQ(first->session()->property(K::ExpectedFrameRate), 20);
    EXPECT_EQ(first->session()->property(K::MaxKeyFrameInterval), 60);
    for (auto* e : {static_cast<VTEncodeFilter*>(first.get()), static_cast<VTEncodeFilter*>(second.get()),
                    static_cast<VTEncodeFilter*>(hevc.get())})
        e->enableEncode(false);
}

// Frames whose submission fails never reach the output callback, and the
// count of them survives the session re-created after each failure: the
// 101st such frame has the next one replace the stalled encoder with a
// "NoCallback" report. A picture one line high is refused by the encoder.
TEST(VT264EncodeFilter, FailedSubmissionsAddUpAcrossSessionsToANoCallbackReport) {
    auto log = LogCapture::install();
    const char* stalled = "no call back frame is up to limits. recreate VTCompressionSession";
    auto buffer = nv12Buffer(syntheticPicture(kW, kH, 0));
    auto encoder = std::make_shared<VT264EncodeFilter>();
    encoder->enableEncode(true);
    for (int i = 0; i < 101; ++i)
        encoder->processMediaSample(rawSample(buffer, std::uint64_t(i) * 40, params(0, 500, 25, kW, 1)), nullptr);
    EXPECT_EQ(log->count("encode frame failed status="), 101u);
    EXPECT_EQ(log->count(stalled), 0u);
    encoder->processMediaSample(rawSample(buffer, 101 * 40, params(0, 500, 25, kW, 1)), nullptr);
    EXPECT_EQ(log->count(stalled), 1u);
    // An encode failure clears the data-rate-limit switch of the filter
    // kind; a new encoder of the kind sets it again for all of them.
    EXPECT_FALSE(encoder->enableDataRateLimits());
    auto fresh = std::make_shared<VT264EncodeFilter>();
    EXPECT_TRUE(encoder->enableDataRateLimits());
    // Every report is logged, also those the report channel's pace holds back.
    EXPECT_EQ(log->count("&dr4=1&dr5=1&dr6=NoCallback&"), 1u);
    encoder->enableEncode(false);
    ZQVideolibLoger::shareInstance().setDelegate(nullptr);
}

// The HEVC encoder's data-rate-limit switch is its own and starts off: a
// new H.264 encoder, which sets the switch of its kind, leaves it alone.
TEST(VT265EncodeFilter, DataRateLimitSwitchIsItsOwnAndStartsOff) {
    auto h264 = std::make_shared<VT264EncodeFilter>();
    auto hevc = std::make_shared<VT265EncodeFilter>();
    EXPECT_TRUE(h264->enableDataRateLimits());
    EXPECT_FALSE(hevc->enableDataRateLimits());
    auto another = std::make_shared<VT264EncodeFilter>();
    EXPECT_FALSE(hevc->enableDataRateLimits());
    EXPECT_FALSE(std::make_shared<VT265EncodeFilter>()->enableDataRateLimits());
}

// Both encoders describe their pictures' colours to the session: primaries
// and transfer of ITU-R 709-2, the matrix of ITU-R 601-4.
TEST(VT264EncodeFilter, SessionsDescribeTheColours) {
    using K = platform::VTCompressionPropertyKey;
    auto buffer = nv12Buffer(syntheticPicture(kW, kH, 0));
    std::shared_ptr<VTEncodeFilter> encoders[] = {std::make_shared<VT264EncodeFilter>(),
                                                  std::make_shared<VT265EncodeFilter>()};
    for (const auto& encoder : encoders) {
        encoder->enableEncode(true);
        encoder->processMediaSample(rawSample(buffer, 0, params(0, 500, 15)), nullptr);
        ASSERT_NE(encoder->session(), nullptr);
        EXPECT_EQ(encoder->session()->property(K::ColorPrimaries), platform::kVTColorPrimaries_ITU_R_709_2);
        EXPECT_EQ(encoder->session()->property(K::TransferFunction), platform::kVTTransferFunction_ITU_R_709_2);
        EXPECT_EQ(encoder->session()->property(K::YCbCrMatrix), platform::kVTYCbCrMatrix_ITU_R_601_4);
        encoder->enableEncode(false);
    }
}

// The H.264 session asks for the hardware encoder, by its id, and says it
// uses one; the HEVC session asks for no encoder in particular.
TEST(VT264EncodeFilter, TheH264SessionAsksForTheHardwareEncoderByItsId) {
    using K = platform::VTCompressionPropertyKey;
    auto buffer = nv12Buffer(syntheticPicture(kW, kH, 0));
    struct Row {
        std::shared_ptr<VTEncodeFilter> encoder;
        bool hardware;
        std::string id;
    };
    const Row rows[] = {
        {std::make_shared<VT264EncodeFilter>(), true, "com.apple.videotoolbox.videoencoder.h264.gva"},
        {std::make_shared<VT265EncodeFilter>(), false, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.hardware ? "h264" : "hevc");
        r.encoder->enableEncode(true);
        r.encoder->processMediaSample(rawSample(buffer, 0, params(0, 500, 15)), nullptr);
        ASSERT_NE(r.encoder->session(), nullptr);
        const auto& spec = r.encoder->session()->encoderSpecification();
        EXPECT_EQ(spec.requireHardwareAcceleratedVideoEncoder, r.hardware);
        EXPECT_EQ(spec.enableHardwareAcceleratedVideoEncoder, r.hardware);
        EXPECT_EQ(spec.encoderID, r.id);
        EXPECT_EQ(r.encoder->session()->property(K::UsingHardwareAcceleratedVideoEncoder), r.hardware ? 1 : 0);
        r.encoder->enableEncode(false);
    }
}

// One key and value of the parameter string on a live session: with
// B-frames the values stand, without them the interval is the frame rate
// and the duration 1 s; "infinite" and other keys change nothing.
TEST(VT264EncodeFilter, EncoderParamsSetTheKeyFrameWindowByTheBFrames) {
    using K = platform::VTCompressionPropertyKey;
    auto encoder = std::make_shared<VT264EncodeFilter>();
    encoder->enableEncode(true);
    auto buffer = nv12Buffer(syntheticPicture(kW, kH, 0));
    encoder->processMediaSample(rawSample(buffer, 0, params(0, 500, 15)), nullptr);
    const auto& session = encoder->session();
    ASSERT_NE(session, nullptr);
    struct Row {
        const char* key;
        const char* value;
        int bframes;
        K property;
        std::int64_t want;
    };
    const Row rows[] = {
        {"gop", "60", 0, K::MaxKeyFrameInterval, 15},
        {"gop", "60", 2, K::MaxKeyFrameInterval, 60},
        {"gop", "infinite", 2, K::MaxKeyFrameInterval, 60},
        {"gop_duration", "2", 0, K::MaxKeyFrameIntervalDuration, 1},
        {"gop_duration", "2", 1, K::MaxKeyFrameIntervalDuration, 2},
        {"fps", "5", 2, K::ExpectedFrameRate, 15},
    };
    for (const Row& r : rows) {
        encoder->setEncoderParams(session, r.key, r.value, 15, 500, r.bframes);
        EXPECT_EQ(session->property(r.property), r.want) << r.key << "=" << r.value << " bframes " << r.bframes;
    }
    encoder->enableEncode(false);
}

// Session creation reads every ':'-separated token of the parameter string
// and logs it, an empty one too (an unset string is one empty token); only a
// key with a value is applied.
TEST(VT264EncodeFilter, EveryTokenOfTheParameterStringIsLogged) {
    struct Case {
        const char* params;  // null: none given
        std::vector<std::string> lines;
        std::int64_t interval;  // key-frame interval of the session (25 fps, 2 B-frames: 75 unless set)
    };
    const Case cases[] = {
        {nullptr, {"parse param:,value:"}, 75},
        {"gop=60", {"parse param:gop,value:60"}, 60},
        {"gop=60::gop", {"parse param:gop,value:60", "parse param:,value:", "parse param:gop,value:"}, 60},
        {"gop:gop_duration=2:",
         {"parse param:gop,value:", "parse param:gop_duration,value:2", "parse param:,value:"},
         75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params ? c.params : "(none)");
        auto log = LogCapture::install();
        auto encoder = std::make_shared<VT264EncodeFilter>();
        encoder->enableEncode(true);
        auto p = params(0, 400, 25);
        p[kVLVideo_MaxBFrames] = 2;
        if (c.params) p[kVLVideo_EncodeParams] = c.params;
        encoder->processMediaSample(rawSample(nv12Buffer(syntheticPicture(kW, kH, 0)), 0, p), nullptr);
        ASSERT_NE(encoder->session(), nullptr);
        EXPECT_EQ(encoder->session()->property(platform::VTCompressionPropertyKey::MaxKeyFrameInterval), c.interval);
        encoder->enableEncode(false);
        ZQVideolibLoger::shareInstance().setDelegate(nullptr);
        std::vector<std::string> got;
        for (const auto& l : log->lines) {
            const auto at = l.msg.find("parse param:");
            if (at != std::string::npos) got.push_back(l.msg.substr(at));
        }
        EXPECT_EQ(got, c.lines);
    }
}

// The previous frame's tick is the filter's own and can be read and set: a
// tick set more than 3 s back replaces the session at the next frame, with
// no size-change line; a tick at the last frame's keeps it.
TEST(VT264EncodeFilter, TheLastFramesTickDecidesAGapThatReplacesTheSession) {
    auto log = LogCapture::install();
    auto encoder = std::make_shared<VT264EncodeFilter>();
    encoder->enableEncode(true);
    auto buffer = nv12Buffer(syntheticPicture(kW, kH, 0));
    const std::int64_t before = TimerUtils::getTickCount();
    encoder->processMediaSample(rawSample(buffer, 0, params(0, 500, 15)), nullptr);
    const std::int64_t after = TimerUtils::getTickCount();
    EXPECT_GE(encoder->lastTickCount(), before);
    EXPECT_LE(encoder->lastTickCount(), after);
    ASSERT_EQ(encoder->sessionCreateCount(), 1);

    encoder->setLastTickCount(TimerUtils::getTickCount());
    encoder->processMediaSample(rawSample(buffer, 40, params(0, 500, 15)), nullptr);
    EXPECT_EQ(encoder->sessionCreateCount(), 1);
    encoder->setLastTickCount(TimerUtils::getTickCount() - 3001);
    encoder->processMediaSample(rawSample(buffer, 80, params(0, 500, 15)), nullptr);
    EXPECT_EQ(encoder->sessionCreateCount(), 2);
    EXPECT_EQ(log->count("encode size(or bF) changed"), 0u);
    EXPECT_EQ(VT264EncodeFilter::getPathForWrite(), platform::Bundle::documentsDirectory().string());
    encoder->enableEncode(false);
}

// A session that can no longer complete its frames is closed all the same,
// and the line says why with the session's own status.
TEST(VT264EncodeFilter, ClosingASessionThatCannotCompleteItsFramesLogsItsStatus) {
    auto log = LogCapture::install();
    auto encoder = std::make_shared<VT264EncodeFilter>();
    encoder->enableEncode(true);
    auto buffer = nv12Buffer(syntheticPicture(kW, kH, 0));
    encoder->processMediaSample(rawSample(buffer, 0, params(0, 500, 15)), nullptr);
    ASSERT_NE(encoder->session(), nullptr);
    encoder->session()->invalidate();
    encoder->closeSession();
    EXPECT_EQ(encoder->session(), nullptr);
    EXPECT_EQ(
        log->count("VTCompressionSessionCompleteFrames error status=" + std::to_string(platform::kVTInvalidSessionErr)),
        1u);
    EXPECT_EQ(log->count("close Session end"), 1u);
    encoder->enableEncode(false);
}

TEST(VT264EncodeFilter, SessionSettingsFromTheFrame) {
    auto log = LogCapture::install();
    auto encoder = std::make_shared<VT264EncodeFilter>();
    auto sink = std::make_shared<EncodedSink>();
    encoder->setDownstream(sink);
    encoder->enableEncode(true);
    auto buffer = nv12Buffer(syntheticPicture(kW, kH, 0));
    // No encode width: an error report, no session, still YES.
    auto p = params(0, 0, 0);
    p.erase(kVLVideo_EncodeWidth);
    EXPECT_TRUE(encoder->processMediaSample(rawSample(buffer, 0, p), nullptr));
    EXPECT_EQ(log->count("invalid width: 0 or height:128"), 1u);
    EXPECT_EQ(encoder->session(), nullptr);
    // Width 180 becomes 192; bit rate 0 becomes w*h/768, below 400 so raised by a fifth.
    p = params(0, 0, 0, 180, kH);
    encoder->processMediaSample(rawSample(buffer, 40, p), nullptr);
    ASSERT_NE(encoder->session(), nullptr);
    EXPECT_EQ(encoder->width(), 192);
    using K = platform::VTCompressionPropertyKey;
    EXPECT_EQ(encoder->session()->property(K::ExpectedFrameRate), 15);
    EXPECT_EQ(encoder->session()->property(K::MaxKeyFrameInterval), 15);
    EXPECT_EQ(encoder->session()->property(K::AverageBitRate), std::int64_t(192 * kH / 768 * 1000 * 1.2));
    // B-frames above 2 count as 2 and re-create the session with a 3 s window.
    p[kVLVideo_MaxBFrames] = 5;
    p[kVLVideo_EncodeParams] = "gop=60:gop_duration=2:gop";
    encoder->processMediaSample(rawSample(buffer, 80, p), nullptr);
    EXPECT_EQ(encoder->sessionCreateCount(), 2);
    EXPECT_EQ(encoder->session()->property(K::AllowFrameReordering), 1);
    EXPECT_EQ(encoder->session()->property(K::MaxFrameDelayCount), 2);
    EXPECT_EQ(encoder->session()->property(K::MaxKeyFrameInterval), 60);
    EXPECT_EQ(encoder->session()->property(K::MaxKeyFrameIntervalDuration), 2);
    // A bit-rate change alone goes to the live session.
    p[kVLVideo_EncodeBitrate] = 500;
    encoder->processMediaSample(rawSample(buffer, 120, p), nullptr);
    EXPECT_EQ(encoder->sessionCreateCount(), 2);
    EXPECT_EQ(encoder->session()->property(K::AverageBitRate), 500000);
    encoder->enableEncode(false);
    EXPECT_EQ(encoder->session(), nullptr);
    ZQVideolibLoger::shareInstance().setDelegate(nullptr);
}

// The meeting's H.264 session keeps its key frames within a short rate
// window: the uplink sends at little more than the stream's rate, so a key
// frame of many frames' worth of bits holds every frame behind it. Four
// seconds of the synthetic camera at 720p and 1500 kbit/s, a key frame each
// second: on the rate alone they grew to 73 KB (0.4 s of the rate); none may
// be more than a quarter of a second of it.
TEST(VT264EncodeFilter, KeyFramesStayWithinAShortWindowOfTheRate) {
    constexpr int w = 1280, h = 720, fps = 25, kbps = 1500;
    auto encoder = std::make_shared<VT264EncodeFilter>();
    auto sink = std::make_shared<EncodedSink>();
    encoder->setDownstream(sink);
    encoder->enableEncode(true);
    const auto p = params(0, kbps, fps, w, h);
    platform::CVPixelBufferRef frame;
    platform::CVPixelBuffer::create(w, h, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &frame);
    for (int i = 0; i < 4 * fps; ++i) {
        platform::SyntheticCamera::paint(*frame, std::uint32_t(i));
        encoder->processMediaSample(rawSample(frame, std::uint64_t(i) * 40, p), nullptr);
    }
    encoder->destroyEncoderForChange();
    std::size_t keys = 0, largestKey = 0;
    for (const auto& s : sink->take()) {
        const std::size_t n = s->sampleBuffer()->dataBuffer()->dataLength();
        if (s->naluType() != 10005) continue;
        ++keys;
        largestKey = std::max(largestKey, n);
    }
    EXPECT_EQ(keys, 4u);
    EXPECT_LE(largestKey, std::size_t(kbps) * 1000 / 8 / 4);
    encoder->enableEncode(false);
}

// B-frames asked of the HEVC session widen its key-frame window but never
// reorder its frames: the outputs leave in input order.
TEST(VT265EncodeFilter, BFramesNeverReorderTheOutput) {
    using K = platform::VTCompressionPropertyKey;
    auto encoder = std::make_shared<VT265EncodeFilter>();
    auto sink = std::make_shared<EncodedSink>();
    encoder->setDownstream(sink);
    encoder->enableEncode(true);
    auto p = params(3, 400, 25);
    p[kVLVideo_MaxBFrames] = 2;
    for (int i = 0; i < 12; ++i)
        encoder->processMediaSample(rawSample(nv12Buffer(syntheticPicture(kW, kH, i)), std::uint64_t(i + 1) * 40, p),
                                    nullptr);
    ASSERT_NE(encoder->session(), nullptr);
    EXPECT_EQ(encoder->session()->property(K::AllowFrameReordering), 0);
    EXPECT_EQ(encoder->session()->property(K::MaxFrameDelayCount), 0);
    EXPECT_EQ(encoder->session()->property(K::MaxKeyFrameInterval), 75);
    EXPECT_EQ(encoder->session()->property(K::MaxKeyFrameIntervalDuration), 3);
    EXPECT_EQ(encoder->session()->property(K::BaseLayerFrameRate), 4);
    encoder->destroyEncoderForChange();
    const auto out = sink->take();
    ASSERT_EQ(out.size(), 12u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i]->pts(), (i + 1) * 40) << "frame " << i;
        // No stamp is pushed back at the key picture: each dts is its pts - 1.
        EXPECT_EQ(out[i]->dts(), out[i]->pts() - 1) << "frame " << i;
    }
    encoder->enableEncode(false);
}

// Each hardware-shaped encoder tells its session's life in its own words:
// switching on, creating, closing when switched off and going away.
TEST(VTEncodeFilter, SessionLifeIsLoggedInEachCodecsWords) {
    struct Case {
        int id;
        std::vector<std::string> lines;  // in this order
    };
    const Case cases[] = {
        {0,
         {"enableEncode 1", "before create VT", "end create VT", "create session", "enableEncode 0",
          "close session when call enableEncode 0", "close Session start", "VTCompressionSessionCompleteFrames end",
          "VTCompressionSessionInvalidate sleep end", "CFRelease end", "close Session end",
          "after closeSession in dealloc"}},
        {3,
         {"enableEncode 1", "createSession start!", "VT265Enc width= 192,height=128,frameRate=25,bitrate=400",
          "frameRate = 25, iBaseLayerFrameRate=4", "createSession end!", "enableEncode 0",
          "close session when call enableEncode 0", "close Session start!", "close Session end!",
          "after closeSession in dealloc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto log = LogCapture::install();
        {
            std::shared_ptr<VTEncodeFilter> encoder;
            if (c.id == 0)
                encoder = std::make_shared<VT264EncodeFilter>();
            else
                encoder = std::make_shared<VT265EncodeFilter>();
            encoder->setDownstream(std::make_shared<EncodedSink>());
            encoder->enableEncode(true);
            encoder->processMediaSample(rawSample(nv12Buffer(syntheticPicture(kW, kH, 0)), 0, params(c.id, 400, 25)),
                                        nullptr);
            encoder->enableEncode(false);
        }
        ZQVideolibLoger::shareInstance().setDelegate(nullptr);
        std::size_t at = 0;
        for (const auto& wanted : c.lines) {
            const auto found =
                std::find_if(log->lines.begin() + std::ptrdiff_t(at), log->lines.end(),
                             [&](const LogCapture::Line& l) { return l.msg.find(wanted) != std::string::npos; });
            ASSERT_NE(found, log->lines.end()) << "missing, or out of order: " << wanted;
            at = std::size_t(found - log->lines.begin()) + 1;
        }
    }
}

TEST(VTEncodeFilter, KeyFrameRequestGivesAnIdrOnBothCodecs) {
    for (int id : {0, 3}) {
        std::shared_ptr<VTEncodeFilter> encoder;
        if (id == 0)
            encoder = std::make_shared<VT264EncodeFilter>();
        else
            encoder = std::make_shared<VT265EncodeFilter>();
        auto sink = std::make_shared<EncodedSink>();
        encoder->setDownstream(sink);
        encoder->enableEncode(true);
        for (int i = 0; i < 10; ++i) {
            if (i == 6) encoder->requestKeyFrame();
            encoder->processMediaSample(
                rawSample(nv12Buffer(syntheticPicture(kW, kH, i)), std::uint64_t(i) * 40, params(id)), nullptr);
        }
        encoder->destroyEncoderForChange();  // flushes what the encoder still holds
        auto out = sink->take();
        ASSERT_EQ(out.size(), 10u) << id;
        const std::int64_t keyCode = id == 0 ? 10005 : 20019;
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(out[i]->naluType() == keyCode, i == 0 || i == 6) << "id " << id << " frame " << i;
            EXPECT_EQ(out[i]->pts(), std::uint64_t(i) * 40);
        }
    }
}

namespace {
struct Deliveries : ZQVideoLiveEncodeDelegate {
    std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> got;
    void onEncodedFrame(const std::vector<std::uint8_t>& data, std::int64_t type, std::int64_t, std::int64_t,
                        std::int32_t, std::int32_t) override {
        got.emplace_back(type, data);
    }
};

// An H.264 sample of length-prefixed units with an SPS/PPS format.
ZQMediaSample::Ref h264Sample(const std::vector<std::vector<std::uint8_t>>& units) {
    std::vector<std::uint8_t> bytes;
    for (const auto& u : units) {
        const auto n = std::uint32_t(u.size());
        bytes.insert(bytes.end(),
                     {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
        bytes.insert(bytes.end(), u.begin(), u.end());
    }
    // Parameter sets of a real stream, so the format description is valid.
    X264EncodeFilter encoder;
    encoder.enableEncode(true);
    auto p = params(1);
    encoder.processMediaSample(rawSample(nv12Buffer(syntheticPicture(kW, kH, 0)), 0, p), nullptr);
    ZQSampleAttributes attributes;
    attributes.pts = 500;
    attributes.dts = 480;
    return ZQMediaSample::initWithBlockBuffer(platform::CMBlockBuffer::createWithCopy(bytes.data(), bytes.size()),
                                              encoder.formatDescription(), &attributes);
}
}  // namespace

TEST(EncodeCallbackFilter, H264FramesWithoutSeiAndParameterSetsBeforeIdr) {
    auto delegate = std::make_shared<Deliveries>();
    EncodeCallbackFilter filter(delegate);
    const std::vector<std::uint8_t> sei{0x06, 0x05, 0x01, 0x80}, idr{0x65, 0x88, 0x80, 0x40};
    EXPECT_TRUE(filter.processMediaSample(h264Sample({sei, sei, idr}), nullptr));
    ASSERT_EQ(delegate->got.size(), 3u);
    EXPECT_EQ(delegate->got[0].first, 10007);
    EXPECT_EQ(delegate->got[0].second[0] & 0x1f, 7);  // a bare SPS
    EXPECT_EQ(delegate->got[1].first, 10008);
    EXPECT_EQ(delegate->got[2].first, 10005);
    EXPECT_EQ(delegate->got[2].second, (std::vector<std::uint8_t>{0, 0, 0, 4, 0x65, 0x88, 0x80, 0x40}));
    struct Case {
        std::uint8_t header;
        std::int64_t code;
    };
    for (const Case c : {Case{0x21, 10041}, Case{0x41, 10041}, Case{0x01, 10001}}) {
        delegate->got.clear();
        EXPECT_TRUE(filter.processMediaSample(h264Sample({{c.header, 0x9a, 0x10}}), nullptr));
        ASSERT_EQ(delegate->got.size(), 1u);
        EXPECT_EQ(delegate->got[0].first, c.code) << int(c.header);
    }
    delegate->got.clear();
    EXPECT_FALSE(filter.processMediaSample(h264Sample({{0x09, 0xf0}}), nullptr));  // access unit delimiter
    EXPECT_TRUE(delegate->got.empty());
    filter.getTimeFromCapture2FinishEncode();
    EXPECT_EQ(filter.getTimeFromCapture2FinishEncode(), 0u);
}

// The capture stamps are the 32-bit tick: a frame captured just before the
// tick wraps and encoded just after it took the few milliseconds between.
TEST(EncodeCallbackFilter, CaptureToEncodeTimeHoldsAcrossTheTickWrap) {
    auto clock = std::make_shared<platform::FakeClock>(1700000000000, (std::int64_t(1) << 32) - 10);
    platform::ScopedClock scoped(clock);
    auto delegate = std::make_shared<Deliveries>();
    EncodeCallbackFilter filter(delegate);
    auto sample = h264Sample({{0x01, 0x9a, 0x10}});
    sample->setPts(TimerUtils::getTickCount());
    clock->advance(30);
    ASSERT_LT(TimerUtils::getTickCount(), 100u);  // wrapped
    filter.processMediaSample(sample, nullptr);
    EXPECT_EQ(filter.getTimeFromCapture2FinishEncode(), 30u);
}

TEST(EncodeCallbackFilter, HevcKeyFrameGoesOutAfterItsParameterSetsInStartCodeForm) {
    auto delegate = std::make_shared<Deliveries>();
    EncodeCallbackFilter filter(delegate);
    ZQVideoFrameDescription desc;
    auto sample =
        ZQMediaSample::initWithData(std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{
                                        0, 0, 0, 3, 0x26, 0x01, 0xaf, 0, 0, 0, 2, 0x02, 0x01}),
                                    desc);
    sample->setNaluType(20019);
    sample->setExtraData(
        std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0, 0, 0, 1, 0x40}));
    EXPECT_TRUE(filter.processMediaSample(sample, nullptr));
    ASSERT_EQ(delegate->got.size(), 2u);
    EXPECT_EQ(delegate->got[0].first, 20032);
    EXPECT_EQ(delegate->got[1].first, 20019);
    EXPECT_EQ(delegate->got[1].second,
              (std::vector<std::uint8_t>{0, 0, 0, 1, 0x26, 0x01, 0xaf, 0, 0, 0, 1, 0x02, 0x01}));
    sample->setNaluType(20005);
    delegate->got.clear();
    filter.processMediaSample(sample, nullptr);
    ASSERT_EQ(delegate->got.size(), 1u);
}

// The debugging dump writes each length-prefixed unit in start-code form,
// stops where four bytes or fewer remain, and writes nothing while no dump
// file is open.
TEST(EncodeCallbackFilter, TheDumpWritesEachUnitAfterAStartCodeOnlyWhileAFileIsOpen) {
    const auto dir = std::filesystem::temp_directory_path() / ("ecf-dump-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "dump.h264").string();
    auto read = [&path] {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    const std::vector<std::uint8_t> units{0, 0, 0, 3, 0x65, 0x88, 0x80, 0, 0, 0, 2, 0x41, 0x9a, 0, 0, 0, 9};
    auto block = platform::CMBlockBuffer::createWithCopy(units.data(), units.size());

    EncodeCallbackFilter::closeDumpFile();
    EncodeCallbackFilter::writeData(block);  // no file: nothing anywhere
    ASSERT_TRUE(EncodeCallbackFilter::openDumpFile(path));
    EncodeCallbackFilter::writeData(block);
    EncodeCallbackFilter::writeData(platform::CMBlockBuffer::createWithCopy(units.data(), 4));
    EXPECT_EQ(read(), (std::vector<std::uint8_t>{0, 0, 0, 1, 0x65, 0x88, 0x80, 0, 0, 0, 1, 0x41, 0x9a}));
    EncodeCallbackFilter::closeDumpFile();
    EncodeCallbackFilter::writeData(block);
    EXPECT_EQ(read().size(), 13u);

    const char* saved = std::getenv("XDG_DOCUMENTS_DIR");
    const std::string before = saved ? saved : "";
    ::setenv("XDG_DOCUMENTS_DIR", dir.c_str(), 1);
    EXPECT_EQ(EncodeCallbackFilter::getPathForWrite(), dir.string());
    if (saved)
        ::setenv("XDG_DOCUMENTS_DIR", before.c_str(), 1);
    else
        ::unsetenv("XDG_DOCUMENTS_DIR");
    std::filesystem::remove_all(dir);
}

// A frame the encoder holds back for its B-frame delay yields no output
// and is reported as a processing error ("ProcessError", error value 1).
TEST(SoftwareEncoders, AFrameTheEncoderHoldsBackIsReportedAsAProcessError) {
    for (int id : {1, 2}) {
        SCOPED_TRACE(id == 1 ? "x264" : "x265");
        ErrorReports errors;
        const std::vector<std::string>& reports = errors.contents;
        std::shared_ptr<ZQVideoEncoder> encoder;
        if (id == 1)
            encoder = std::make_shared<X264EncodeFilter>();
        else
            encoder = std::make_shared<QDX265EncodeFilter>();
        encoder->enableEncode(true);
        encoder->processMediaSample(rawSample(nv12Buffer(syntheticPicture(kW, kH, 0)), 0, params(id)), nullptr);
        ASSERT_FALSE(reports.empty());
        EXPECT_NE(reports.front().find("ProcessError"), std::string::npos) << reports.front();
    }
}
