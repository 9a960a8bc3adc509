// The filter part of a context's object table: filters are created through
// the engine's type registry and destroyed through their type's destroy
// function when their last reference goes.
#include "effects/engine/BaseFilter.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"

namespace SaffraFilter {

BaseFilter* Context::createFilter(const char* type, unsigned* id) {
  GraphicsEngine* engine = GetGraphicsEngine();
  const FilterRegInfo* entry = engine && type ? engine->getFilterRegInfo(type) : nullptr;
  BaseFilter* filter = entry ? entry->createFunc() : nullptr;
  if (filter == nullptr) {
    _LogError("SaffraFilter", "createFilter failed, maybe [%s] has not been registered in Saffrafilter.",
              type ? type : "");
    if (id) *id = 0;
    return nullptr;
  }
  filter->setType(type);
  filter->setContext(this);
  filter->setDestroyFunc(entry->destroyFunc);
  const unsigned newId = insertObject(filter);
  if (id) *id = newId;
  return filter;
}

BaseFilter* Context::getFilter(unsigned id) const { return dynamic_cast<BaseFilter*>(getBaseObject(id)); }

bool Context::destroyFilter(unsigned id) {
  BaseFilter* filter = getFilter(id);
  if (filter == nullptr) {
    _LogError("SaffraFilter", "destroyFilter failed! contextID = [%d], filterID = [%d]", id_, id);
    return false;
  }
  filter->removeRef();
  if (filter->refCount() > 0) return true;
  removeObject(id);
  filter->destroyByOwner();
  return true;
}

}  // namespace SaffraFilter
