#pragma once
// The registry's destroy function of a filter class: nothing for a null
// pointer or a filter of any other class (a subclass included), else the
// filter is torn down and deleted.

#include <typeinfo>

#include "effects/engine/BaseFilter.h"

namespace SaffraFilter {

template <class T>
void DestroyAs(BaseFilter* filter) {
    if (filter == nullptr || typeid(*filter) != typeid(T)) return;
    filter->tearDown();
    delete static_cast<T*>(filter);
}

}  // namespace SaffraFilter
