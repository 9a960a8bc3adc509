#pragma once
// The fragment stages of the face-lifting filter's ten passes.

namespace SaffraFilter {

extern const char kLiftEye[];
extern const char kLiftThin[];
extern const char kLiftSmall[];
extern const char kLiftNose[];
extern const char kLiftMouth[];
extern const char kLiftSquashed[];
extern const char kLiftChin[];
extern const char kLiftForehead[];
extern const char kLiftLongNose[];
extern const char kLiftWideForehead[];

}  // namespace SaffraFilter
