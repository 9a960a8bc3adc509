#pragma once
// SVG path data of vector animations: the path built command by command or
// decoded from one of the two binary encodings, flattened on demand into
// one polygon per sub-path; the per-frame clip mask of an animated sprite;
// and a path with the triangle soups generated from it for scripts.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/vector/Polygon2Df.h"

namespace SaffraFilter {

class SvgPathPrivate;

class SvgPath {
public:
    enum Verb : uint8_t { kMove = 0, kLine = 1, kCubic = 2, kQuad = 3, kClose = 4 };

    SvgPath();
    ~SvgPath();
    SvgPath(const SvgPath&) = delete;
    SvgPath& operator=(const SvgPath&) = delete;

    // Decoders of the two encodings (numeric verbs 0–19, or the letters
    // "MLHVCSQTAZ" and their lower-case relative forms). The value array must
    // hold what the verbs take; the forms with a value count stop at its end.
    static SvgPath* loadSVGPathV1(const unsigned char* verbs, const float* values, unsigned short count);
    static SvgPath* loadSVGPathV2(const unsigned char* verbs, const float* values, unsigned short count);
    static SvgPath* loadSVGPathV1(const unsigned char* verbs, const float* values, unsigned short count,
                                  size_t valueCount);
    static SvgPath* loadSVGPathV2(const unsigned char* verbs, const float* values, unsigned short count,
                                  size_t valueCount);
    // Floats a command takes (command 0–9 in encoding order).
    static int valueCount(int command);

    void moveTo(const Vec2f& p);
    void lineTo(const Vec2f& p);
    void horizontalTo(float x);
    void verticalTo(float y);
    void cubicTo(const Vec2f& c1, const Vec2f& c2, const Vec2f& end);
    void smoothCubicTo(const Vec2f& c2, const Vec2f& end);
    void quadTo(const Vec2f& c, const Vec2f& end);
    void smoothQuadTo(const Vec2f& end);
    void ellipticalTo(const Vec2f& radii, float rotation, float largeArc, float sweep, const Vec2f& end);
    void moveToDelta(const Vec2f& p);
    void lineToDelta(const Vec2f& p);
    void horizontalToDelta(float dx);
    void verticalToDelta(float dy);
    void cubicToDelta(const Vec2f& c1, const Vec2f& c2, const Vec2f& end);
    void smoothCubicToDelta(const Vec2f& c2, const Vec2f& end);
    void quadToDelta(const Vec2f& c, const Vec2f& end);
    void smoothQuadToDelta(const Vec2f& end);
    void ellipticalToDelta(const Vec2f& radii, float rotation, float largeArc, float sweep, const Vec2f& end);
    void closePath();
    // One command by its letter with its numbers; other bytes do nothing.
    void addCommand(unsigned char verb, const float* values);
    void addVerb(unsigned char verb);
    void addPoint(Vec2f p);
    void copyLastPath(SvgPath* target) const;

    const std::vector<Polygon2Df*>& subdivide() const;
    bool isValid() const;
    void clear();
    // Samples per curve and per full turn of an arc, at most kMaxSubdivideStep.
    void updateMaxSubdivideStep(unsigned int n);
    void updateOvalSubdivideStep(unsigned int n);
    static constexpr unsigned kMaxSubdivideStep = 1024;

    const std::vector<Vec2f>& points() const;
    const std::vector<uint8_t>& verbs() const;

private:
    void command(int index, bool relative, const float* v);
    std::unique_ptr<SvgPathPrivate> d_;
};

// One path per animation frame; one path may fill several slots and is
// deleted once. Only filled slots take room, so an animation's frame count
// costs nothing by itself.
class SvgClip {
public:
    explicit SvgClip(unsigned int frameCount);
    ~SvgClip();
    SvgClip(const SvgClip&) = delete;
    SvgClip& operator=(const SvgClip&) = delete;
    // Takes the path; an index at or past the slot count is refused (the path
    // stays with the caller).
    void addFrame(unsigned int index, SvgPath*& path);
    SvgPath* getFrame(int index) const;

private:
    unsigned int slotCount_;
    std::map<unsigned int, SvgPath*> frames_;  // filled slots only
};

class SvgaPathData {
public:
    SvgaPathData();
    virtual ~SvgaPathData();
    SvgaPathData(const SvgaPathData&) = delete;
    SvgaPathData& operator=(const SvgaPathData&) = delete;

    void clear();
    void updateMaxSubdivideStep(unsigned int n) { path_->updateMaxSubdivideStep(n); }
    void updateOvalSubdivideStep(unsigned int n) { path_->updateOvalSubdivideStep(n); }
    void addCommand(unsigned char verb, const float* values) { path_->addCommand(verb, values); }
    void generateTriangles() { generateStrokeTriangles(0, false); }
    void generateStrokeTriangles(float width, bool caps);
    int getTriangleSoupCount() const { return int(soups_.size()); }
    TriangleSoup* getTriangleSoup(int index) const;
    SvgPath* path() const { return path_.get(); }

private:
    std::unique_ptr<SvgPath> path_;
    std::vector<std::unique_ptr<TriangleSoup>> soups_;
};

}  // namespace SaffraFilter
