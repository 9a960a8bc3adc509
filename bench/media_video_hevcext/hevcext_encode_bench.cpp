// Stock x265 3.5 (the system's shared library, loaded apart from the
// extended one) against the extended x265 linked into this program, on a
// camera clip made from a photograph ("photo") and on generated camera-like
// ("camera") and screen-like ("screen") clips at 720p and 1080p.
//
// Encoders: "standin" is stock x265 at the speed-extension preset's standard
// values (what the software HEVC filter applies on stock x265), "extended"
// the extended x265 at the same values with the preset's extension options
// and those of the product's default string as the software HEVC filter
// hands them over (its open rules applied to these parameters), "faster"
// and "veryfast" stock presets. Same rate control
// for all: ABR at four rates, VBV at twice the rate, zero-latency tune,
// adaptive quantisation off (as the filter's parameter string has it).
// Counters: fps (wall clock, flush included), cpu_fps (frames per second of
// the process's CPU time over the same span: the measure that holds on a
// loaded machine), fps_spread and cpu_fps_spread (of the runs of a point,
// ORVANE_HEVCEXT_RUNS), load1 (the machine's load average as the encode ended),
// kbps, PSNR-Y and SSIM as x265 measures them; the bdrate entries give the
// Bjontegaard delta rate of each encoder against the stand-in (negative:
// fewer bits at equal quality) and the speed ratios by both clocks, and the
// same for the extended encoder against stock "faster".
// To take the rate control out of a comparison, ORVANE_HEVCEXT_QPS="a,b,c,d"
// codes the four points of every encoder at these constant QPs instead (the
// BD-rate then weighs the coding decisions alone); ORVANE_HEVCEXT_ALL=
// "name=value,..." hands x265 options to every encoder alike.
// ORVANE_HEVCEXT_SETTINGS=product codes every encoder at the x265 items of
// the product's default parameter string as well (B pictures, the short
// lookahead, no psycho-visual RD...), over the shared settings and under
// ORVANE_HEVCEXT_ALL; the frame threads stay the rows' own.
#include "media/video/encode/QDX265EncodeFilter.h"
#include "media/video/encode/SoftEncodeSupport.h"
#include "media/video/encode/SpeedExtParams.h"
#include "media/video/hevcext/BjontegaardDelta.h"

#include <benchmark/benchmark.h>

#include <stb/stb_image.h>
#include <x265.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int kFrames = 40;
constexpr int kFps = 25;

// ---------------------------------------------------------------- clips

struct Clip {
    int width, height;
    std::vector<std::vector<uint8_t>> frames;  // I420
};

uint32_t hash(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// A camera-like scene: lit gradient, moving texture, a moving disc, light
// sensor noise (one pixel in four off by one). Stronger noise capped the
// quality of every encoder near the same level, whatever the rate, and
// with it the meaning of a BD-rate; the camera rates keep the quality
// between some 32 and 46 dB, where it still follows the rate.
void cameraFrame(int w, int h, int n, uint8_t* yp, uint8_t* up, uint8_t* vp) {
    const double sx = 0.75 * n, sy = 0.4 * n;
    const double cx = w * (0.2 + 0.6 * (n % kFrames) / kFrames), cy = h * 0.5 + h * 0.2 * std::sin(n / 7.0);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const double x = c + sx, y = r + sy;
            double v = 60 + 100.0 * r / h + 35 * std::sin(x / 23.0) * std::cos(y / 17.0) + 12 * std::sin((x - y) / 3.7);
            const double d = std::hypot(c - cx, r - cy);
            if (d < h / 8.0) v = 200 - 30 * d / (h / 8.0);
            {
                const uint32_t g = hash(c, r, n) % 8;
                v += g == 0 ? -1 : g == 1 ? 1 : 0;
            }
            yp[r * w + c] = static_cast<uint8_t>(std::min(255.0, std::max(0.0, v)));
        }
    for (int r = 0; r < h / 2; ++r)
        for (int c = 0; c < w / 2; ++c) {
            up[r * (w / 2) + c] = static_cast<uint8_t>(128 + 20 * std::sin((c + sx / 2) / 31.0));
            vp[r * (w / 2) + c] = static_cast<uint8_t>(128 + 20 * std::cos((r + sy / 2) / 29.0));
        }
}

