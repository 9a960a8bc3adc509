// Effect packages from memory: the zip reader, the package registry's
// virtual paths and the deciphering of marked packages.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/PackageManager.h"
#include "effects/foundation/Unzipper.h"
#include "effects/foundation/XXTEA.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SaffraFilter::g_logLevel = 0;
        SaffraFilter::SetEffectFileKey("FZ_KEY_0000001");
        return true;
    }();
    (void)quiet;
    auto* reader = new ziputils::unzipper;
    if (!reader->openMemory(reinterpret_cast<const char*>(data), static_cast<unsigned>(size))) {
        delete reader;
        return 0;
    }
    auto* pm = SaffraFilter::PackageManager::getInstance();
    pm->addPackage("fz/pkg/", reader);
    const auto names = reader->getFilenames();
    size_t n = 0;
    for (const auto& name : names) {
        if (++n > 64) break;
        const std::string path = "fz/pkg/" + name;
        SaffraFilter::FileIsExist(path.c_str());
        SaffraFilter::Data d = SaffraFilter::GetDataFromFile(path);
        // A second read is served from the reader's copy and must agree.
        SaffraFilter::Data again = SaffraFilter::GetDataFromFile(path);
        if (d.getSize() != again.getSize()) abort();
    }
    // The registry stays for the next input; removing the package deletes
    // its reader.
    pm->removePackage("fz/pkg/");
    return 0;
}
