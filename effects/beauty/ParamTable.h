#pragma once
// Float parameters declared from a table, in table order; their indices go
// to `indices`.

#include <cstddef>

#include "effects/engine/BaseFilter.h"

namespace SaffraFilter {

struct ParamSpec {
    const char* name;
    float min, max, def;
};

template <size_t N>
void InsertParams(BaseFilter& filter, const ParamSpec (&specs)[N], int* indices) {
    for (size_t i = 0; i < N; ++i)
        indices[i] = filter.insertParamf(specs[i].name, specs[i].min, specs[i].max, specs[i].def, specs[i].def);
}

}  // namespace SaffraFilter