// Screen content: a scrolling document of text-like glyphs on white and a
// flat window that moves across it for part of the clip.
void screenFrame(int w, int h, int n, uint8_t* yp, uint8_t* up, uint8_t* vp) {
    const int scroll = 3 * n, lineH = h / 40, glyphW = w / 160;
    const int winX = (w / 10) + (n >= 10 && n < 30 ? (n - 10) * w / 60 : n >= 30 ? 20 * w / 60 : 0);
    const int winY = h / 5, winW = w / 3, winH = h / 3;
    for (int r = 0; r < h; ++r) {
        const int docY = r + scroll, line = docY / lineH, inLine = docY % lineH;
        for (int c = 0; c < w; ++c) {
            uint8_t v = 250;
            const int glyph = c / glyphW, inGlyph = c % glyphW;
            const bool textRow = inLine > lineH / 5 && inLine < lineH - lineH / 5 && c > w / 20 && c < w - w / 8;
            const uint32_t g = hash(glyph, line, 1);
            if (textRow && (g % 6) != 0 && (hash(glyph, line, inLine) % 4) != 0 && inGlyph < glyphW - 1 &&
                (line % 9) != 0)
                v = 30;
            if (c >= winX && c < winX + winW && r >= winY && r < winY + winH)
                v = (r - winY < lineH || c == winX || c == winX + winW - 1) ? 90 : 215;
            yp[r * w + c] = v;
        }
    }
    for (int i = 0; i < w / 2 * h / 2; ++i) up[i] = vp[i] = 128;
    for (int r = winY / 2; r < (winY + winH) / 2; ++r)
        for (int c = winX / 2; c < std::min(w / 2, (winX + winW) / 2); ++c) up[r * (w / 2) + c] = 150;
}

// ------------------------------------------------- photographic camera clip

// A camera pointed at a real scene: a photograph (ORVANE_HEVCEXT_PHOTO, by
// default one of Debian's wallpaper photographs that scripts/deps installs)
// seen through a hand-held camera that pans by fractions of a pixel a frame,
// sways a little and slowly zooms in, with a subject (an ellipse of the
// photograph around the upper dog's head) swaying across the scene on its
// own, blurred along its motion over the exposure, and sensor noise of about
// one level on luma and 0.7 on chroma, new every frame (a webcam after its
// own denoiser; more noise caps every encoder's PSNR near one level).
constexpr const char* kDefaultPhoto = "/usr/share/backgrounds/friends_by_Aitzol_Berasategi.jpg";

struct Photo {
    int width = 0, height = 0;
    std::vector<float> plane[3];  // Y, U, V at full size
};

const Photo& photo() {
    static const Photo ph = [] {
        const char* env = std::getenv("ORVANE_HEVCEXT_PHOTO");
        const std::string path = env && *env ? env : kDefaultPhoto;
        int w = 0, h = 0, n = 0;
        unsigned char* rgb = stbi_load(path.c_str(), &w, &h, &n, 3);
        if (!rgb)
            throw std::runtime_error("photographic clip: cannot read " + path +
                                     " (install lomiri-wallpapers-16.04 by scripts/deps, or name a photograph"
                                     " of at least 1280x720 in ORVANE_HEVCEXT_PHOTO)");
        Photo p;
        p.width = w;
        p.height = h;
        for (auto& pl : p.plane) pl.resize(size_t(w) * h);
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            const float r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
            p.plane[0][i] = 16 + (65.481f * r + 128.553f * g + 24.966f * b) / 255;
            p.plane[1][i] = 128 + (-37.797f * r - 74.203f * g + 112.0f * b) / 255;
            p.plane[2][i] = 128 + (112.0f * r - 93.786f * g - 18.214f * b) / 255;
        }
        stbi_image_free(rgb);
        return p;
    }();
    return ph;
}

