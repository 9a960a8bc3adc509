#pragma once
// The engine's texture container (.sftc): a chunked file holding one 2D
// picture or a whole cube map, each picture stored as KTX, PNG or JPEG.
// Both functions replace *texture with a new texture built from the file;
// on failure *texture stays as it was (for cube maps, once the data chunk
// is found, the new and possibly empty cube texture takes its place).

namespace SaffraFilter {

class Context;
class Texture;

void UpdateTextureFromCompressedTexture(Context* context, Texture** texture, const char* path);
void UpdateTextureCubeFromCompressedTexture(Context* context, Texture** texture, const char* path);

}  // namespace SaffraFilter
