#include "effects/vector/SvgPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace SaffraFilter {

class SvgPathPrivate {
public:
    ~SvgPathPrivate() { clearPolygons(); }
    void clearPolygons() {
        for (Polygon2Df* p : polygons) delete p;
        polygons.clear();
    }
    void store(uint8_t verb) {
        verbs.push_back(verb);
        changed = true;
    }
    void store(const Vec2f& p) {
        points.push_back(p);
        changed = true;
    }
    Vec2f current() const { return points.empty() ? Vec2f(0, 0) : points.back(); }
    unsigned lastVerb() const { return verbs.empty() ? 5u : verbs.back(); }
    size_t subPathStart() const {
        // Point index of the latest move.
        size_t index = 0, start = 0;
        for (uint8_t v : verbs) {
            if (v == SvgPath::kMove) start = index;
            index += v == SvgPath::kMove || v == SvgPath::kLine ? 1
                     : v == SvgPath::kCubic                     ? 3
                     : v == SvgPath::kQuad                      ? 2
                                                                : 0;
        }
        return start;
    }
    void flatten();
    // maxStep samples at t = 1/s, 2/s, … (t advanced by repeated addition);
    // the last lies on the curve's end.
    template <typename Curve>
    void sample(Polygon2Df& poly, Curve curve) const {
        if (maxStep == 0) return;
        const float step = 1.0f / float(maxStep);
        float t = step;
        for (unsigned i = 0; i < maxStep; ++i, t += step) poly.addVertex(curve(t, 1 - t));
    }
    void cubic(Polygon2Df& poly, const Vec2f& p0, const Vec2f& p1, const Vec2f& p2, const Vec2f& p3) const;
    void quad(Polygon2Df& poly, const Vec2f& p0, const Vec2f& p1, const Vec2f& p2) const;

    std::vector<Vec2f> points;
    std::vector<uint8_t> verbs;
    std::vector<Polygon2Df*> polygons;
    bool changed = false;
    unsigned maxStep = 18;
    unsigned ovalStep = 18;
};

namespace {

bool degenerateLeg(const Vec2f& a, const Vec2f& b) {
    return std::fabs(a.x - b.x) < 0.001f && std::fabs(a.y - b.y) < 0.001f;
}

bool flag(float v) { return std::fabs(v) > 0.001f; }

const char kLetters[] = "MLHVCSQTAZ";

int letterCommand(unsigned char c, bool* relative) {
    for (int i = 0; i < 10; ++i) {
        if (c == static_cast<unsigned char>(kLetters[i])) {
            *relative = false;
            return i;
        }
        if (c == static_cast<unsigned char>(kLetters[i] + ('a' - 'A'))) {
            *relative = true;
            return i;
        }
    }
    return -1;
}

SvgPath* decode(const unsigned char* verbs, const float* values, unsigned short count, size_t valueCount,
                bool letters) {
    auto* path = new SvgPath;
    if (!verbs) return path;
    size_t at = 0;
    for (unsigned i = 0; i < count; ++i) {
        int cmd;
        bool relative = false;
        if (letters) {
            cmd = letterCommand(verbs[i], &relative);
        } else {
            cmd = verbs[i] < 20 ? verbs[i] % 10 : -1;
            relative = verbs[i] >= 10;
        }
        if (cmd < 0) continue;
        const size_t need = size_t(SvgPath::valueCount(cmd));
        if (need > 0 && (!values || valueCount - at < need || at > valueCount)) break;  // values ran out
        if (cmd == 9) {
            path->closePath();
        } else {
            path->addCommand(static_cast<unsigned char>(relative ? kLetters[cmd] + ('a' - 'A') : kLetters[cmd]),
                             values + at);
        }
        at += need;
    }
    return path;
}

}  // namespace

SvgPath::SvgPath() : d_(std::make_unique<SvgPathPrivate>()) {}
SvgPath::~SvgPath() = default;