float bilinear(const std::vector<float>& p, int w, int h, double x, double y) {
    x = std::clamp(x, 0.0, w - 1.001);
    y = std::clamp(y, 0.0, h - 1.001);
    const int xi = int(x), yi = int(y);
    const float ax = float(x - xi), ay = float(y - yi);
    const float* a = &p[size_t(yi) * w + xi];
    return (a[0] * (1 - ax) + a[1] * ax) * (1 - ay) + (a[w] * (1 - ax) + a[w + 1] * ax) * ay;
}

// The photograph's plane averaged down (or spread up) to a canvas of cw x ch
// covering the source rectangle (x0, y0, sw, sh): what the lens and the
// sensor's own filter make of the scene.
std::vector<float> canvas(const std::vector<float>& src, int srcW, int srcH, double x0, double y0, double sw, double sh,
                          int cw, int ch) {
    std::vector<float> out(size_t(cw) * ch);
    const double fx = sw / cw, fy = sh / ch;
    if (fx < 1 || fy < 1) {  // spread up: between the photograph's pixels
        for (int r = 0; r < ch; ++r)
            for (int c = 0; c < cw; ++c)
                out[size_t(r) * cw + c] =
                    bilinear(src, srcW, srcH, x0 + (c + 0.5) * fx - 0.5, y0 + (r + 0.5) * fy - 0.5);
        return out;
    }
    for (int r = 0; r < ch; ++r) {
        const int ya = std::clamp(int(y0 + r * fy), 0, srcH - 1);
        const int yb = std::clamp(int(y0 + (r + 1) * fy), ya + 1, srcH);
        for (int c = 0; c < cw; ++c) {
            const int xa = std::clamp(int(x0 + c * fx), 0, srcW - 1);
            const int xb = std::clamp(int(x0 + (c + 1) * fx), xa + 1, srcW);
            double sum = 0;
            for (int y = ya; y < yb; ++y)
                for (int x = xa; x < xb; ++x) sum += src[size_t(y) * srcW + x];
            out[size_t(r) * cw + c] = float(sum / ((yb - ya) * (xb - xa)));
        }
    }
    return out;
}

// Roughly Gaussian noise of the given deviation from a hash (sum of four
// uniforms), the same every run.
float noise(uint32_t a, uint32_t b, uint32_t c, float sigma) {
    const uint32_t h1 = hash(a, b, c), h2 = hash(c, a, b ^ 0x5bd1e995u);
    const float s = float(h1 & 0xffff) + float(h1 >> 16) + float(h2 & 0xffff) + float(h2 >> 16);
    return (s / 65535.0f - 2.0f) * 1.732f * sigma;
}

