#pragma once
// OBJ text in the older loader's shape form: per shape, vertex lists indexed
// by one index (a vertex per distinct position, normal and texture-coordinate
// triple), 16-bit triangle indices and a material per triangle. tinyobjloader
// 2.0 does the parsing; this adapter de-indexes its per-corner output.

#include <istream>
#include <string>
#include <cstdint>
#include <vector>

namespace SaffraFilter {

struct ObjShape {
    std::string name;
    std::vector<float> positions, normals, texcoords;
    std::vector<uint16_t> indices;
    std::vector<int> materialIds;  // per triangle; -1 for none
};

struct ObjMaterial {
    std::string name;
    std::string diffuseTexture;
};

// Reads the OBJ text. Material libraries are read from `materialDir` (names
// that leave it are refused with a warning); with a null `materialDir` and
// null `materials` they are not read at all. With `computeNormals`, a file
// without normals gets smooth per-vertex normals from its triangles. Returns
// false when the text cannot be read, or when one shape has more distinct
// vertices than 16-bit indices can reach (the reason is then in `err`);
// warnings go to `warn` and do not fail the read.
bool LoadObjShapes(std::vector<ObjShape>& out, std::vector<ObjMaterial>* materials, std::string& warn, std::string& err,
                   std::istream& in, const char* materialDir, bool computeNormals);

}  // namespace SaffraFilter
