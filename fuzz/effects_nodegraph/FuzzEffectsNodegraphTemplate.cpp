// Graph templates as effect packages bring them: read, linked (cycles and
// all), compiled by the editing pass, written and read again. No GL work
// happens on this path.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/filters/Archive.h"
#include "effects/foundation/Log.h"
#include "effects/nodegraph/GraphNodes.h"
#include "effects/nodegraph/GraphicsFilter.h"
#include "effects/render/Context.h"

using namespace SaffraFilter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_logLevel = 0;
    static unsigned contextId = [] {
        RegisterGraphNodes();
        unsigned id = 0;
        SF_CreateContext(&id);
        return id;
    }();
    Context* context = GetGraphicsEngine()->getContext(contextId);
    const std::string text(reinterpret_cast<const char*>(data), size);
    GraphicsFilter filter;
    filter.setContext(context);
    GraphicsFilterTemplate* t = filter.getTemplate();
    if (Archive::loadFromJsonData(*t, text) != 0) return 0;
    t->initLink();
    t->compile();
    const std::string again = Archive::saveToJsonData(*t, false);
    GraphicsFilter other;
    other.setContext(context);
    if (Archive::loadFromJsonData(*other.getTemplate(), again) != 0) abort();
    return 0;
}
