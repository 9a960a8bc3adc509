#include "effects/catalogue/MorphFace.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>

#include <cmath>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/foundation/Utils.h"

namespace SaffraFilter {

namespace {

// The spline kernel s ln s of the squared distance s, 0 for coincident
// points.
double Kernel(float ax, float ay, float bx, float by) {
    const float dx = ax - bx, dy = ay - by;
    const float s = static_cast<float>(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    if (static_cast<double>(s) < 1e-10) return 0.0;
    return static_cast<double>(s * std::log(s));
}

}  // namespace

class MorphFacePrivate {
public:
    MorphFacePrivate(MorphFace* o, Context* c) : owner(o), context(c) {}
    MorphFace* owner;
    Context* context;
    float duration = 0;
    int imageWidth = 0, imageHeight = 0;
    int subdivisionCols = 0, subdivisionRows = 0;
    std::vector<float> sourcePoints, targetPoints;
    std::vector<float> alignedLandmarks;
    std::vector<float> sourceMeshVertices, targetMeshVertices;
    std::vector<uint16_t> indices;
    std::vector<float> warpedGrid;
    Eigen::MatrixXd splineWeights;
    Eigen::Matrix3d similarityTransform = Eigen::Matrix3d::Identity();
    bool dirty = true;

    int vertexCount() const { return (subdivisionCols + 1) * (subdivisionRows + 1); }
    bool hasGrid() const { return subdivisionCols > 0 && subdivisionRows > 0; }
    size_t pointCount() const { return sourcePoints.size() / 2; }

    void updateIndex() {
        indices.clear();
        indices.reserve(static_cast<size_t>(6) * subdivisionCols * subdivisionRows);
        const int stride = subdivisionCols + 1;
        for (int r = 0; r < subdivisionRows; ++r)
            for (int k = 0; k < subdivisionCols; ++k) {
                const int b = r * stride + k, c = (r + 1) * stride + k;
                for (int i : {b, c, c + 1, b, c + 1, b + 1}) indices.push_back(static_cast<uint16_t>(i));
            }
    }

    void calc_w() {
        const size_t n = pointCount();
        Eigen::MatrixXd L = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n + 3), static_cast<Eigen::Index>(n + 3));
        Eigen::MatrixXd Y = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n + 3), 2);
        const auto N = static_cast<Eigen::Index>(n);
        for (size_t i = 0; i < n; ++i) {
            const auto I = static_cast<Eigen::Index>(i);
            const float px = sourcePoints[2 * i], py = sourcePoints[2 * i + 1];
            for (size_t j = i + 1; j < n; ++j) {
                const double u = Kernel(px, py, sourcePoints[2 * j], sourcePoints[2 * j + 1]);
                L(I, static_cast<Eigen::Index>(j)) = L(static_cast<Eigen::Index>(j), I) = u;
            }
            L(I, N) = L(N, I) = 1.0;
            L(I, N + 1) = L(N + 1, I) = px;
            L(I, N + 2) = L(N + 2, I) = py;
            Y(I, 0) = static_cast<double>(targetPoints[2 * i]) - px;
            Y(I, 1) = static_cast<double>(targetPoints[2 * i + 1]) - py;
        }
        Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(L);
        splineWeights = qr.solve(Y);
    }

    Vec2f tps(float x, float y) const {
        const size_t n = pointCount();
        const auto N = static_cast<Eigen::Index>(n);
        const Eigen::MatrixXd& W = splineWeights;
        double dx = W(N, 0) + x * W(N + 1, 0) + y * W(N + 2, 0);
        double dy = W(N, 1) + x * W(N + 1, 1) + y * W(N + 2, 1);
        for (size_t i = 0; i < n; ++i) {
            const double u = Kernel(x, y, sourcePoints[2 * i], sourcePoints[2 * i + 1]);
            dx += u * W(static_cast<Eigen::Index>(i), 0);
            dy += u * W(static_cast<Eigen::Index>(i), 1);
        }
        return {static_cast<float>(x + dx), static_cast<float>(y + dy)};
    }

    Vec2f gridPoint(int r, int k) const {
        return {static_cast<float>(imageWidth) * static_cast<float>(k) / static_cast<float>(subdivisionCols),
                static_cast<float>(imageHeight) * static_cast<float>(r) / static_cast<float>(subdivisionRows)};
    }
    bool interior(int r, int k) const { return k > 0 && k < subdivisionCols && r > 0 && r < subdivisionRows; }

    void update() {
        calc_w();
        warpedGrid.assign(static_cast<size_t>(2) * vertexCount(), 0.0f);
        size_t v = 0;
        for (int r = 0; r <= subdivisionRows; ++r)
            for (int k = 0; k <= subdivisionCols; ++k, ++v) {
                const Vec2f g = gridPoint(r, k);
                const Vec2f t = tps(g.x, g.y);
                warpedGrid[2 * v] = t.x;
                warpedGrid[2 * v + 1] = t.y;
            }
    }
};

