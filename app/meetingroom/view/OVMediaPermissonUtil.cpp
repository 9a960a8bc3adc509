#include "app/meetingroom/view/OVMediaPermissonUtil.h"

#include "app/kit/OVWorkspace.h"
#include "platform/dispatch/DispatchQueue.h"

#include <atomic>

namespace {
std::atomic<bool> grantedAnswer{true};

void answerGranted(std::function<void(bool)> completion) {
    if (!completion) return;
    const bool granted = grantedAnswer.load();
    platform::DispatchQueue::main()->async([completion = std::move(completion), granted] { completion(granted); });
}
}  // namespace

void OVMediaPermissonUtil::setAnswer(bool granted) { grantedAnswer = granted; }

void OVMediaPermissonUtil::authorCamera(std::function<void(bool)> completion) { answerGranted(std::move(completion)); }
void OVMediaPermissonUtil::authorMicphone(std::function<void(bool)> completion) {
    answerGranted(std::move(completion));
}

void OVMediaPermissonUtil::openSettingCamera() {
    OVWorkspace::openURL("x-apple.systempreferences:com.apple.preference.security?Privacy_Camera");
}

void OVMediaPermissonUtil::openSettingMicrophone() {
    OVWorkspace::openURL("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");
}
