#include "effects/games/GameFoodFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/Utils.h"
#include "effects/model/Camera.h"
#include "effects/render/Context.h"
#include "effects/render/PlaneRender.h"
#include "effects/render/Program.h"
#include "effects/render2d/UISpriteRenderer.h"
#include "effects/svga/SVGA.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/RendererTreeNode.h"

namespace SaffraFilter {

namespace {

const std::vector<std::string> kModels[4] = {
    {"donut.sfmodel"},
    {"hotdog.sfmodel"},
    {"chicken.sfmodel"},
    {"sushi.sfmodel", "pepper.sfmodel", "mushroom.sfmodel", "gum.sfmodel", "clock.sfmodel"}};
const float kLowSpeed[4] = {4.6f, 5.1f, 5.4f, 0};
const float kHighSpeed[4] = {4.6f, 5.1f, 5.4f, 0};
const float kGravity[4] = {-1.8f, -1.8f, -1.8f, -1.2f};
const int kPoints[4] = {10, 10, 10, -5};

const float kTableStarts[3] = {0, 5, 25};
const float kChances[3][3] = {{0.35f, 0.35f, 0.2f}, {0.3f, 0.3f, 0.2f}, {0.25f, 0.25f, 0.25f}};
const float kIntervals[3] = {2.0f, 1.6f, 0.8f};

constexpr int kDuration = 40;
constexpr float kMouthOpen = 0.3f;
constexpr float kFloor = -6;
constexpr float kHalfWidth = 2.0f;
constexpr float kTop = 3.5f;
constexpr float kSpin[3] = {30, 30, 30};
constexpr float kDeg = 0.017453292f;

std::string StringFormat(const char* format, int value) {
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

// The digits of a number, least significant first (0 gives one 0).
std::vector<int> DigitsOf(int value) {
    std::vector<int> d;
    int v = std::max(value, 0);
    d.push_back(v % 10);
    while (v >= 10) {
        v /= 10;
        d.push_back(v % 10);
    }
    return d;
}

_SF_Texture RecordOf(Texture* t) {
    _SF_Texture r;
    r.textureID = t->textureID();
    r.target = GL_TEXTURE_2D;
    r.format = GL_RGBA;
    r.width = t->width();
    r.height = t->height();
    return r;
}

// One uniform draw in [0, 1) from the C generator's 31 bits.
float Draw() { return static_cast<float>(std::rand() / 2147483648.0); }

}  // namespace

int FoodTableRow(const float* starts, int rows, float t) {
    if (rows <= 1 || t <= starts[1]) return 0;
    if (t >= starts[rows - 1]) return rows - 1;
    for (int k = 1; k + 1 < rows; ++k)
        if (starts[k] < t && t <= starts[k + 1]) return k;
    return rows - 1;
}

float FoodSpawnInterval(float t) { return kIntervals[FoodTableRow(kTableStarts, 3, t)]; }

void FoodTypeChances(float t, float out[3]) {
    const int row = FoodTableRow(kTableStarts, 3, t);
    for (int k = 0; k < 3; ++k) out[k] = kChances[row][k];
}

struct FoodItem {
    int type = 0, model = 0;
    float vx = 0, vy = 0, gravity = 0;
    float spin[3] = {}, angle[3] = {};
    std::string file;
    std::unique_ptr<RendererTreeNode> node;
    std::vector<int32_t> stages;
    std::vector<Vec4f> rects;
    std::vector<bool> eaten;
};

class GameFoodFilterPrivate {
public:
    // A vector animation and the texture one of its frames is drawn into.
    // The animation is a context object, held by its id: a context that ends
    // destroys it before the filters made earlier.
    struct SVGASprite {
        unsigned svgaId = 0;
        Texture* texture = nullptr;
        SVGA* svga(Context* context) const {
            return context != nullptr && svgaId != 0 ? dynamic_cast<SVGA*>(context->getBaseObject(svgaId)) : nullptr;
        }
        void release(Context* context) {
            if (SVGA* p = svga(context)) context->releaseSVGA(p);
            svgaId = 0;
            ReleaseTexture(texture);
            texture = nullptr;
        }
        void create(Context* context, const std::string& path, const char* resDir) {
            release(context);
            SVGA* p = context->createSVGAFromFile(path.c_str(), resDir, false);
            if (p == nullptr) return;
            svgaId = p->id();
            texture = context->createTextureWithParams(p->viewWidth(), p->viewHeight(), GL_RGBA, GL_LINEAR,
                                                       GL_CLAMP_TO_EDGE, false);
        }
    };