void photoClip(Clip& out) {
    const Photo& ph = photo();
    const int w = out.width, h = out.height;
    // The 16:9 part of the photograph around the two dogs, a fifth wider
    // than the picture so the pan and the sway stay inside it.
    const double sw = std::min<double>(ph.width, ph.height * 16.0 / 9), sh = sw * 9 / 16;
    const double sy = std::clamp(ph.height * 0.40 - sh / 2, 0.0, ph.height - sh);
    const int cw = int(w * 1.2), chh = int(h * 1.2);
    std::vector<float> cv[3];
    for (int i = 0; i < 3; ++i)
        cv[i] = canvas(ph.plane[i], ph.width, ph.height, (ph.width - sw) / 2, sy, sw, sh, cw, chh);
    // The subject in canvas coordinates: around the upper dog's head.
    const double subX = cw * 0.41, subY = chh * 0.23, subA = cw * 0.09, subB = chh * 0.17;
    for (int n = 0; n < kFrames; ++n) {
        std::vector<uint8_t> f(size_t(w) * h * 3 / 2);
        // The camera: a pan of 0.6 and 0.23 pixel a frame, a sway of a few
        // pixels over a second and a half, a zoom of 3 % over the clip.
        const double t = n;
        const double zoom = 1.0 / (1.0 + 0.03 * t / kFrames);
        const double camX = cw * 0.08 + 0.6 * t + 2.5 * std::sin(t / 6.0);
        const double camY = chh * 0.08 + 0.23 * t + 1.5 * std::sin(t / 4.3 + 1);
        // The subject's offset over the frame's exposure (half a frame).
        auto subOffset = [&](double tt) {
            return std::pair{9.0 * std::sin(tt / 5.0) * w / 1280, 4.0 * std::sin(tt / 7.0 + 0.5) * w / 1280};
        };
        const auto [dx0, dy0] = subOffset(t - 0.25);
        const auto [dx1, dy1] = subOffset(t + 0.25);
        for (int plane = 0; plane < 3; ++plane) {
            const int pw = plane ? w / 2 : w, phh = plane ? h / 2 : h, scale = plane ? 2 : 1;
            uint8_t* dst = f.data() + (plane == 0 ? 0 : plane == 1 ? size_t(w) * h : size_t(w) * h * 5 / 4);
            const float sigma = plane ? 0.7f : 1.0f;
            for (int r = 0; r < phh; ++r)
                for (int c = 0; c < pw; ++c) {
                    // Where the picture's pixel looks into the canvas.
                    const double x = camX + (c * scale + 0.5 * (scale - 1)) * zoom * cw / (w * 1.2);
                    const double y = camY + (r * scale + 0.5 * (scale - 1)) * zoom * chh / (h * 1.2);
                    float v = 0;
                    // Four samples over the exposure: the subject blurs along its path.
                    for (int k = 0; k < 4; ++k) {
                        const double a = (k + 0.5) / 4;
                        const double sx = x - (dx0 + (dx1 - dx0) * a), sy2 = y - (dy0 + (dy1 - dy0) * a);
                        const double ex = (sx - subX) / subA, ey = (sy2 - subY) / subB;
                        v += ex * ex + ey * ey < 1 ? bilinear(cv[plane], cw, chh, sx, sy2)
                                                   : bilinear(cv[plane], cw, chh, x, y);
                    }
                    v = v / 4 + noise(uint32_t(c), uint32_t(r), uint32_t(n * 3 + plane), sigma);
                    dst[size_t(r) * pw + c] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
                }
        }
        out.frames.push_back(std::move(f));
    }
}

const Clip& clip(const std::string& kind, int height) {
    static std::map<std::pair<std::string, int>, std::unique_ptr<Clip>> cache;
    auto& slot = cache[{kind, height}];
    if (!slot) {
        auto made = std::make_unique<Clip>();
        made->height = height;
        made->width = height * 16 / 9;
        const int w = made->width, h = height;
        if (kind == "photo") {
            photoClip(*made);
        } else {
            for (int n = 0; n < kFrames; ++n) {
                std::vector<uint8_t> f(w * h * 3 / 2);
                uint8_t* u = f.data() + w * h;
                uint8_t* v = u + w * h / 4;
                (kind == "camera" ? cameraFrame : screenFrame)(w, h, n, f.data(), u, v);
                made->frames.push_back(std::move(f));
            }
        }
        slot = std::move(made);
    }
    return *slot;
}

// -------------------------------------------------------------- encoders

