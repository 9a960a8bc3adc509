// The analysis' per-depth CU data pool: its blocks, their sizes and the
// order they are allocated in, seen through the allocation x265 reports
// when the address space runs out.
#include "media/video/hevcext/tests/CuDataPoolProbe.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kI400 = 0, kI420 = 1, kI422 = 2, kI444 = 3;

// Leaves the process `headroom` bytes of address space beyond what it maps
// now, so that the allocation that crosses it fails; `before` gets the limit
// it had. Only the soft limit moves, so that it can be given back.
bool leaveAddressSpace(size_t headroom, rlimit& before) {
    long pages = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return false;
    const bool read = std::fscanf(f, "%ld", &pages) == 1;
    std::fclose(f);
    if (!read || getrlimit(RLIMIT_AS, &before) != 0) return false;
    rlimit limit = before;
    limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + headroom;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// Block sizes in bytes for `n` records at `depth` below a CTU of 1 << log2Ctu:
// coefficients of the full CTU (luma and both chroma planes, 16 bits each)
// at every depth, 14 bytes per 4x4 unit, 14 per 8x8 unit, and four vectors
// of two 16-bit components per 4x4 unit.
struct Blocks {
    size_t coefficients, bytes4x4, bytes8x8, motion;
};
Blocks blocksFor(uint32_t log2Ctu, uint32_t depth, int csp, size_t n) {
    const size_t luma = size_t(1) << (2 * log2Ctu);
    const size_t chroma = csp == kI400 ? 0 : csp == kI420 ? luma / 4 : csp == kI422 ? luma / 2 : luma;
    const size_t units = (luma / 16) >> (2 * depth);
    return {n * (luma + 2 * chroma) * 2, n * 14 * units, n * 14 * units / 4, n * units * 16};
}

// The pool is created in a process left with room for the blocks before the
// one that must fail and half of that one: creation fails there, and x265's
// log names the size it asked for. Each runs in a fresh process (a death
// test re-run): a forked one could take the blocks from memory the
// encoders before it freed, without asking for address space. The room is
// given back before the process exits: the address sanitizer's leak check
// maps a stack of its own at exit, which the narrowed space refused, and
// the exit status became 1.
TEST(CuDataPool, BlocksAreAllocatedInOrderWithTheirSizes) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    enum Failing { kCoefficients, k4x4, k8x8, kMotion };
    const struct Case {
        const char* what;
        uint32_t log2Ctu, depth;
        int csp;
        uint32_t instances;
        bool skipCoefficients;
        Failing failing;
    } cases[] = {
        {"64x64 CTU, 4:2:0: the coefficients first", 6, 0, kI420, 2048, false, kCoefficients},
        {"coefficients skipped: the 4x4 bytes first", 6, 0, kI420, 2048, true, k4x4},
        {"then the 8x8 bytes", 6, 0, kI420, 2048, true, k8x8},
        {"then the motion", 6, 0, kI420, 2048, true, kMotion},
        {"8x8 CUs in 4:2:2: coefficients of the whole CTU", 6, 3, kI422, 2048, false, kCoefficients},
        {"16x16 CUs of a 32x32 CTU in 4:0:0: the 8x8 bytes after the coefficients", 5, 1, kI400, 65536, false, k8x8},
        {"8x8 CUs of a 16x16 CTU in 4:4:4: the motion after the coefficients", 4, 1, kI444, 262144, false, kMotion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Blocks b = blocksFor(c.log2Ctu, c.depth, c.csp, c.instances);
        const size_t coefficients = c.skipCoefficients ? 0 : b.coefficients;
        size_t before = 0, failingSize = 0;
        switch (c.failing) {
            case kCoefficients:
                failingSize = b.coefficients;
                break;
            case k4x4:
                before = coefficients, failingSize = b.bytes4x4;
                break;
            case k8x8:
                before = coefficients + b.bytes4x4, failingSize = b.bytes8x8;
                break;
            case kMotion:
                before = coefficients + b.bytes4x4 + b.bytes8x8, failingSize = b.motion;
                break;
        }
        const auto createWithLittleRoom = [&] {
            rlimit room{};
            if (!leaveAddressSpace(before + failingSize / 2, room)) std::exit(2);
            const bool created =
                hevcext_ref::createCuDataPool(c.log2Ctu, c.depth, c.csp, c.instances, c.skipCoefficients);
            if (setrlimit(RLIMIT_AS, &room) != 0) std::exit(3);
            std::exit(created ? 1 : 0);
        };
        EXPECT_EXIT(createWithLittleRoom(), ::testing::ExitedWithCode(0),
                    "x265 \\[error\\]: malloc of size " + std::to_string(failingSize) + " failed");
    }
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