int SvgPath::valueCount(int command) {
    static const int kCounts[10] = {2, 2, 1, 1, 6, 4, 4, 2, 7, 0};
    return command >= 0 && command < 10 ? kCounts[command] : 0;
}

SvgPath* SvgPath::loadSVGPathV1(const unsigned char* verbs, const float* values, unsigned short count) {
    return decode(verbs, values, count, std::numeric_limits<size_t>::max(), false);
}
SvgPath* SvgPath::loadSVGPathV2(const unsigned char* verbs, const float* values, unsigned short count) {
    return decode(verbs, values, count, std::numeric_limits<size_t>::max(), true);
}
SvgPath* SvgPath::loadSVGPathV1(const unsigned char* verbs, const float* values, unsigned short count,
                                size_t valueCount) {
    return decode(verbs, values, count, valueCount, false);
}
SvgPath* SvgPath::loadSVGPathV2(const unsigned char* verbs, const float* values, unsigned short count,
                                size_t valueCount) {
    return decode(verbs, values, count, valueCount, true);
}

void SvgPath::moveTo(const Vec2f& p) {
    d_->store(kMove);
    d_->store(p);
}

void SvgPath::lineTo(const Vec2f& p) {
    if (d_->verbs.empty()) moveTo(Vec2f(0, 0));
    if (p == d_->current()) return;
    d_->store(kLine);
    d_->store(p);
}

void SvgPath::horizontalTo(float x) { lineTo(Vec2f(x, d_->current().y)); }
void SvgPath::verticalTo(float y) { lineTo(Vec2f(d_->current().x, y)); }

void SvgPath::cubicTo(const Vec2f& c1, const Vec2f& c2, const Vec2f& end) {
    if (d_->verbs.empty()) moveTo(Vec2f(0, 0));
    d_->store(c1);
    d_->store(c2);
    d_->store(end);
    d_->store(kCubic);
}

void SvgPath::quadTo(const Vec2f& c, const Vec2f& end) {
    if (d_->verbs.empty()) moveTo(Vec2f(0, 0));
    d_->store(c);
    d_->store(end);
    d_->store(kQuad);
}

void SvgPath::smoothCubicTo(const Vec2f& c2, const Vec2f& end) {
    const auto& pts = d_->points;
    if (d_->lastVerb() != kCubic || pts.size() < 3) return;
    const Vec2f reflection = pts.back() * 2 - pts[pts.size() - 2];
    cubicTo(reflection, c2, end);
}

void SvgPath::smoothQuadTo(const Vec2f& end) {
    const auto& pts = d_->points;
    if (d_->lastVerb() != kQuad || pts.size() < 2) return;
    const Vec2f reflection = pts.back() * 2 - pts[pts.size() - 2];
    quadTo(reflection, end);
}

