#pragma once
// The stream-format processor interface (encoders, decoders and assigners of
// the audio streams) as the device monitor reads it: counters and the error
// record by parameter kind. The processors themselves belong to the
// processing chain.

#include <cstdint>

class AudioProcessor {
 public:
  enum ParameterKind {
    kOutputFormat = 3,
    kInputFormat = 4,
    kInputLevel = 5,
    kEncoderCalls = 6,
    kEncoderOutputs = 7,
    kDecoderCalls = 8,
    kDecoderOutputs = 9,
    kCodecId = 10,
    kCallerTag = 11,
    kErrorText = 12,  // GetParameter writes into a std::string
  };
  virtual ~AudioProcessor() = default;
  // 0 on success; -999 for a null pointer, -1000 for a kind not handled.
  virtual int GetParameter(int kind, void* destination) = 0;
  virtual int SetParameter(int kind, const void* source) = 0;
};
