#pragma once
// Draws the live particles of one legacy particle system as 10 x 10
// textured quads: one instanced draw turned to the camera, one instanced
// draw, or one draw per particle where instancing is missing. Holds the
// texture (from the legacy engine's resource cache), the blend mode, a tint
// and the texture-sheet tiling and frame rate.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/filters/Archive.h"
#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

class Context;
class ParticleSystemOld;

class ParticleRender : public Archive::Serializable {
public:
    enum BlendMode : uint32_t { Add = 0, Normal = 1 };
    // Which draw a frame used (for the tests and the debug view).
    enum DrawMode : int32_t { None = -1, Plane = 0, Instanced = 1, FaceToCamera = 2 };

    ParticleRender();
    ~ParticleRender() override;
    ParticleRender(const ParticleRender&) = delete;
    ParticleRender& operator=(const ParticleRender&) = delete;

    BlendMode blendMode() const;
    void setBlendMode(BlendMode mode);
    const std::string& textureName() const;
    void setTexture(const std::string& name, Context* context);
    void setTextureTile(uint32_t x, uint32_t y);
    void setFramePerSecond(uint32_t fps);
    uint32_t tileX() const;
    uint32_t tileY() const;
    uint32_t framePerSecond() const;
    Color getColor() const;
    void setColor(const Color& color);
    void resetState();
    void render(ParticleSystemOld* system, Context* context);
    DrawMode lastDrawMode() const;
    // Where instancing is reported, whether to use it (tests force the
    // one-draw-per-particle form).
    void setAllowInstancing(bool on);
    int writeObject(Archive& a) override;
    int readObject(Archive& a) override;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

// The sources of the two particle passes, handed to the context's pass table.
void ProvideParticlePasses();

}  // namespace SaffraFilter
