#include "effects/render/CompressedTexture.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/ImageFormatFactory.h"
#include "effects/foundation/ImageIO.h"
#include "effects/foundation/TextureContainer.h"
#include "effects/render/Texture.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

namespace {

void freeLevels(std::vector<uint8_t*>& levels) {
    for (auto* l : levels) free(l);
    levels.clear();
}

}  // namespace

void UpdateTextureFromCompressedTexture(Context* context, Texture** texture, const char* path) {
    if (texture == nullptr || path == nullptr) return;
    const Data file = GetDataFromFile(path);
    TextureContainer c;
    if (file.isNull() || !ParseTextureContainer(file.getBytes(), file.getSize(), false, c) || c.pictures.empty())
        return;
    const TextureContainer::Picture picture = c.pictures[0];
    if (picture.size == 0) return;
    if (c.kind <= 3) {
        int w = 0, h = 0, format = 0, firstSize = 0;
        std::vector<uint8_t*> levels = LoadKtxFromMemory(picture.bytes, picture.size, w, h, format, firstSize);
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
    if (c.kind == TextureContainer::kKindPng || c.kind == TextureContainer::kKindJpeg) {
        ImageIO io;
        const ImageIO::ImageType type = c.kind == TextureContainer::kKindPng ? ImageIO::PNG : ImageIO::JPEG;
        if (!io.load(picture.bytes, picture.size, type)) return;
        if (*texture) (*texture)->decRef();
        auto* t = new Texture(context, GL_TEXTURE_2D);
        t->create(io.width(), io.height(), type == ImageIO::PNG ? GL_RGBA : GL_RGB, io.getBuffer(), GL_LINEAR,
                  GL_CLAMP_TO_EDGE, true);
        t->genMipmap();
        *texture = t;
    }
}

void UpdateTextureCubeFromCompressedTexture(Context* context, Texture** texture, const char* path) {
    if (texture == nullptr || path == nullptr) return;
    const Data file = GetDataFromFile(path);
    TextureContainer c;
    if (file.isNull() || !ParseTextureContainer(file.getBytes(), file.getSize(), true, c)) return;
    if (*texture) (*texture)->decRef();
    auto* cube = new Texture(context, GL_TEXTURE_CUBE_MAP);
    *texture = cube;
    if (c.levels <= 0 || c.faces <= 0) return;
    const int32_t faces = c.faces < 6 ? c.faces : 6;
    bool allocated = false;
    for (size_t i = 0; i < c.pictures.size(); ++i) {
        const int level = static_cast<int>(i / size_t(faces));
        const GLenum faceTarget = GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(i % size_t(faces));
        const TextureContainer::Picture& picture = c.pictures[i];
        if (picture.size == 0) continue;  // an empty picture gives that face nothing
        if (c.kind <= 1) {
            int w = 0, h = 0, format = 0, firstSize = 0;
            std::vector<uint8_t*> levels = LoadKtxFromMemory(picture.bytes, picture.size, w, h, format, firstSize);
            if (levels.size() == 1) {
                if (!allocated) {
                    cube->create(w, h, format, GL_LINEAR, GL_CLAMP_TO_EDGE, c.levels > 1);
                    allocated = true;
                }
                cube->updateCubeFaceCompressed(faceTarget, level, w, h, firstSize, levels[0]);
            }
            freeLevels(levels);
        } else if (c.kind == TextureContainer::kKindPng || c.kind == TextureContainer::kKindJpeg) {
            ImageIO io;
            const ImageIO::ImageType type = c.kind == TextureContainer::kKindPng ? ImageIO::PNG : ImageIO::JPEG;
            if (!io.load(picture.bytes, picture.size, type)) continue;
            if (!allocated) {
                cube->create(io.width(), io.height(), type == ImageIO::PNG ? GL_RGBA : GL_RGB, GL_LINEAR,
                             GL_CLAMP_TO_EDGE, c.levels > 1);
                allocated = true;
            }
            cube->updateCubeFace(faceTarget, level, io.width(), io.height(), io.getBuffer());
        }
    }
}

}  // namespace SaffraFilter
