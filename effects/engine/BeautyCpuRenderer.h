#pragma once
// The standard beauty filter's RGBA chain computed on the processor, for GL
// renderers that are themselves software (Mesa's llvmpipe and the like):
// there every full-screen pass is a shader run on the processor's cores, at
// many times the cost of the same arithmetic done here once.
//
// It reproduces the GL chain step by step: bilinear taps with clamp-to-edge
// at the same sub-pixel offsets, and every intermediate the GL chain keeps
// in an 8-bit texture rounded to 8 bits here too, so the picture matches
// the GL one within a level or two of 255 (rounding at the float-to-8-bit
// boundaries and the renderer's own filtering precision).
//
// Pictures are tightly packed RGBA rows, in GL's bottom-up order; the
// channel order is whatever the texture holds (the whitening weights go by
// channel position, as in the GL pass). Work buffers are kept between
// frames and only grow, so a steady stream allocates nothing.

#include <cstdint>
#include <vector>

namespace SaffraFilter {

struct BeautyCpuParameters {
    float opacity = 0.9f;
    float whiteness = 0.7f;
    float gaussSize = 0.65f;
    float radius = 3.26775f;
    float step = 5.36653f;
    float eps = 0.002905f;
    int strength = 5;
};

class BeautyCpuRenderer {
public:
    // In nesting order: a processor that runs a set runs those before it.
    enum class InstructionSet { Portable, Avx2, Avx512 };
    // The best set this processor runs.
    static InstructionSet bestInstructionSet();

    // Parameters the processor path takes: finite, and windows and spacings
    // of at most 64 texels (the ranges the filter declares are far inside;
    // values stored outside them go to the GL chain).
    static bool accepts(const BeautyCpuParameters& p);
    void render(const std::uint8_t* in, std::uint8_t* out, int width, int height, const BeautyCpuParameters& p);

    // The set this renderer's loops use (the best one unless asked); a set
    // the processor does not run is refused (false).
    bool setInstructionSet(InstructionSet set);
    InstructionSet instructionSet() const { return set_; }

private:
    void setGaussTaps(float gaussSize);
    void setColumnTaps(int radius, float step);

    InstructionSet set_ = bestInstructionSet();
    // Rings of rows of 8-bit levels (held as floats): the window means and
    // mean squares, and the detail layer's horizontal blur; a row's scratch.
    std::vector<float> mean_, meanSquare_, blurred_, row_, laneWhite_;
    std::vector<std::uint8_t> laneOpaque_;
    // The column window and the Gaussian on whole texels.
    std::vector<int> columnOffset_, gaussOffset_;
    std::vector<float> columnWeight_, gaussWeight_;
    float gaussTapsFor_ = -1.0f;
    struct {
        int radius = 0;
        float step = 0.0f;
    } columnTapsFor_;
};

}  // namespace SaffraFilter
