// Costs of the effects foundation's hot paths: deciphering package entries,
// reading entries through the package registry, matrix products and UTF-8
// decoding of texts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/MathTypes.h"
#include "effects/foundation/PackageManager.h"
#include "effects/foundation/StringUtils.h"
#include "effects/foundation/Unzipper.h"
#include "effects/foundation/XXTEA.h"
#include "effects/foundation/tests/ZipFixture.h"
#include "testing/TempDir.h"

namespace {
const char* kKey = "BN_KEY_0000001";

void BM_XxteaDecipher(benchmark::State& state) {
    std::string plain(size_t(state.range(0)), 'x');
    unsigned long n = 0;
    void* enc = SaffraFilter::XXTEAEncrypt(plain.data(), plain.size(), kKey, &n);
    for (auto _ : state) {
        unsigned long m = 0;
        void* out = SaffraFilter::XXTEADecrypt(enc, n, kKey, &m);
        benchmark::DoNotOptimize(out);
        free(out);
    }
    free(enc);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_XxteaDecipher)->Arg(4 << 10)->Arg(1 << 20);

void BM_PackageEntryRead(benchmark::State& state) {
    SaffraFilter::g_logLevel = 0;
    orvane::testing::TempDir dir("effects-bench");
    const std::string zip = (dir / "b.zip").string();
    effects_test::writeZip(zip, {{"a.png", std::string(64 << 10, 'p')}});
    auto* reader = new ziputils::unzipper;
    reader->open(zip.c_str());
    SaffraFilter::PackageManager::getInstance()->addPackage("bench/pkg/", reader);
    for (auto _ : state) {
        SaffraFilter::Data d = SaffraFilter::GetDataFromFile("bench/pkg/a.png");
        benchmark::DoNotOptimize(d.getBytes());
    }
    SaffraFilter::PackageManager::destroyInstance();
}
BENCHMARK(BM_PackageEntryRead);

void BM_MatrixProduct(benchmark::State& state) {
    SaffraFilter::Matrix4f a = SaffraFilter::Matrix4f::RotMat(0.3f, 0.5f, 0.7f);
    const SaffraFilter::Matrix4f b = SaffraFilter::Matrix4f::TransMat(1, 2, 3);
    for (auto _ : state) {
        a = a * b;
        benchmark::DoNotOptimize(a.m[0]);
    }
}
BENCHMARK(BM_MatrixProduct);

void BM_Utf8ToUtf32(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 256; ++i) text += "ab\xE4\xB8\xAD ";
    std::u32string out;
    for (auto _ : state) {
        SaffraFilter::UTF8ToUTF32(text, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Utf8ToUtf32);
}  // namespace