    explicit GameFoodFilterPrivate(GameFoodFilter* f) : owner(f) {}
    ~GameFoodFilterPrivate() {
        Context* c = context();
        combo_.release(c);
        score1.release(c);
        score2.release(c);
        ReleaseTexture(strip);
    }

    // Made on first need, and tried again on every later frame that needs it.
    SVGA* ensure(SVGASprite& pair, const char* file) {
        if (pair.svga(context()) == nullptr)
            pair.create(context(), owner->getResFullPath(file), owner->getEffectResDir());
        SVGA* p = pair.svga(context());
        return p != nullptr && pair.texture != nullptr ? p : nullptr;
    }
    // Animation pixels to the panel quad, the panel onto the output.
    Matrix4f panelToOutput(const SVGASprite& pair, int w, int h, int sw, int sh) const {
        Matrix4f H = Matrix4f::REFLECTMAT * Matrix4f::TransMat(-1, 1, 0) *
                     Matrix4f::ScaleMat(2.0f / pair.texture->width(), -2.0f / pair.texture->height(), 0);
        Matrix4f K = Matrix4f::ScaleMat(static_cast<float>(w) / sw, static_cast<float>(h) / sh, 0);
        return K * H;
    }
    static Matrix4f placeholder(SVGA* svga, int frame) {
        Matrix4f L;
        if (svga->getSpriteTransform("0", frame, L.m) != SF_Result_Success) L.setIdentity();
        return L;
    }
    static Matrix4f quadToUnit() { return Matrix4f::TransMat(0.5f, 0.5f, 0) * Matrix4f::ScaleMat(0.5f, 0.5f, 0); }
    bool mirror() const { return context()->config()->isMirror != 0; }

    void drawPanel(SVGA* svga, SVGASprite& pair, int frame, Texture* out, bool mirrored, int& w, int& h) {
        svga->setSpriteVisible("0", false);
        _SF_Texture target = RecordOf(pair.texture);
        svga->apply(&target, _SF_Rect{0, 0, 1, 1, 0}, frame);
        out->bindFBO(context()->sharedFrameBufferID());
        glViewport(0, 0, out->width(), out->height());
        int sw, sh;
        sprites->getScreenSize(sw, sh);
        const float s = sprites->getSpriteScale();
        w = static_cast<int>(pair.texture->width() * s);
        h = static_cast<int>(pair.texture->height() * s);
        Matrix4f m;
        UISpriteRenderer::BuildSpriteMatrix(m, 0, 0, w, h, sw, sh, 0, Vec2f(0.5f, 0.5f));
        if (mirrored) m = Matrix4f::ScaleMat(-1, 1, 1) * m;
        sprites->drawSprite(pair.texture, m, Color(1, 1, 1, 1), Vec4f(1, 1, 0, 0));
    }