MorphFace::MorphFace(Context* context) : d_(new MorphFacePrivate(this, context)) {}
MorphFace::~MorphFace() = default;

int MorphFace::cols() const { return d_->subdivisionCols; }
int MorphFace::rows() const { return d_->subdivisionRows; }

bool MorphFace::init(const float* sourcePoints, const float* targetPoints, int count, int width, int height) {
    const size_t n = count > 0 && sourcePoints != nullptr && targetPoints != nullptr ? static_cast<size_t>(count) : 0;
    d_->sourcePoints.assign(sourcePoints, sourcePoints + 2 * n);
    d_->targetPoints.assign(targetPoints, targetPoints + 2 * n);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float anchors[16] = {0, 0, w / 2, 0, w, 0, 0, h / 2, w, h / 2, 0, h, w / 2, h, w, h};
    d_->sourcePoints.insert(d_->sourcePoints.end(), anchors, anchors + 16);
    d_->targetPoints.insert(d_->targetPoints.end(), anchors, anchors + 16);
    d_->imageWidth = width;
    d_->imageHeight = height;
    return true;
}

void MorphFace::setDuration(float duration) { d_->duration = duration; }

void MorphFace::setSubdivisionNum(int cols, int rows) {
    if (cols == d_->subdivisionCols && rows == d_->subdivisionRows) return;
    // Grids the 16-bit indices cannot reach are refused; the vertex count is
    // reckoned in 64 bits so that no grid size can wrap it.
    if (cols < 1 || rows < 1 || (static_cast<int64_t>(cols) + 1) * (static_cast<int64_t>(rows) + 1) > 65536) {
        _LogError("SaffraFilter", "MorphFace: subdivision %d x %d refused", cols, rows);
        return;
    }
    d_->subdivisionCols = cols;
    d_->subdivisionRows = rows;
    d_->updateIndex();
    d_->dirty = true;
}

void MorphFace::updateVertices(float* sourceMesh, float* targetMesh, float time) {
    if (!d_->hasGrid() || sourceMesh == nullptr || targetMesh == nullptr) return;
    const uint64_t start = CurrentTime();
    if (d_->dirty) {
        d_->update();
        d_->dirty = false;
    }
    const float ratio = time / d_->duration;
    float whole = 0;
    const float fraction = std::modf(ratio, &whole);
    const float t = (!std::isfinite(ratio) || whole > 0.1f) ? 1.0f : fraction;
    const int C = d_->subdivisionCols, R = d_->subdivisionRows;
    const float w = static_cast<float>(d_->imageWidth), h = static_cast<float>(d_->imageHeight);
    d_->sourceMeshVertices.assign(static_cast<size_t>(4) * d_->vertexCount(), 0.0f);
    d_->targetMeshVertices.assign(static_cast<size_t>(4) * d_->vertexCount(), 0.0f);
    size_t v = 0;
    for (int r = 0; r <= R; ++r)
        for (int k = 0; k <= C; ++k, ++v) {
            float* s = &d_->sourceMeshVertices[4 * v];
            float* q = &d_->targetMeshVertices[4 * v];
            const float u = static_cast<float>(k) / static_cast<float>(C),
                        vv = static_cast<float>(r) / static_cast<float>(R);
            if (!d_->interior(r, k)) {
                s[0] = q[0] = s[2] = q[2] = u;
                s[1] = q[1] = s[3] = q[3] = vv;
                continue;
            }
            const Vec2f g = d_->gridPoint(r, k);
            const float tx = d_->warpedGrid[2 * v], ty = d_->warpedGrid[2 * v + 1];
            const float px = g.x + (tx - g.x) * t, py = g.y + (ty - g.y) * t;
            s[0] = q[0] = px / w;
            s[1] = q[1] = py / h;
            s[2] = u;
            s[3] = vv;
            q[2] = tx / w;
            q[3] = ty / h;
        }
    std::copy(d_->sourceMeshVertices.begin(), d_->sourceMeshVertices.end(), sourceMesh);
    std::copy(d_->targetMeshVertices.begin(), d_->targetMeshVertices.end(), targetMesh);
    _LogDebug("SaffraFilter", "update time : %d", static_cast<int>(CurrentTime() - start));
}

