#include "media/audio/audio_engine/webrtc/modules/audio_device/AudioDeviceGeneric.h"

#include <poll.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>
#include <sys/time.h>

namespace zqwebrtc {

namespace {
int32_t unsupported(const char* text) {
    WEBRTC_TRACE(kTraceError, kTraceAudioDevice, -1, "%s", text);
    return -1;
}
}  // namespace

int32_t AudioDeviceGeneric::SetRecordingSampleRate(uint32_t) {
    return unsupported("Set recording sample rate not supported on this platform");
}
int32_t AudioDeviceGeneric::SetPlayoutSampleRate(uint32_t) {
    return unsupported("Set playout sample rate not supported on this platform");
}
int32_t AudioDeviceGeneric::SetLoudspeakerStatus(bool) {
    return unsupported("Set loudspeaker status not supported on this platform");
}
int32_t AudioDeviceGeneric::GetLoudspeakerStatus(bool&) const {
    return unsupported("Get loudspeaker status not supported on this platform");
}
int32_t AudioDeviceGeneric::ResetAudioDevice() {
    return unsupported("Reset audio device not supported on this platform");
}
int32_t AudioDeviceGeneric::SoundDeviceControl(unsigned int, unsigned int, unsigned int, unsigned int) {
    return unsupported("Sound device control not supported on this platform");
}
bool AudioDeviceGeneric::BuiltInAECIsAvailable() const {
    unsupported("Built-in AEC not supported on this platform");
    return false;
}
int32_t AudioDeviceGeneric::EnableBuiltInAEC(bool) {
    return unsupported("Built-in AEC not supported on this platform");
}
bool AudioDeviceGeneric::BuiltInAECIsEnabled() const {
    unsupported("Windows AEC not supported on this platform");
    return false;
}

uint32_t AudioDeviceUtility::GetTimeInMS() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<uint32_t>(static_cast<uint64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000);
}

bool AudioDeviceUtility::StringCompare(const char* a, const char* b, uint32_t length) {
    return strncasecmp(a, b, length) == 0;
}

void AudioDeviceUtility::WaitForKey() {
    termios saved{};
    const bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    char c = 0;
    if (read(STDIN_FILENO, &c, 1) == 1) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
            // one further new line is swallowed; anything else stays read
        }
    }
    if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace zqwebrtc