    void scoreStartRule() {
        if (scoreStart < 0 && pendingScore != shownScore) {
            scoreStart = t;
            nextShownScore = pendingScore;
        }
    }
    void drawScoreSVGA(Texture* out) {
        SVGA* first = ensure(score1, "score/movie01.spec");
        SVGA* second = ensure(score2, "score/movie02.spec");
        if (first == nullptr || second == nullptr || sprites == nullptr) return;
        const int f1 = first->frames(), r1 = std::max(first->FPS(), 1);
        const int f2 = second->frames(), r2 = std::max(second->FPS(), 1);
        const float d2 = static_cast<float>(f2) / r2;
        SVGASprite* A = &score1;
        SVGA* a = first;
        int frame = f1 - 1;
        if (scoreStart >= 0) {
            const float e = t - scoreStart;
            if (e < d2) {
                A = &score2;
                a = second;
                frame = static_cast<int>(e * r2);
            } else if (e < d2 + static_cast<float>(f1) / r1) {
                frame = static_cast<int>((e - d2) * r1);
                shownScore = nextShownScore;
            } else {
                scoreStart = -1;
            }
        }
        // An animation of no frames rests on frame -1: nothing is rendered
        // into its picture, and the board is drawn all the same.
        int w, h;
        drawPanel(a, *A, frame, out, false, w, h);
        int sw, sh;
        sprites->getScreenSize(sw, sh);
        if (strip == nullptr && sw > 0)
            strip = context()->createTextureWithParams(sw, 74, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        if (strip == nullptr) return;
        const std::vector<int> digits = DigitsOf(shownScore);
        const int n = static_cast<int>(digits.size());
        strip->bindFBO(context()->sharedFrameBufferID());
        glViewport(0, 0, strip->width(), strip->height());
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        for (int k = 0; k < n; ++k) {
            Matrix4f m;
            UISpriteRenderer::BuildSpriteMatrix(m, static_cast<float>(21 * (n - 1 - 2 * k)), 0, 48, 74, strip->width(),
                                                strip->height(), 0, Vec2f(0.5f, 0.5f));
            sprites->drawSprite(StringFormat("score/num/%d.png", digits[k]).c_str(), m, Color(1, 1, 1, 1),
                                Vec4f(1, 1, 0, 0));
        }
        out->bindFBO(context()->sharedFrameBufferID());
        glViewport(0, 0, out->width(), out->height());
        const Matrix4f N = Matrix4f::ScaleMat(strip->width() / 48.0f, 1, 1);
        Matrix4f m = panelToOutput(*A, w, h, sw, sh) * placeholder(a, frame) * quadToUnit() * N;
        if (mirror()) m = Matrix4f::ScaleMat(-1, 1, 1) * m;
        sprites->drawSprite(strip, m, Color(1, 1, 1, 1), Vec4f(1, 1, 0, 0));
    }
    void drawComboSVGA(Texture* out, float elapsed) {
        SVGA* svga = ensure(combo_, "combo/movie.spec");
        if (svga == nullptr || sprites == nullptr) return;
        const int frame = static_cast<int>(svga->FPS() * elapsed);
        if (frame >= svga->frames()) {
            comboStart = -1;
            return;
        }
        int w, h;
        drawPanel(svga, combo_, frame, out, mirror(), w, h);
        int sw, sh;
        sprites->getScreenSize(sw, sh);
        const std::vector<int> digits = DigitsOf(comboNumber);
        const int n = static_cast<int>(digits.size());
        for (int k = 0; k < n; ++k) {
            Matrix4f m = panelToOutput(combo_, w, h, sw, sh) * Matrix4f::TransMat(36.0f * (n - 1 - k), 0, 0) *
                         placeholder(svga, frame) * quadToUnit();
            if (mirror()) m = Matrix4f::ScaleMat(-1, 1, 1) * m;
            sprites->drawSprite(StringFormat("combo/num/%d.png", digits[k]).c_str(), m, Color(1, 1, 1, 1),
                                Vec4f(1, 1, 0, 0));
        }
    }

    Context* context() const { return owner->context(); }
    bool slowMotion() const { return slowStart > 0; }

    void clearFoods() { foods.clear(); }
    void reset(int delayMs) {
        clearFoods();
        startStamp = static_cast<uint32_t>(owner->timestamp() & 0xFFFFFFFFu);
        startDelay = delayMs;
        t = -1;
        dt = 0;
        lastSpawn = -1;
        slowStart = -1;
        mouthOpen = false;
        paused = false;
        sealed = false;
        score = combo = 0;
        comboStart = scoreStart = -1;
        shownScore = pendingScore = comboNumber = 0;
        if (sprites) sprites->clearSprite();
    }

    int randomType() const {
        float p[3];
        FoodTypeChances(t, p);
        const float r = Draw();
        if (r < p[0]) return 0;
        if (r < p[0] + p[1]) return 1;
        if (r < p[0] + p[1] + p[2]) return 2;
        return 3;
    }

    RendererTreeNode* cached(const std::string& file) {
        auto it = cache.find(file);
        if (it != cache.end()) return it->second.get();
        auto node = std::make_unique<RendererTreeNode>(context());
        node->loadModel(owner->getResFullPath(file.c_str()));
        RendererTreeNode* raw = node.get();
        cache[file] = std::move(node);
        return raw;
    }

    std::unique_ptr<FoodItem> newFood() {
        int type, model;
        // A special item comes from the draw only as the clock in mode 4.
        for (int guard = 0;; ++guard) {
            type = randomType();
            model = static_cast<int>(kModels[type].size() * Draw());
            if (type != FoodType_Special || (model == 4 && gameMode == 4)) break;
            if (guard > 10000) return nullptr;  // no regular chance left
        }
        if (t > kDuration - 10 && gameMode >= 1 && gameMode <= 3) {
            if (Draw() < 0.6f) {
                type = FoodType_Special;
                model = gameMode == 1 ? 2 : gameMode == 2 ? 3 : 4;
            }
        }
        auto food = std::make_unique<FoodItem>();
        food->type = type;
        food->model = model;
        food->file = kModels[type][static_cast<size_t>(model)];
        if (food->file.empty()) return nullptr;
        food->vy = static_cast<float>(kLowSpeed[type] + double(kHighSpeed[type] - kLowSpeed[type]) * Draw());
        food->gravity = kGravity[type];
        if (slowMotion()) food->vy *= 0.8f;
        float x0, y0;
        if (type == FoodType_Special) {
            x0 = (0.5f - kHalfWidth) + Draw() * (2 * kHalfWidth - 1);
            y0 = kTop + 1.2f;
            food->vx = 0;
        } else {
            x0 = 2 * kHalfWidth * Draw() - kHalfWidth;
            y0 = kFloor;
            const float T = -2 * food->vy / food->gravity;
            const float a = ((x0 < 0 ? 0 : -kHalfWidth) - x0) / T, b = ((x0 < 0 ? kHalfWidth : 0) - x0) / T;
            food->vx = a + (b - a) * Draw();
        }
        for (int k = 0; k < 3; ++k) food->spin[k] = 2 * kSpin[k] * Draw() - kSpin[k];
        RendererTreeNode* source = cached(food->file);
        food->node = std::make_unique<RendererTreeNode>(context());
        food->node->setPosition(Vec3f(x0, y0, 0));
        food->node->copy(source);
        food->stages = food->node->getSubmeshIndices();
        food->rects.assign(food->stages.size(), Vec4f(0, 0, 0, 0));
        food->eaten.assign(food->stages.size(), false);
        for (size_t i = 1; i < food->stages.size(); ++i) food->node->setSubmeshVisible(food->stages[i], false);
        return food;
    }

    void updateShoot() {
        if (t <= 0 || t > kDuration) return;
        float interval = FoodSpawnInterval(t);
        if (lastSpawn >= 0) {
            if (slowMotion()) interval /= 2;
            if (t - lastSpawn < interval) return;
        }
        lastSpawn = t;
        if (auto food = newFood()) foods.push_back(std::move(food));
    }

    void updateFoods() {
        for (auto it = foods.begin(); it != foods.end();) {
            FoodItem& f = **it;
            // The speed mode changes only the fall; slow motion slows every
            // food, rising ones as well.
            float g = f.gravity;
            if (f.vy < 0) {
                if (speedMode == -1)
                    g *= 0.05f;
                else if (speedMode == 0)
                    g *= 0.8f;
                else if (speedMode == 2)
                    g *= 1.2f;
            }
            if (slowMotion()) g *= 0.7f;
            f.vy += g * dt;
            Vec3f p = f.node->getPosition();
            p.x += f.vx * dt;
            p.y += f.vy * dt;
            f.node->setPosition(p);
            for (int k = 0; k < 3; ++k) f.angle[k] += f.spin[k] * kDeg * dt;
            const Quaternion qx(std::sin(f.angle[0] / 2), 0, 0, std::cos(f.angle[0] / 2));
            const Quaternion qy(0, std::sin(f.angle[1] / 2), 0, std::cos(f.angle[1] / 2));
            const Quaternion qz(0, 0, std::sin(f.angle[2] / 2), std::cos(f.angle[2] / 2));
            f.node->setRotation(qy * qx * qz);
            if (p.y < kFloor) {
                if (f.type != FoodType_Special && std::find(f.eaten.begin(), f.eaten.end(), false) != f.eaten.end())
                    combo = 0;
                it = foods.erase(it);
            } else {
                ++it;
            }
        }
    }

    static Vec4f computeModelQuad(RendererTreeNode* node, const Matrix4f& M, int32_t stage) {
        const BoundingBox b = stage >= 0 ? node->getSubmeshBoundingBox(stage) : node->getBoundingBox();
        const Matrix4f MT = M * node->getTransform();
        Vec4f r(2, 2, -2, -2);
        const Vec3f corners[8] = {{b.min.x, b.min.y, b.min.z}, {b.max.x, b.min.y, b.min.z}, {b.min.x, b.max.y, b.min.z},
                                  {b.min.x, b.min.y, b.max.z}, {b.max.x, b.max.y, b.min.z}, {b.min.x, b.max.y, b.max.z},
                                  {b.max.x, b.min.y, b.max.z}, {b.max.x, b.max.y, b.max.z}};
        for (const Vec3f& c : corners) {
            const Vec4f p = MT * Vec4f(c.x, c.y, c.z, 1);
            const float x = p.x / p.w, y = p.y / p.w;
            r.x = std::min(r.x, x);
            r.y = std::min(r.y, y);
            r.z = std::max(r.z, x);
            r.w = std::max(r.w, y);
        }
        return r;
    }

    void bite(FoodItem& f, const Vec2f& c) {
        size_t m = 0;
        while (m < f.eaten.size() && f.eaten[m]) ++m;
        if (m >= f.eaten.size()) return;
        f.eaten[m] = true;
        f.node->setSubmeshVisible(f.stages[m], false);
        if (m + 1 < f.stages.size()) f.node->setSubmeshVisible(f.stages[m + 1], true);
        const bool over = m + 1 == f.stages.size();
        if (over) {
            if (f.type != FoodType_Special) {
                const int previous = combo++;
                if (previous > 0) {
                    comboStart = t;
                    comboNumber = previous + 1;
                }
            }
            lastSpawn = -1;
        }
        const int p = kPoints[f.type];
        if (f.type == FoodType_Special) {
            if (f.model == 4) slowStart = t;
            if (f.model == 2) {
                score = std::max(0, score + p);
                _LogDebug("SaffraFilter", "FoodGame add score:-5 state:mushroom");
            }
        } else {
            const int gain = combo <= 4 ? p : combo <= 9 ? 2 * p : 3 * p;
            score += gain;
            _LogDebug("SaffraFilter", "FoodGame add score:%d state:%s", gain,
                      combo <= 4   ? "ok"
                      : combo <= 9 ? "good"
                                   : "perfect");
            if (over && f.stages.size() >= 2) {
                score += 5;
                _LogDebug("SaffraFilter", "FoodGame add score:5 state:over");
            }
        }
        pendingScore = score;
        if (eat) eat(static_cast<FoodType>(f.type), f.model, over, score, combo, c);
    }

    GameFoodFilter* owner;
    uint32_t startStamp = 0;
    int startDelay = 0;
    float t = -1, dt = 0, lastSpawn = -1, slowStart = -1;
    std::list<std::unique_ptr<FoodItem>> foods;
    std::map<std::string, std::unique_ptr<RendererTreeNode>> cache;
    bool mouthOpen = false, paused = false, sealed = false;
    int score = 0, combo = 0;
    EatFoodCallback eat;
    TimerUpdateCallback timer;
    FoodFilterExtData ext{0, 0};
    int gameMode = 4, speedMode = 1;
    std::unique_ptr<UISpriteRenderer> sprites;
    std::unique_ptr<PointSprite2DRender> points;
    Program* pointPass = nullptr;
    SVGASprite combo_, score1, score2;
    Texture* strip = nullptr;
    float scoreStart = -1, comboStart = -1;
    int shownScore = 0, nextShownScore = 0, pendingScore = 0, comboNumber = 0;
};

GameFoodFilter::GameFoodFilter() : d_(new GameFoodFilterPrivate(this)) {}
GameFoodFilter::~GameFoodFilter() = default;
SF_DEFINE_FILTER_FACTORY(GameFoodFilter)

void GameFoodFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_->ext, data, sizeof d_->ext);
    makeDirty();
    d_->gameMode = d_->ext.gameMode;
    d_->speedMode = d_->ext.speedMode;
}

void GameFoodFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->ext); }

