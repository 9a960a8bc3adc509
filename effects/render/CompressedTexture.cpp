#include "effects/render/CompressedTexture.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "effects/foundation/BundleReader.h"
#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/ImageFormatFactory.h"
#include "effects/foundation/ImageIO.h"
#include "effects/render/Texture.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

namespace {

constexpr uint32_t kMinVersion = 0x20000;
constexpr uint32_t kInfoChunk = 0, kDataChunk = 1;
constexpr uint32_t kKindPng = 4, kKindJpeg = 5;

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Container {
  Data file;
  BundleReader reader;
  int32_t levels = 0, faces = 0;
  uint32_t kind = 0;
};

// Reads the header, the chunk table and the information chunk, and leaves the
// reader at the start of the data chunk.
bool openContainer(const char* path, Container& c) {
  if (path == nullptr) return false;
  c.file = GetDataFromFile(path);
  if (c.file.isNull()) return false;
  c.reader.init(reinterpret_cast<char*>(c.file.getBytes()), c.file.getSize());
  uint8_t header[12];
  if (c.reader.read(header, 1, 12) != 12 || memcmp(header, "SFTC", 4) != 0 || le32(header + 4) < kMinVersion)
    return false;
  const int32_t count = static_cast<int32_t>(le32(header + 8));
  if (count <= 0 || uint64_t(count) * 8 > c.file.getSize()) return false;
  int64_t infoOffset = -1, dataOffset = -1;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t entry[8];
    if (c.reader.read(entry, 8, 1) != 1) return false;
    const uint32_t type = le32(entry);
    const int32_t offset = static_cast<int32_t>(le32(entry + 4));
    if (type == kInfoChunk && infoOffset == -1) infoOffset = offset == -1 ? -2 : offset;
    if (type == kDataChunk && dataOffset == -1) dataOffset = offset == -1 ? -2 : offset;
  }
  if (infoOffset < 0 || dataOffset < 0) return false;
  uint8_t info[20];
  c.reader.seek(infoOffset, 0);
  if (c.reader.read(info, 1, 20) != 20) return false;
  c.levels = static_cast<int32_t>(le32(info + 8));
  c.faces = static_cast<int32_t>(le32(info + 12));
  c.kind = le32(info + 16);
  c.reader.seek(dataOffset, 0);
  return true;
}

// Reads a 32-bit size and that many bytes; false when the file is short.
bool readPicture(BundleReader& reader, std::vector<uint8_t>& picture) {
  uint8_t word[4];
  if (reader.tell() + 4 > reader.length() || reader.read(word, 4, 1) != 1) return false;
  const uint32_t size = le32(word);
  if (size == 0 || size > reader.length() - reader.tell()) return false;
  picture.resize(size);
  reader.read(picture.data(), size, 1);
  return true;
}

void freeLevels(std::vector<uint8_t*>& levels) {
  for (auto* l : levels) free(l);
  levels.clear();
}

}  // namespace

void UpdateTextureFromCompressedTexture(Context* context, Texture** texture, const char* path) {
  if (texture == nullptr) return;
  Container c;
  if (!openContainer(path, c)) return;
  std::vector<uint8_t> picture;
  if (!readPicture(c.reader, picture)) return;
  if (c.kind <= 3) {
    int w = 0, h = 0, format = 0, firstSize = 0;
    std::vector<uint8_t*> levels = LoadKtxFromMemory(picture.data(), int64_t(picture.size()), w, h, format, firstSize);
    if (levels.size() == 1) {
      if (*texture) (*texture)->decRef();
      auto* t = new Texture(context, GL_TEXTURE_2D);
      t->create(w, h, format, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
      t->updateCompressed(w, h, firstSize, levels[0]);
      *texture = t;
    }
    freeLevels(levels);
    return;
  }
  if (c.kind == kKindPng || c.kind == kKindJpeg) {
    ImageIO io;
    const ImageIO::ImageType type = c.kind == kKindPng ? ImageIO::PNG : ImageIO::JPEG;
    if (!io.load(picture.data(), int64_t(picture.size()), type)) return;
    if (*texture) (*texture)->decRef();
    auto* t = new Texture(context, GL_TEXTURE_2D);
    t->create(io.width(), io.height(), type == ImageIO::PNG ? GL_RGBA : GL_RGB, io.getBuffer(), GL_LINEAR,
              GL_CLAMP_TO_EDGE, true);
    t->genMipmap();
    *texture = t;
  }
}

void UpdateTextureCubeFromCompressedTexture(Context* context, Texture** texture, const char* path) {
  if (texture == nullptr) return;
  Container c;
  if (!openContainer(path, c)) return;
  if (*texture) (*texture)->decRef();
  auto* cube = new Texture(context, GL_TEXTURE_CUBE_MAP);
  *texture = cube;
  if (c.levels <= 0) return;
  bool allocated = false;
  std::vector<uint8_t> picture;
  const int32_t faces = c.faces < 6 ? c.faces : 6;
  for (int32_t level = 0; level < c.levels && level < 16; ++level) {
    for (int32_t face = 0; face < faces; ++face) {
      if (!readPicture(c.reader, picture)) return;
      const GLenum faceTarget = GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face);
      if (c.kind <= 1) {
        int w = 0, h = 0, format = 0, firstSize = 0;
        std::vector<uint8_t*> levels =
            LoadKtxFromMemory(picture.data(), int64_t(picture.size()), w, h, format, firstSize);
        if (levels.size() == 1) {
          if (!allocated) {
            cube->create(w, h, format, GL_LINEAR, GL_CLAMP_TO_EDGE, c.levels > 1);
            allocated = true;
          }
          cube->updateCubeFaceCompressed(faceTarget, level, w, h, firstSize, levels[0]);
        }
        freeLevels(levels);
      } else if (c.kind == kKindPng || c.kind == kKindJpeg) {
        ImageIO io;
        const ImageIO::ImageType type = c.kind == kKindPng ? ImageIO::PNG : ImageIO::JPEG;
        if (!io.load(picture.data(), int64_t(picture.size()), type)) continue;
        if (!allocated) {
          cube->create(io.width(), io.height(), type == ImageIO::PNG ? GL_RGBA : GL_RGB, GL_LINEAR, GL_CLAMP_TO_EDGE,
                       c.levels > 1);
          allocated = true;
        }
        cube->updateCubeFace(faceTarget, level, io.width(), io.height(), io.getBuffer());
      }
    }
  }
}

}  // namespace SaffraFilter
