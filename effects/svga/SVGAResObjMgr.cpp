#include "effects/svga/SVGAResObjMgr.h"

#include <algorithm>

#include "effects/foundation/Log.h"
#include "effects/foundation/Data.h"
#include "effects/render/Context.h"
#include "effects/svga/SVGA1.h"
#include "effects/svga/SVGA2.h"

namespace SaffraFilter {

SVGA* SVGAResObjMgr::load(const std::string& path, const SExSVGACreateParam& param) {
    const std::string ext = GetFileExtension(path);
    SVGA* player = nullptr;
    if (ext == ".spec")
        player = new SVGA1;
    else if (ext == ".a2m")
        player = new SVGA2;
    if (!player) {
        _LogError("SaffraFilter", "createSVGAFromFile failed, illegal svga file path, path = [%s]", path.c_str());
        return nullptr;
    }
    player->setContext(param.context);
    player->setResDir(param.resDir);
    player->initRenderer();
    const unsigned contextId = param.context ? param.context->id() : 0;
    if (!player->load(path.c_str(), param.asyncTextures)) {
        _LogError("SaffraFilter", "createSVGAFromFile failed, json parse failed, contextID = [%d], path = [%s]",
                  contextId, path.c_str());
        player->setContext(nullptr);  // never registered: nothing to tell the context
        delete player;
        return nullptr;
    }
    if (param.context) param.context->addSVGA(player);
    _LogInfo("SaffraFilter", "createSVGAFromFile success, contextID = [%d], path = [%s]", contextId, path.c_str());
    return player;
}

// ---- the context's side ----------------------------------------------------------------

// Every caller hands a path (the function interface, the filters and the
// script binding refuse a missing one first).
SVGA* Context::createSVGAFromFile(const char* path, const char* resDir, bool flag) {
    if (!svgaMgr_) {
        svgaMgr_ = {new SVGAResObjMgr, [](SVGAResObjMgr* m) { delete m; }};
        svgaClear_ = [](SVGAResObjMgr* m) { m->clear(); };
    }
    return svgaMgr_->createResObj(path, SExSVGACreateParam{this, resDir, flag});
}

void Context::RemoveSVGAFromResMgr(SVGA* svga) {
    if (svgaMgr_ && svga) svgaMgr_->releaseResObj(svga);
}

void Context::addSVGA(SVGA* svga) {
    if (!svga) return;
    // Ids of players destroyed through the delayed queue may linger.
    std::erase_if(svgaIds_, [&](unsigned id) { return dynamic_cast<SVGA*>(getBaseObject(id)) == nullptr; });
    insertObject(svga);
    svgaIds_.push_back(svga->id());
}

SVGA* Context::getSVGA(unsigned id) const {
    SVGA* svga = dynamic_cast<SVGA*>(getBaseObject(id));
    if (!svga) _LogError("SaffraFilter", "getSVGA failed, contextID = [%d], svgaID = [%d].", id_, id);
    return svga;
}

bool Context::releaseSVGA(SVGA* svga) {
    if (!svga) return false;
    // Only a player this context holds: a reference dropped on a player of
    // another context, or on one that is gone, would free what it does not own.
    if (getBaseObject(svga->id()) != svga) {
        _LogError("SaffraFilter", "destroySVGA, svgaID is invalid! svgaID = [%d]", svga->id());
        return false;
    }
    svga->decRef();
    return true;
}

bool Context::releaseSVGA(unsigned id) {
    SVGA* svga = dynamic_cast<SVGA*>(getBaseObject(id));
    if (!svga) {
        _LogError("SaffraFilter", "destroySVGA, svgaID is invalid! svgaID = [%d]", id);
        return false;
    }
    svga->decRef();
    return true;
}

bool Context::_destroySVGA(SVGA* svga) {
    if (!svga) return false;
    const unsigned id = svga->id();
    const bool held = getBaseObject(id) == svga;
    if (svga->canDestroy()) {
        if (held) return doRealDestroySVGA(id);
        // A player its maker never registered here: it has no reference left
        // and no table entry, so nobody else would ever delete it.
        _LogError("SaffraFilter", "destroySVGA failed, contextID = [%d], svgaID = [%d].", id_, id);
        delete svga;
        return false;
    }
    if (!held) {
        // Still loading and in no slot: it goes once its loads are done.
        delayDestroyObject(svga);
        return false;
    }
    // Out of the cache at once: a new request for the file must not be
    // handed the player that is on its way out.
    RemoveSVGAFromResMgr(svga);
    return delayDestroyObject(svga);
}

}  // namespace SaffraFilter