void GameFoodFilter::initRenderer() {
    const std::vector<Vec2f> none(106, Vec2f(0, 0));
    d_->points = std::make_unique<PointSprite2DRender>(none.data(), 106);
    d_->pointPass = context()->shaderPass("pointdraw_pass");
    std::srand(static_cast<unsigned>(CurrentTime() & 0xFFFFFFFFu));
    d_->reset(0);
}

void GameFoodFilter::tearDown() {
    d_->points.reset();
    BaseFilter::tearDown();
}

std::string GameFoodFilter::writeObject(bool) const { return "{}"; }
int GameFoodFilter::readObject(const std::string&) { return 0; }

void GameFoodFilter::restart(int delayMs) { d_->reset(delayMs); }
void GameFoodFilter::pause() { d_->paused = true; }
void GameFoodFilter::resume() { d_->paused = false; }
void GameFoodFilter::setSealMouth(bool sealed) { d_->sealed = sealed; }
void GameFoodFilter::setEatFoodCallback(EatFoodCallback callback) { d_->eat = std::move(callback); }
void GameFoodFilter::setTimerUpdateCallback(TimerUpdateCallback callback) { d_->timer = std::move(callback); }

void GameFoodFilter::applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) {
    prepare();
    if (frameData == nullptr) {
        context()->copyTexture(in, out);
        if (isDebug() && debug != nullptr) context()->copyTexture(in, debug);
        return;
    }
    const _SF_FaceFrameDataArr& faces = frameData->faceFrameDataArr;
    applySingleFace(0, faces.faceCount != 0 ? &faces.faceItemArr[0] : nullptr, in, out, debug);
}

