#pragma once
// The effects of a context. They share the context's one id space with its
// filters and games: each effect is a frame handler in the context's object
// table, destroyed with it when the context ends.
//
// Creation either gives a live effect with an id or leaves no id taken and
// nothing alive. Every function needs the context's GL context current.

#include <string>

#include "effects/engine/Effect.h"

namespace SaffraFilter {

class Context;

// The effect with that id, or null (logging when `logMissing`).
Effect* GetContextEffect(Context* context, unsigned id, bool logMissing = true);
unsigned CreateEffectFromFile(Context* context, const char* path, const char* resDir);
unsigned CreateEffectFromData(Context* context, const char* json, const char* resDir);
unsigned CreateEffectFromPackage(Context* context, const char* packagePath, const char* effectFile,
                                 const char* loaderArg);
unsigned CreateEffectFromPackageMemory(Context* context, const char* data, unsigned length, const char* effectFile,
                                       const char* loaderArg);
unsigned CreateEmptyEffect(Context* context, const char* resDir);
bool UpdateEffectFromFile(Context* context, unsigned id, const char* path, const char* resDir);
bool UpdateEffectFromData(Context* context, unsigned id, const char* json, const char* resDir);
bool SaveEffectToFile(Context* context, unsigned id, const char* path);
// Fails when the text and its terminator do not fit in `size` bytes.
bool SaveEffectToData(Context* context, unsigned id, char* buffer, int size);
bool DestroyEffect(Context* context, unsigned id);

}  // namespace SaffraFilter

namespace SaffraFilter {

// The effect's timestamp and duration (0 without the effect) and the id of
// an effect object (0, logged, when the context does not hold it).
uint64_t GetEffectDuration(Context* context, unsigned id);
unsigned GetEffectID(Context* context, const Effect* effect);

// Parameters of the effect's filter at a position, by name; a parameter of
// another type, or an unknown name, changes nothing (the first is logged).
void SetEffectFilterParam(Context* context, unsigned effectId, int filterIndex, const char* name,
                          const _SF_Param* param);
void SetEffectFilterFloatParam(Context* context, unsigned effectId, int filterIndex, const char* name, float value);
void SetEffectFilterIntParam(Context* context, unsigned effectId, int filterIndex, const char* name, int value);
void SetEffectFilterBoolParam(Context* context, unsigned effectId, int filterIndex, const char* name, int value);
void SetEffectFilterEnumParam(Context* context, unsigned effectId, int filterIndex, const char* name, uint32_t value);
void SetEffectFilterColorParam(Context* context, unsigned effectId, int filterIndex, const char* name, float r, float g,
                               float b, float a);
void SetEffectFilterResParam(Context* context, unsigned effectId, int filterIndex, const char* name, uint32_t resType,
                             const char* resName);

}  // namespace SaffraFilter