void SvgPath::ellipticalTo(const Vec2f& radii, float rotation, float largeArc, float sweep, const Vec2f& end) {
    float rx = std::fabs(radii.x), ry = std::fabs(radii.y);
    if (!(rx >= 0.001f) || !(ry >= 0.001f)) {
        lineTo(end);
        return;
    }
    const Vec2f start = d_->current();
    const float x1 = start.x, y1 = start.y, x2 = end.x, y2 = end.y;
    const float whole = std::isfinite(rotation) ? std::trunc(rotation) : 0.0f;
    const float phi = std::fmod(whole, 360.0f) * 0.017453292f;
    const bool fA = flag(largeArc), fS = flag(sweep);
    const float cp = std::cos(phi), sp = std::sin(phi);
    const float dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
    const float x1p = cp * dx + sp * dy;
    const float y1p = -sp * dx + cp * dy;
    // Radii too small to reach the end point are scaled up until they just do.
    const float lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1) {
        const float s = std::sqrt(lambda);
        rx *= s;
        ry *= s;
    }
    const float num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const float den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    float factor = den > 0 ? std::sqrt(std::max(0.0f, num / den)) : 0.0f;
    if (fA == fS) factor = -factor;
    const float cxp = factor * rx * y1p / ry;
    const float cyp = -factor * ry * x1p / rx;
    const float cx = cp * cxp - sp * cyp + (x1 + x2) / 2;
    const float cy = sp * cxp + cp * cyp + (y1 + y2) / 2;
    auto angle = [](float ux, float uy, float vx, float vy) {
        const float len = std::sqrt(ux * ux + uy * uy) * std::sqrt(vx * vx + vy * vy);
        float c = len > 0 ? (ux * vx + uy * vy) / len : 1.0f;
        c = std::clamp(c, -1.0f, 1.0f);
        const float a = std::acos(c);
        return ux * vy - uy * vx < 0 ? -a : a;
    };
    const float ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
    const float vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
    const float theta1 = angle(1, 0, ux, uy);
    float delta = angle(ux, uy, vx, vy);
    const float twoPi = 6.2831855f;
    if (!fS && delta > 0) delta -= twoPi;
    if (fS && delta < 0) delta += twoPi;
    const float segments = float(d_->ovalStep) * std::fabs(delta) / twoPi;
    const int n = std::isfinite(segments) ? int(segments) : 0;
    if (n < 1) {
        lineTo(end);
        return;
    }
    for (int k = 1; k < n; ++k) {
        const float theta = theta1 + float(k) * delta / float(n);
        const float ct = std::cos(theta), st = std::sin(theta);
        lineTo(Vec2f(cx + cp * rx * ct - sp * ry * st, cy + sp * rx * ct + cp * ry * st));
    }
    lineTo(end);
}

void SvgPath::moveToDelta(const Vec2f& p) { moveTo(d_->current() + p); }
void SvgPath::lineToDelta(const Vec2f& p) { lineTo(d_->current() + p); }
void SvgPath::horizontalToDelta(float dx) { lineTo(Vec2f(d_->current().x + dx, d_->current().y)); }
void SvgPath::verticalToDelta(float dy) { lineTo(Vec2f(d_->current().x, d_->current().y + dy)); }
void SvgPath::cubicToDelta(const Vec2f& c1, const Vec2f& c2, const Vec2f& end) {
    const Vec2f c = d_->current();
    cubicTo(c + c1, c + c2, c + end);
}
void SvgPath::smoothCubicToDelta(const Vec2f& c2, const Vec2f& end) {
    const Vec2f c = d_->current();
    smoothCubicTo(c + c2, c + end);
}
void SvgPath::quadToDelta(const Vec2f& cp, const Vec2f& end) {
    const Vec2f c = d_->current();
    quadTo(c + cp, c + end);
}
void SvgPath::smoothQuadToDelta(const Vec2f& end) { smoothQuadTo(d_->current() + end); }
void SvgPath::ellipticalToDelta(const Vec2f& radii, float rotation, float largeArc, float sweep, const Vec2f& end) {
    ellipticalTo(radii, rotation, largeArc, sweep, d_->current() + end);
}

void SvgPath::closePath() {
    if (d_->points.empty()) return;
    const size_t start = d_->subPathStart();
    if (start < d_->points.size()) lineTo(d_->points[start]);
    d_->changed = true;
}