void GameFoodFilter::applySingleFace(uint32_t, const _SF_FaceFrameData* face, Texture* in, Texture* out,
                                     Texture* debug) {
    GameFoodFilterPrivate& d = *d_;
    Context* c = context();
    const int W = out->width(), H = out->height();
    if (in->textureID() != out->textureID()) c->copyTexture(in, out);
    if (d.sprites == nullptr) {
        d.sprites = std::make_unique<UISpriteRenderer>(c, getEffectResDir(), true, 4096);
        d.sprites->setScreenSize(W, H);
        d.sprites->setTargetSize(750, 1125);
        d.sprites->setGetTimeFunc([this] { return static_cast<unsigned long long>(timestamp()); });
    } else {
        int sw, sh;
        d.sprites->getScreenSize(sw, sh);
        if (sw != W || sh != H) d.sprites->setScreenSize(W, H);
    }
    const uint32_t now = static_cast<uint32_t>(timestamp() & 0xFFFFFFFFu);
    const int32_t elapsed = static_cast<int32_t>(now - d.startStamp) - d.startDelay;
    const float tNew = elapsed / 1000.0f;
    d.dt = d.t < 0 ? 0 : tNew - d.t;
    d.t = tNew;
    if (d.timer) d.timer(d.t, static_cast<float>(kDuration));
    if (d.slowStart > 0 && d.t - d.slowStart > 3) d.slowStart = -1;
    d.updateShoot();
    d.updateFoods();

    // The foods over the picture, through a camera at (0, 0, -10) looking
    // along +z, x mirrored, 45 degrees high.
    Matrix4f V;
    const float v[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -10, 1};
    V.set(v);
    Matrix4f F = Matrix4f::ZERO;
    const float a = (static_cast<float>(W) / H) * 0.41421354f;
    F.m[0] = 1 / a;
    F.m[5] = 2.4142137f;
    F.m[10] = -1.0010005f;
    F.m[11] = -1;
    F.m[14] = -2.0010004f;
    const Matrix4f P = Matrix4f::REFLECTMAT * F;
    out->bindFBO(c->sharedFrameBufferID());
    glViewport(0, 0, W, H);
    const _SF_Texture target = RecordOf(out);
    c->bindFBOWithSharedDepthRenderBuffer(&target);
    glViewport(0, 0, W, H);
    c->clearDepthBuffer();
    Camera* camera = c->engine3d()->camera();
    camera->setViewMatrix(V.m);
    camera->setProjectionMatrix(P.m);
    glEnable(GL_DEPTH_TEST);
    for (auto& f : d.foods) {
        f->node->update(0);
        f->node->render(c);
    }
    glDisable(GL_DEPTH_TEST);
    c->unbindFBOWithDepthBuffer();

    if (d.t <= kDuration) {
        d.scoreStartRule();
        d.drawScoreSVGA(out);
    }
    d.sprites->updateSprites();
    d.sprites->drawSpritesMirror(c->config()->isMirror != 0);
    if (d.comboStart >= 0) d.drawComboSVGA(out, d.t - d.comboStart);

    if (face == nullptr) return;
    // The 20 mouth points, whatever count the record gives: the point array
    // always holds 106 points, and a box left empty would put the mouth in
    // the middle of the picture.
    Vec4f box(2, 2, -2, -2);
    for (int i = 84; i <= 103; ++i) {
        const float x = 2 * face->facePoints[2 * i] - 1, y = 2 * face->facePoints[2 * i + 1] - 1;
        box.x = std::min(box.x, x), box.y = std::min(box.y, y);
        box.z = std::max(box.z, x), box.w = std::max(box.w, y);
    }
    const Vec2f centre((box.x + box.z) / 2, (box.y + box.w) / 2);
    const Matrix4f M = P * V;
    std::vector<FoodItem*> candidates;
    for (auto& f : d.foods)
        for (size_t s = 0; s < f->stages.size(); ++s) {
            if (f->eaten[s]) continue;
            const Vec4f r = GameFoodFilterPrivate::computeModelQuad(f->node.get(), M, f->stages[s]);
            f->rects[s] = r;
            if (r.x < centre.x && centre.x < r.z && r.y < centre.y && centre.y < r.w) {
                candidates.push_back(f.get());
                break;
            }
        }
    if (!d.paused && d.t <= kDuration && !d.sealed) {
        const bool wasOpen = d.mouthOpen;
        const float m = face->openMouthIntensity;
        d.mouthOpen = m > kMouthOpen;
        if (wasOpen && m < kMouthOpen)
            for (FoodItem* f : candidates) d.bite(*f, centre);
    }
    // Debug: the mouth box and each food's next stage as points.
    if (isDebug() && debug != nullptr && d.points != nullptr && d.pointPass != nullptr) {
        c->copyTexture(in, debug);
        std::vector<Vec2f> list;
        auto corners = [&list](const Vec4f& r) {
            list.insert(list.end(), {Vec2f(r.x, r.y), Vec2f(r.x, r.w), Vec2f(r.z, r.y), Vec2f(r.z, r.w)});
        };
        corners(box);
        for (auto& f : d.foods)
            for (size_t s = 0; s < f->stages.size(); ++s)
                if (!f->eaten[s]) {
                    corners(f->rects[s]);
                    break;
                }
        const int n = static_cast<int>(std::min<size_t>(list.size(), 106));
        debug->bindFBO(c->sharedFrameBufferID());
        glViewport(0, 0, debug->width(), debug->height());
        d.pointPass->use();
        // 5-pixel green points, as the landmark overlay draws them.
        d.pointPass->setUniform1f("uPointSize", 5);
        d.pointPass->setUniform4f("uColor", 0, 1, 0, 1);
        d.points->updatePoints(list.data(), n);
        d.points->draw(d.pointPass, n);
    }
}

std::vector<GameFoodFilter::FoodView> GameFoodFilter::foods() const {
    std::vector<FoodView> out;
    for (const auto& f : d_->foods) {
        uint32_t eaten = 0;
        for (size_t i = 0; i < f->eaten.size() && i < 32; ++i)
            if (f->eaten[i]) eaten |= 1u << i;
        out.push_back({f->type, f->model, f->vx, f->vy, f->node->getPosition(), static_cast<int>(f->stages.size()),
                       f->rects, eaten});
    }
    return out;
}
float GameFoodFilter::gameTime() const { return d_->t; }
int GameFoodFilter::score() const { return d_->score; }
int GameFoodFilter::combo() const { return d_->combo; }
int GameFoodFilter::shownScore() const { return d_->shownScore; }
float GameFoodFilter::comboStart() const { return d_->comboStart; }
bool GameFoodFilter::isSlowMotion() const { return d_->slowMotion(); }
int GameFoodFilter::gameMode() const { return d_->gameMode; }
int GameFoodFilter::speedMode() const { return d_->speedMode; }

}  // namespace SaffraFilter
