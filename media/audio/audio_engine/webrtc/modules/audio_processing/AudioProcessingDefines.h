#pragma once
// Result codes of the processing module and its components, the voice
// activity values a frame carries, and what a component needs of its module.

#include <mutex>

namespace zqwebrtc {

enum ApmError {
    kNoError = 0,
    kUnspecifiedError = -1,
    kCreationFailedError = -2,
    kUnsupportedComponentError = -3,
    kUnsupportedFunctionError = -4,
    kNullPointerError = -5,
    kBadParameterError = -6,
    kBadSampleRateError = -7,
    kBadDataLengthError = -8,
    kBadNumberChannelsError = -9,
    kFileError = -10,
    kStreamParameterNotSetError = -11,
    kNotEnabledError = -12,
    kBadStreamParameterWarning = -13,
};

// Voice activity of a frame: 2 until a detector has decided.
enum VadActivity { kVadActive = 0, kVadPassive = 1, kVadUnknown = 2, kVadHangover = 3 };

// The formats and stream values a component reads from its module while the
// module's lock is held.
class ComponentHost {
public:
    virtual ~ComponentHost() = default;
    virtual int proc_sample_rate_hz() const = 0;
    virtual int proc_split_sample_rate_hz() const = 0;
    virtual int num_output_channels() const = 0;
    virtual int num_reverse_channels() const = 0;
    virtual int stream_delay_ms() const = 0;
    virtual bool was_stream_delay_set() const = 0;
    // The echo flag gain control passes to its core: the pre-processing
    // component's verdict.
    virtual bool stream_has_echo() const = 0;
    // The two echo cancellers exclude each other.
    virtual bool is_echo_cancellation_enabled() const { return false; }
    virtual bool is_echo_control_mobile_enabled() const { return false; }
    // Options of the module's configuration the echo components read.
    virtual bool delay_correction_enabled() const { return false; }
    virtual bool reported_delay_enabled() const { return true; }
};

}  // namespace zqwebrtc