void SvgPath::command(int index, bool relative, const float* v) {
    const Vec2f a(v[0], v[1]);
    switch (index) {
        case 0:
            relative ? moveToDelta(a) : moveTo(a);
            break;
        case 1:
            relative ? lineToDelta(a) : lineTo(a);
            break;
        case 2:
            relative ? horizontalToDelta(v[0]) : horizontalTo(v[0]);
            break;
        case 3:
            relative ? verticalToDelta(v[0]) : verticalTo(v[0]);
            break;
        case 4: {
            const Vec2f b(v[2], v[3]), c(v[4], v[5]);
            relative ? cubicToDelta(a, b, c) : cubicTo(a, b, c);
            break;
        }
        case 5: {
            const Vec2f b(v[2], v[3]);
            relative ? smoothCubicToDelta(a, b) : smoothCubicTo(a, b);
            break;
        }
        case 6: {
            const Vec2f b(v[2], v[3]);
            relative ? quadToDelta(a, b) : quadTo(a, b);
            break;
        }
        case 7:
            relative ? smoothQuadToDelta(a) : smoothQuadTo(a);
            break;
        case 8: {
            const Vec2f end(v[5], v[6]);
            relative ? ellipticalToDelta(a, v[2], v[3], v[4], end) : ellipticalTo(a, v[2], v[3], v[4], end);
            break;
        }
        case 9:
            closePath();
            break;
        default:
            break;
    }
}

void SvgPath::addCommand(unsigned char verb, const float* values) {
    bool relative = false;
    const int cmd = letterCommand(verb, &relative);
    if (cmd < 0) return;
    if (cmd != 9 && !values) return;
    // One-number commands read only their first value.
    float v[7] = {};
    if (cmd != 9) std::memcpy(v, values, sizeof(float) * size_t(valueCount(cmd)));
    command(cmd, relative, v);
}

void SvgPath::addVerb(unsigned char verb) { d_->store(verb); }
void SvgPath::addPoint(Vec2f p) { d_->store(p); }

void SvgPath::copyLastPath(SvgPath* target) const {
    if (!target || d_->verbs.empty() || d_->points.empty()) return;
    const uint8_t last = d_->verbs.back();
    // Every verb but a curve is copied with one point after the segment's
    // start, a raw close verb too: the copy is a move and the verb.
    const int k = last == kCubic ? 3 : last == kQuad ? 2 : 1;
    const long i = long(d_->points.size()) - k - 1;
    if (i < 0) return;
    target->moveTo(d_->points[size_t(i)]);
    for (int j = 1; j <= k; ++j) target->d_->store(d_->points[size_t(i + j)]);
    target->d_->store(last);
}

void SvgPathPrivate::cubic(Polygon2Df& poly, const Vec2f& p0, const Vec2f& p1, const Vec2f& p2, const Vec2f& p3) const {
    const int legs = int(degenerateLeg(p0, p1)) + int(degenerateLeg(p1, p2)) + int(degenerateLeg(p2, p3));
    if (legs >= 2) {
        poly.addVertex(p1);
        poly.addVertex(p3);
        return;
    }
    sample(poly, [&](float t, float u) {
        return p0 * (u * u * u) + p1 * (3 * t * u * u) + p2 * (3 * t * t * u) + p3 * (t * t * t);
    });
}

void SvgPathPrivate::quad(Polygon2Df& poly, const Vec2f& p0, const Vec2f& p1, const Vec2f& p2) const {
    const bool first = p0 == p1, second = p1 == p2;
    if (first && second) return;
    if (first || second) {
        poly.addVertex(p2);
        return;
    }
    sample(poly, [&](float t, float u) { return p0 * (u * u) + p1 * (2 * t * u) + p2 * (t * t); });
}