const x265_api* stockApi() {
    static const x265_api* api = [] {
        // Kept apart from the extended x265 of this program.
        void* h = dlopen("libx265.so.199", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (!h) return static_cast<const x265_api*>(nullptr);
        using get_t = const x265_api* (*)(int);
        auto get = reinterpret_cast<get_t>(dlsym(h, "x265_api_get_199"));
        return get ? get(8) : nullptr;  // the 8-bit encoder
    }();
    return api;
}

const x265_api* extendedApi() { return x265_api_get(8); }

// The standard values of the speed-extension preset on top of x265's
// defaults, as the software HEVC filter applies them on stock x265.
const std::vector<std::pair<std::string, std::string>> kStandIn = {
    {"rc-lookahead", "15"}, {"b-adapt", "0"},    {"rd", "2"},        {"early-skip", "1"},
    {"ref", "1"},           {"fast-intra", "1"}, {"max-merge", "3"}, {"merange", "32"},
    {"weightp", "0"},       {"ipratio", "3"},    {"pbratio", "2"},
};

// The speed-extension preset of the software HEVC filter's parameter string,
// or the one whose extension values ORVANE_HEVCEXT_PRESET names (to measure
// the options of another "zq" preset; the shared settings stay those above,
// and what that preset's standard values change, such as the default scaling
// list of "zqveryfast", goes to every encoder through ORVANE_HEVCEXT_ALL).
const char* extPreset() {
    const char* env = std::getenv("ORVANE_HEVCEXT_PRESET");
    return env && *env ? env : "zqsuperfast";
}

struct Config {
    const char* name;
    bool extended;  // the extended x265 with the preset's extension options
    const char* preset;
    bool standIn;
};

const std::vector<Config>& configs() {
    static const std::vector<Config> c = {
        {"standin", false, "medium", true},
        {"extended", true, "medium", true},
        {"faster", false, "faster", false},
        {"veryfast", false, "veryfast", false},
    };
    return c;
}

struct Result {
    double fps = 0, cpuFps = 0, load1 = 0, kbps = 0, psnrY = 0, ssim = 0;
    double fpsSpread = 0, cpuFpsSpread = 0;  // of the runs, over their median
};

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// "name=value,name=value" from the environment; items without '=' are left out.
std::vector<std::pair<std::string, std::string>> nameValueList(const char* env) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string list = env ? env : "";
    for (size_t at = 0; at < list.size();) {
        const size_t end = std::min(list.find(',', at), list.size());
        const std::string item = list.substr(at, end - at);
        const size_t eq = item.find('=');
        if (eq != std::string::npos) out.push_back({item.substr(0, eq), item.substr(eq + 1)});
        at = end + 1;
    }
    return out;
}

// The items of the product's default parameter string: its extension
// items (extension == true), or its x265 items but the frame threads, which
// every row sets itself (extension == false; these count only with
// ORVANE_HEVCEXT_SETTINGS=product, otherwise every encoder codes at the
// shared settings above).
std::vector<std::pair<std::string, std::string>> defaultStringItems(bool extension) {
    const auto names = SpeedExtParams::optionNames();
    std::vector<std::pair<std::string, std::string>> out;
    const auto split = SoftEncodeSupport::splitParams(QDX265EncodeFilter::kDefaultParams);
    for (auto kv : SoftEncodeSupport::parseOptionItems(split.options)) {
        const bool isExtension = std::find(names.begin(), names.end(), kv.first) != names.end();
        if (isExtension != extension || kv.first == "frame-threads") continue;
        // The string writes the pyramid off in x264's words; the filter reads
        // it as x265's "0", which stock x265 needs spelt out.
        if (kv.first == "b-pyramid" && kv.second == "none") kv.second = "0";
        out.push_back(kv);
    }
    return out;
}

bool productSettings() {
    const char* env = std::getenv("ORVANE_HEVCEXT_SETTINGS");
    if (!env || !*env) return false;
    if (std::string(env) != "product") throw std::runtime_error("ORVANE_HEVCEXT_SETTINGS is \"product\" or unset");
    return true;
}

