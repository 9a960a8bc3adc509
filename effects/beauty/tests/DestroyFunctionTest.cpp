// The registry's destroy function of every beauty and face-reshaping filter
// type accepts a null pointer and leaves a filter of any other class alone.
#include <gtest/gtest.h>

#include <memory>

#include "effects/beauty/BeautyFilter0.h"
#include "effects/beauty/tests/BeautyFixture.h"
#include "effects/engine/BaseFilter.h"
#include "effects/engine/GraphicsEngine.h"

using namespace SaffraFilter;
using namespace beauty_test;

namespace {

// A filter of a class no destroy function is for; it tells whether it was
// torn down or deleted.
struct Probe : BaseFilter {
    explicit Probe(bool* deleted) : deleted(deleted) {}
    ~Probe() override { *deleted = true; }
    void initRenderer() override {}
    void tearDown() override { tornDown = true; }
    bool* deleted;
    bool tornDown = false;
};

const char* const kTypes[] = {
    "BeautyFilter0",       "BeautyFilter1",           "BeautyFilter3",        "BeautyFilter4",
    "BeautyFilter5",       "BeautyFilter6",           "BeautyFilter7",        "BeautyFilter8",
    "BeautyFaceUFilter",   "BeautyMakeupFilter",      "BeautyMakeupFilter0",  "Denoise",
    "FleshyFaceFilter",    "FaceLiftingFilter",       "FaceLiftingOptFilter", "I18nFaceLiftingFilter",
    "BasicThinFaceFilter", "ComiclFaceLiftingFilter", "BigHeadFilter",        "FaceRangeBlurFilter"};

class DestroyFunction : public BeautyContext {};

TEST_F(DestroyFunction, NullAndFiltersOfOtherClassesAreLeftAlone) {
    for (const char* type : kTypes) {
        const FilterRegInfo* info = GetGraphicsEngine()->getFilterRegInfo(type);
        ASSERT_NE(info, nullptr) << type;
        bool deleted = false;
        auto* probe = new Probe(&deleted);
        info->destroyFunc(probe);
        EXPECT_FALSE(deleted) << type;
        EXPECT_FALSE(probe->tornDown) << type;
        if (!deleted) delete probe;
        info->destroyFunc(nullptr);
    }
    // A filter whose class derives from the variant's is not the variant.
    std::unique_ptr<BaseFilter> four(BeautyFilter4::createBeautyFilter4());
    GetGraphicsEngine()->getFilterRegInfo("BeautyFilter0")->destroyFunc(four.get());
    EXPECT_EQ(four->paramf(0)->def, 0.79f);  // still the variant-4 filter it was
}

}  // namespace
