#pragma once
// The mesh fields the face-swap filters keep in their ext data: texture
// coordinates (a float count) and 16-bit triangle indices (an index
// count), described under "<name>TextureCoordsCount", "<name>TextureCoords",
// "<name>IndicesCount" and "<name>Indices", each held to the capacity of
// its field when described and read back.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/filters/Archive.h"
#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

template <size_t Coords, size_t Indices>
void WriteMaskMesh(Archive& a, const float (&coords)[Coords], uint32_t coordCount, const uint16_t (&indices)[Indices],
                   uint32_t indexCount, const std::string& name = "mask") {
    const uint32_t nc = std::min<uint32_t>(coordCount, Coords);
    float finite[Coords];
    for (uint32_t i = 0; i < nc; ++i) finite[i] = Finite(coords[i]);
    a.writeUInt32((name + "TextureCoordsCount").c_str(), nc);
    a.writeFloatArray((name + "TextureCoords").c_str(), finite, nc);
    const uint32_t ni = std::min<uint32_t>(indexCount, Indices);
    uint32_t wide[Indices];
    for (uint32_t i = 0; i < ni; ++i) wide[i] = indices[i];
    a.writeUInt32((name + "IndicesCount").c_str(), ni);
    a.writeUInt32Array((name + "Indices").c_str(), wide, ni);
}

template <size_t Coords, size_t Indices>
void ReadMaskMesh(const Archive& a, float (&coords)[Coords], uint32_t& coordCount, uint16_t (&indices)[Indices],
                  uint32_t& indexCount, const std::string& name = "mask") {
    coordCount = std::min<uint32_t>(a.readUInt32((name + "TextureCoordsCount").c_str(), 0), Coords);
    a.readFloatArray((name + "TextureCoords").c_str(), coords, coordCount);
    indexCount = std::min<uint32_t>(a.readUInt32((name + "IndicesCount").c_str(), 0), Indices);
    // Read over the block's own values, so a list shorter than its count
    // leaves the rest as they were.
    uint32_t wide[Indices] = {};
    for (uint32_t i = 0; i < indexCount; ++i) wide[i] = indices[i];
    if (!a.readUInt32Array((name + "Indices").c_str(), wide, indexCount)) return;
    for (uint32_t i = 0; i < indexCount; ++i) indices[i] = static_cast<uint16_t>(std::min<uint32_t>(wide[i], 0xFFFF));
}

// The triangles among `vertices` vertices; triangles naming a missing
// vertex are dropped.
inline std::vector<Vec3us> MaskTriangles(const uint16_t* indices, uint32_t count, int vertices) {
    std::vector<Vec3us> out;
    for (uint32_t i = 0; i + 2 < count; i += 3)
        if (indices[i] < vertices && indices[i + 1] < vertices && indices[i + 2] < vertices)
            out.push_back(Vec3us(indices[i], indices[i + 1], indices[i + 2]));
    return out;
}

}  // namespace SaffraFilter