// The extension options as the software HEVC filter hands them to the
// encoder: the preset's values, the width rule, the extension items of the
// product's default string, the options of
// ORVANE_HEVCEXT_OPTIONS="name=value,..." (to weigh one extension against
// the others) and the open rules over the parameters set so far.
void applyExtensionOptions(x265_param* p, int width) {
    SpeedExtParams ext;
    if (!zqApplyExtPresetValues(extPreset(), ext))
        throw std::runtime_error(std::string("no speed-extension preset ") + extPreset());
    ext.bLowresDecideP = width <= 199 ? 0 : 1;
    for (const auto& [name, value] : defaultStringItems(true))
        if (zqx265_param_parse(p, &ext, name.c_str(), value.c_str()) != 0)
            throw std::runtime_error("option " + name + "=" + value);
    for (const auto& [name, value] : nameValueList(std::getenv("ORVANE_HEVCEXT_OPTIONS")))
        if (zqx265_param_parse(p, &ext, name.c_str(), value.c_str()) != 0)
            throw std::runtime_error("option " + name + "=" + value);
    const int lowresBlockSize = zqApplyOpenRules(p, ext);
    zqForwardToEncoder(p, ext, lowresBlockSize);
}

// x265 measures PSNR and SSIM only at its info log level; its lines go to
// standard error, which is silenced around each encode.
struct QuietStderr {
    int saved = dup(2);
    QuietStderr() {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
    }
    ~QuietStderr() {
        if (saved >= 0) {
            dup2(saved, 2);
            close(saved);
        }
    }
};

std::vector<int> rates(const std::string& kind, int height);

Result encodeOnce(const Config& cfg, const std::string& kind, int height, int kbps, int frameThreads) {
    QuietStderr quiet;
    const x265_api* api = cfg.extended ? extendedApi() : stockApi();
    if (!api) throw std::runtime_error("x265 not available");
    const Clip& c = clip(kind, height);
    x265_param* p = api->param_alloc();
    if (api->param_default_preset(p, cfg.preset, "zerolatency") < 0) throw std::runtime_error("preset");
    std::vector<std::pair<std::string, std::string>> opts;
    if (cfg.standIn) opts = kStandIn;
    const std::string res = std::to_string(c.width) + "x" + std::to_string(c.height);
    for (const auto& kv :
         std::vector<std::pair<std::string, std::string>>{{"input-res", res},
                                                          {"fps", std::to_string(kFps)},
                                                          {"input-csp", "i420"},
                                                          {"bitrate", std::to_string(kbps)},
                                                          {"vbv-maxrate", std::to_string(2 * kbps)},
                                                          {"vbv-bufsize", std::to_string(2 * kbps)},
                                                          {"keyint", "75"},
                                                          {"psnr", "1"},
                                                          {"ssim", "1"},
                                                          {"frame-threads", std::to_string(frameThreads)},
                                                          {"aq-mode", "0"},
                                                          {"log-level", "info"}})
        opts.push_back(kv);
    if (productSettings())
        for (const auto& kv : defaultStringItems(false)) opts.push_back(kv);
    if (const char* env = std::getenv("ORVANE_HEVCEXT_QPS")) {
        const auto r = rates(kind, height);
        const int i = int(std::find(r.begin(), r.end(), kbps) - r.begin());
        int qp[4];
        if (std::sscanf(env, "%d,%d,%d,%d", &qp[0], &qp[1], &qp[2], &qp[3]) != 4 || i >= 4)
            throw std::runtime_error("ORVANE_HEVCEXT_QPS needs four QPs");
        opts.push_back({"qp", std::to_string(qp[i])});
    }
    for (const auto& kv : nameValueList(std::getenv("ORVANE_HEVCEXT_ALL"))) opts.push_back(kv);
    for (const auto& [k, v] : opts)
        if (api->param_parse(p, k.c_str(), v.c_str()) != 0) throw std::runtime_error("option " + k);
    if (cfg.extended) applyExtensionOptions(p, c.width);
    x265_encoder* e = api->encoder_open(p);
    if (!e) throw std::runtime_error("encoder_open");
    x265_picture* pic = api->picture_alloc();
    api->picture_init(p, pic);
    x265_nal* nals = nullptr;
    uint32_t count = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = processCpuSeconds();
    for (int n = 0; n < kFrames; ++n) {
        uint8_t* f = const_cast<uint8_t*>(c.frames[n].data());
        pic->planes[0] = f;
        pic->planes[1] = f + c.width * c.height;
        pic->planes[2] = f + c.width * c.height * 5 / 4;
        pic->stride[0] = c.width;
        pic->stride[1] = pic->stride[2] = c.width / 2;
        pic->pts = n;
        api->encoder_encode(e, &nals, &count, pic, nullptr);
    }
    while (api->encoder_encode(e, &nals, &count, nullptr, nullptr) > 0) {}
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpuSecs = processCpuSeconds() - cpu0;
    double load[1] = {0};
    getloadavg(load, 1);
    x265_stats stats{};
    api->encoder_get_stats(e, &stats, sizeof stats);
    Result r;
    r.fps = kFrames / secs;
    r.cpuFps = cpuSecs > 0 ? kFrames / cpuSecs : 0;
    r.load1 = load[0];
    r.kbps = stats.bitrate;
    r.psnrY = stats.globalPsnrY / std::max<uint32_t>(1, stats.encodedPictureCount);
    r.ssim = stats.globalSsim;  // already the mean per picture
    api->picture_free(pic);
    api->encoder_close(e);
    api->param_free(p);
    return r;
}

