#include "app/meetingroom/view/OVMediaPermissonUtil.h"

#include "app/kit/OVWorkspace.h"
#include "platform/dispatch/DispatchQueue.h"

namespace {
void answerGranted(std::function<void(bool)> completion) {
    if (!completion) return;
    platform::DispatchQueue::main()->async([completion = std::move(completion)] { completion(true); });
}
}  // namespace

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
