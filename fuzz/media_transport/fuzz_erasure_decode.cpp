// Decoding with parameters, rows and block contents taken from the input.
// Mode 0 decodes whatever records the input describes (memory safety, and the
// same bytes from every path); mode 1 encodes input data, drops the blocks the
// input names and checks that decoding gives back the exact data. Every input
// runs on each coding path the processor has (scalar, AVX2, GFNI), and the
// recovery blocks must be byte for byte the same on all of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/transport/common/erasure/Cauchy256.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

constexpr CauchyPath kPaths[] = {CauchyPath::Scalar, CauchyPath::Avx2, CauchyPath::Gfni};

void arbitraryDecode(Reader& in) {
    int k = 1 + in.byte() % 40;
    int m = in.byte();  // may exceed the field limit on purpose
    int bytes = 8 * (in.byte() % 16);
    if (in.byte() & 1) bytes += in.byte() % 8;  // not a multiple of 8
    std::vector<std::vector<uint8_t>> input(k, std::vector<uint8_t>(bytes));
    std::vector<uint8_t> rows(k);
    for (int i = 0; i < k; ++i) {
        for (auto& b : input[i]) b = in.byte();
        rows[i] = in.byte();
    }
    bool first = true;
    int firstRc = 0;
    std::vector<std::vector<uint8_t>> firstOut;
    std::vector<Block> firstBlocks;
    for (CauchyPath path : kPaths) {
        if (!cauchy_256_path_available(path)) continue;
        cauchy_256_set_path(path);
        std::vector<std::vector<uint8_t>> store = input;
        std::vector<Block> blocks(k);
        for (int i = 0; i < k; ++i) blocks[i] = {store[i].data(), rows[i]};
        int rc = cauchy_256_decode(k, m, blocks.data(), bytes);
        if (first) {
            first = false;
            firstRc = rc;
            firstOut = store;
            firstBlocks = blocks;
            continue;
        }
        if (rc != firstRc || store != firstOut) abort();
        for (int i = 0; i < k; ++i)
            if (blocks[i].row != firstBlocks[i].row) abort();
    }
}

void decodeAndCheck(int k, int m, int bytes, const std::vector<std::vector<uint8_t>>& data,
                    const std::vector<uint8_t>& rec, const std::vector<bool>& lost) {
    std::vector<std::vector<uint8_t>> copies;
    std::vector<Block> blocks;
    copies.reserve(k);
    for (int row = 0; row < k + m && static_cast<int>(blocks.size()) < k; ++row) {
        if (lost[row]) continue;
        copies.push_back(
            row < k ? data[row]
                    : std::vector<uint8_t>(rec.begin() + (row - k) * bytes, rec.begin() + (row - k + 1) * bytes));
        blocks.push_back({copies.back().data(), static_cast<uint8_t>(row)});
    }
    if (static_cast<int>(blocks.size()) < k) return;
    if (cauchy_256_decode(k, m, blocks.data(), bytes) != 0) abort();
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].row >= k && m == 1 && k > 1) {
            // A single parity block keeps its row; it holds the one lost block.
            for (int r = 0; r < k; ++r)
                if (lost[r] && copies[i] != data[r]) abort();
            continue;
        }
        if (copies[i] != data[blocks[i].row]) abort();
    }
}

void roundTrip(Reader& in) {
    int k = 1 + in.byte() % 48;
    int m = 1 + in.byte() % 16;
    int bytes = 8 * (1 + in.byte() % 80);  // sub-blocks up to 80 bytes: short and chunked kernels
    std::vector<std::vector<uint8_t>> data(k, std::vector<uint8_t>(bytes));
    std::vector<const uint8_t*> ptrs;
    for (auto& d : data) {
        for (auto& b : d) b = in.byte();
        ptrs.push_back(d.data());
    }
    std::vector<uint8_t> rec;
    for (CauchyPath path : kPaths) {
        if (!cauchy_256_path_available(path)) continue;
        cauchy_256_set_path(path);
        std::vector<uint8_t> out(static_cast<size_t>(m) * bytes);
        if (cauchy_256_encode(k, m, ptrs.data(), out.data(), bytes) != 0) abort();
        if (rec.empty())
            rec = out;
        else if (out != rec)
            abort();
    }

    // Up to m distinct rows are lost; the first k survivors are handed over.
    std::vector<bool> lost(k + m, false);
    for (int i = 0; i < m; ++i) lost[in.byte() % (k + m)] = true;
    for (CauchyPath path : kPaths) {
        if (!cauchy_256_path_available(path)) continue;
        cauchy_256_set_path(path);
        decodeAndCheck(k, m, bytes, data, rec, lost);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    if (in.byte() & 1)
        roundTrip(in);
    else
        arbitraryDecode(in);
    return 0;
}