// On a shared machine one encode can be slowed by others' work: with
// ORVANE_HEVCEXT_RUNS=n each point is encoded n times and the median run
// counts, by either clock, with the spread of the runs (highest less lowest,
// over the median) beside it; the bits and the quality are the same every
// time.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double spread(const std::vector<double>& v) {
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    const double m = median(v);
    return m > 0 ? (*hi - *lo) / m : 0;
}

Result encode(const Config& cfg, const std::string& kind, int height, int kbps, int frameThreads) {
    const char* env = std::getenv("ORVANE_HEVCEXT_RUNS");
    const int runs = std::max(1, env ? std::atoi(env) : 1);
    Result first = encodeOnce(cfg, kind, height, kbps, frameThreads);
    std::vector<double> fps{first.fps}, cpuFps{first.cpuFps};
    for (int i = 1; i < runs; ++i) {
        const Result r = encodeOnce(cfg, kind, height, kbps, frameThreads);
        fps.push_back(r.fps);
        cpuFps.push_back(r.cpuFps);
        first.load1 = std::max(first.load1, r.load1);
    }
    first.fps = median(fps);
    first.cpuFps = median(cpuFps);
    first.fpsSpread = spread(fps);
    first.cpuFpsSpread = spread(cpuFps);
    return first;
}

using Key = std::tuple<std::string, std::string, int, int, int>;  // config, clip, height, kbps, threads
std::map<Key, Result>& results() {
    static std::map<Key, Result> r;
    return r;
}

const Result& resultFor(const Config& cfg, const std::string& kind, int height, int kbps, int threads) {
    const Key k{cfg.name, kind, height, kbps, threads};
    auto it = results().find(k);
    if (it == results().end()) it = results().emplace(k, encode(cfg, kind, height, kbps, threads)).first;
    return it->second;
}

std::vector<int> rates(const std::string& kind, int height) {
    if (kind == "photo")
        return height >= 1080 ? std::vector<int>{300, 600, 1200, 2400} : std::vector<int>{150, 300, 600, 1200};
    if (kind == "camera")
        return height >= 1080 ? std::vector<int>{300, 600, 1000, 1600} : std::vector<int>{150, 300, 500, 800};
    return height >= 1080 ? std::vector<int>{900, 1800, 2700, 4500} : std::vector<int>{400, 800, 1200, 2000};
}

double ssimDb(double s) { return -10 * std::log10(std::max(1e-9, 1 - s)); }

// Without the photograph its rows are left out, and the reason said once.
bool photoAvailable() {
    static const bool ok = [] {
        try {
            photo();
            return true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "hevcext_encode_bench: no photo rows: %s\n", e.what());
            return false;
        }
    }();
    return ok;
}