void SvgPathPrivate::flatten() {
    if (!changed || points.empty()) return;
    clearPolygons();
    size_t index = 0, start = 0;
    Polygon2Df* poly = nullptr;
    auto current = [&]() -> Polygon2Df& {
        // A raw verb list need not begin with a move.
        if (!poly) {
            poly = new Polygon2Df;
            polygons.push_back(poly);
        }
        return *poly;
    };
    auto before = [&]() { return index > 0 ? points[index - 1] : Vec2f(0, 0); };
    for (uint8_t verb : verbs) {
        switch (verb) {
            case SvgPath::kMove:
                if (index >= points.size()) goto done;
                poly = new Polygon2Df;
                polygons.push_back(poly);
                poly->addVertex(points[index]);
                start = index;
                index += 1;
                break;
            case SvgPath::kLine:
                if (index >= points.size()) goto done;
                current().addVertex(points[index]);
                index += 1;
                break;
            case SvgPath::kCubic:
                if (points.size() - index < 3 || index > points.size()) goto done;
                cubic(current(), before(), points[index], points[index + 1], points[index + 2]);
                index += 3;
                break;
            case SvgPath::kQuad:
                if (points.size() - index < 2 || index > points.size()) goto done;
                quad(current(), before(), points[index], points[index + 1]);
                index += 2;
                break;
            case SvgPath::kClose:
                if (start < points.size()) current().addVertex(points[start]);
                poly = new Polygon2Df;
                polygons.push_back(poly);
                start = index;
                break;
            default:
                break;
        }
    }
done:
    changed = false;
    std::vector<Polygon2Df*> kept;
    for (Polygon2Df* p : polygons) {
        if (p->vertices().size() < 2)
            delete p;
        else
            kept.push_back(p);
    }
    polygons.swap(kept);
}

const std::vector<Polygon2Df*>& SvgPath::subdivide() const {
    d_->flatten();
    return d_->polygons;
}

bool SvgPath::isValid() const { return !d_->points.empty() && !d_->verbs.empty(); }

void SvgPath::clear() {
    d_->points.clear();
    d_->verbs.clear();
}

void SvgPath::updateMaxSubdivideStep(unsigned int n) { d_->maxStep = std::min(n, kMaxSubdivideStep); }
void SvgPath::updateOvalSubdivideStep(unsigned int n) { d_->ovalStep = std::min(n, kMaxSubdivideStep); }
const std::vector<Vec2f>& SvgPath::points() const { return d_->points; }
const std::vector<uint8_t>& SvgPath::verbs() const { return d_->verbs; }

// ---- clip mask ---------------------------------------------------------------------

SvgClip::SvgClip(unsigned int frameCount) : slotCount_(frameCount) {}

SvgClip::~SvgClip() {
    std::set<SvgPath*> distinct;
    for (const auto& [index, path] : frames_) distinct.insert(path);
    for (SvgPath* p : distinct) delete p;
}

void SvgClip::addFrame(unsigned int index, SvgPath*& path) {
    if (index >= slotCount_) return;
    SvgPath*& slot = frames_[index];
    SvgPath* old = slot;
    slot = path;
    if (!path) frames_.erase(index);
    if (!old || old == path) return;
    for (const auto& [i, p] : frames_)
        if (p == old) return;
    delete old;
}

SvgPath* SvgClip::getFrame(int index) const {
    if (index < 0) return nullptr;
    auto it = frames_.find(unsigned(index));
    return it == frames_.end() ? nullptr : it->second;
}

// ---- path with soups -----------------------------------------------------------------

SvgaPathData::SvgaPathData() : path_(std::make_unique<SvgPath>()) {}
SvgaPathData::~SvgaPathData() { clear(); }

void SvgaPathData::clear() {
    path_->clear();
    soups_.clear();
}

void SvgaPathData::generateStrokeTriangles(float width, bool caps) {
    auto triangulate = [&](const SvgPath& path) {
        for (Polygon2Df* poly : path.subdivide()) {
            // Stroking rewrites the polygon's outline: work on a copy so that the
            // path's cached flattening stays the path.
            Polygon2Df copy = *poly;
            std::unique_ptr<TriangleSoup> soup(copy.triangulation(width, caps));
            if (soup && soup->triangleCount > 0) soups_.push_back(std::move(soup));
        }
    };
    triangulate(*path_);
    if (width > 0) {
        SvgPath last;
        path_->copyLastPath(&last);
        triangulate(last);
    }
}

TriangleSoup* SvgaPathData::getTriangleSoup(int index) const {
    if (index < 0 || size_t(index) >= soups_.size()) return nullptr;
    return soups_[size_t(index)].get();
}

}  // namespace SaffraFilter