void MorphFace::updateTargetVerticesPos(Vec2f* positions, float intensity) {
    if (!d_->hasGrid() || positions == nullptr) return;
    d_->update();
    const int C = d_->subdivisionCols, R = d_->subdivisionRows;
    const float w = static_cast<float>(d_->imageWidth), h = static_cast<float>(d_->imageHeight);
    size_t v = 0;
    for (int r = 0; r <= R; ++r)
        for (int k = 0; k <= C; ++k, ++v) {
            if (!d_->interior(r, k)) {
                positions[v] = {2.0f * static_cast<float>(k) / static_cast<float>(C) - 1.0f,
                                2.0f * static_cast<float>(r) / static_cast<float>(R) - 1.0f};
                continue;
            }
            const float a = static_cast<float>(d_->imageWidth * k) / static_cast<float>(C);
            const float b = static_cast<float>(d_->imageHeight * r) / static_cast<float>(R);
            const float x = ((d_->warpedGrid[2 * v] - a) * intensity + a) / w;
            const float y = ((d_->warpedGrid[2 * v + 1] - b) * intensity + b) / h;
            positions[v] = {static_cast<float>(2.0 * x - 1.0), static_cast<float>(2.0 * y - 1.0)};
        }
}

void MorphFace::updateTargetVerticesTex(Vec2f* texCoords) {
    if (!d_->hasGrid() || texCoords == nullptr) return;
    size_t v = 0;
    for (int r = 0; r <= d_->subdivisionRows; ++r)
        for (int k = 0; k <= d_->subdivisionCols; ++k, ++v)
            texCoords[v] = {static_cast<float>(k) / static_cast<float>(d_->subdivisionCols),
                            static_cast<float>(r) / static_cast<float>(d_->subdivisionRows)};
}

void MorphFace::updateIndices(uint16_t* indices) {
    if (indices != nullptr) std::copy(d_->indices.begin(), d_->indices.end(), indices);
}

bool MorphFace::resultLandMarks(const float* sourcePoints, const float* targetPoints, float* out, int count,
                                int sourceWidth, int sourceHeight, int targetWidth, int targetHeight) {
    if (sourcePoints == nullptr || targetPoints == nullptr || out == nullptr) return false;
    if (count <= 0) return true;
    Eigen::Matrix2Xd src(2, count), dst(2, count);
    for (int i = 0; i < count; ++i) {
        src(0, i) = static_cast<double>(sourcePoints[2 * i]) * sourceWidth;
        src(1, i) = static_cast<double>(sourcePoints[2 * i + 1]) * sourceHeight;
        dst(0, i) = static_cast<double>(targetPoints[2 * i]) * targetWidth;
        dst(1, i) = static_cast<double>(targetPoints[2 * i + 1]) * targetHeight;
    }
    Eigen::Matrix3d T = Eigen::umeyama(src, dst, true);
    // Points that do not spread give no rotation or scale: the centroids are
    // matched alone.
    if (!T.allFinite()) {
        T = Eigen::Matrix3d::Identity();
        T.block<2, 1>(0, 2) = dst.rowwise().mean() - src.rowwise().mean();
    }
    d_->similarityTransform = T;
    d_->alignedLandmarks.assign(static_cast<size_t>(2) * count, 0.0f);
    for (int i = 0; i < count; ++i) {
        const Eigen::Vector2d p = T.block<2, 2>(0, 0) * src.col(i) + T.block<2, 1>(0, 2);
        d_->alignedLandmarks[2 * i] = static_cast<float>(p.x() / targetWidth);
        d_->alignedLandmarks[2 * i + 1] = static_cast<float>(p.y() / targetHeight);
    }
    std::copy(d_->alignedLandmarks.begin(), d_->alignedLandmarks.end(), out);
    return true;
}

}  // namespace SaffraFilter