void registerAll() {
    for (int height : {720, 1080})
        for (const std::string kind : {"photo", "camera", "screen"})
            for (int threads : {1, 0}) {
                if (kind == "photo" && !photoAvailable()) continue;
                for (const auto& cfg : configs())
                    for (int kbps : rates(kind, height)) {
                        const std::string name = std::string("encode/") + cfg.name + "/" + kind + "/" +
                                                 std::to_string(height) + "p/ft" + (threads ? "1" : "auto") + "/" +
                                                 std::to_string(kbps) + "k";
                        benchmark::RegisterBenchmark(
                            name.c_str(),
                            [&cfg, kind, height, kbps, threads](benchmark::State& s) {
                                Result r;
                                for (auto _ : s) {
                                    results().erase(Key{cfg.name, kind, height, kbps, threads});
                                    r = resultFor(cfg, kind, height, kbps, threads);
                                }
                                s.counters["fps"] = r.fps;
                                s.counters["cpu_fps"] = r.cpuFps;
                                s.counters["fps_spread"] = r.fpsSpread;
                                s.counters["cpu_fps_spread"] = r.cpuFpsSpread;
                                s.counters["load1"] = r.load1;
                                s.counters["kbps"] = r.kbps;
                                s.counters["psnr_y"] = r.psnrY;
                                s.counters["ssim"] = r.ssim;
                            })
                            ->Iterations(1)
                            ->Unit(benchmark::kMillisecond)
                            ->UseRealTime();
                    }
                // Each encoder against the stand-in, and the extended one
                // against stock "faster" as well.
                for (size_t t = 1; t <= configs().size(); ++t) {
                    const bool vsFaster = t == configs().size();
                    const Config& cfg = configs()[vsFaster ? 1 : t];
                    const Config& ref = configs()[vsFaster ? 2 : 0];
                    if (&cfg == &ref) continue;
                    const std::string name = std::string("bdrate/") + cfg.name + "_vs_" + ref.name + "/" + kind + "/" +
                                             std::to_string(height) + "p/ft" + (threads ? "1" : "auto");
                    benchmark::RegisterBenchmark(
                        name.c_str(),
                        [&cfg, &ref, kind, height, threads](benchmark::State& s) {
                            std::vector<RatePoint> refPsnr, testPsnr, refSsim, testSsim;
                            double refFps = 0, testFps = 0, refCpu = 0, testCpu = 0;
                            for (auto _ : s) {
                                refPsnr.clear();
                                testPsnr.clear();
                                refSsim.clear();
                                testSsim.clear();
                                refFps = testFps = refCpu = testCpu = 0;
                                for (int kbps : rates(kind, height)) {
                                    const Result& a = resultFor(ref, kind, height, kbps, threads);
                                    const Result& b = resultFor(cfg, kind, height, kbps, threads);
                                    refPsnr.push_back({a.kbps, a.psnrY});
                                    testPsnr.push_back({b.kbps, b.psnrY});
                                    refSsim.push_back({a.kbps, ssimDb(a.ssim)});
                                    testSsim.push_back({b.kbps, ssimDb(b.ssim)});
                                    refFps += a.fps / 4;
                                    testFps += b.fps / 4;
                                    refCpu += a.cpuFps / 4;
                                    testCpu += b.cpuFps / 4;
                                }
                            }
                            s.counters["bd_psnr_pct"] = bdRatePercent(refPsnr, testPsnr);
                            s.counters["bd_ssim_pct"] = bdRatePercent(refSsim, testSsim);
                            s.counters["speedup"] = refFps > 0 ? testFps / refFps : 0;
                            s.counters["speedup_cpu"] = refCpu > 0 ? testCpu / refCpu : 0;
                        })
                        ->Iterations(1)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
                }
            }
}

const int registered = (registerAll(), 0);

}  // namespace
