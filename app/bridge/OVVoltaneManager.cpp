#include "app/bridge/OVVoltaneManager.h"

#include <algorithm>
#include <mutex>

#include "app/common/OVLoggerSetup.h"
#include "platform/foundation/UserDefaults.h"

namespace {
std::mutex gMu;
std::shared_ptr<OVVoltaneManager> gShared;
std::shared_ptr<platform::UserDefaults> defaults() { return platform::UserDefaults::standardUserDefaults(); }
}  // namespace

std::shared_ptr<OVVoltaneManager> OVVoltaneManager::sharedManager() {
    std::lock_guard<std::mutex> lock(gMu);
    if (!gShared) gShared = std::make_shared<OVVoltaneManager>();
    return gShared;
}

void OVVoltaneManager::resetSharedManager() {
    std::lock_guard<std::mutex> lock(gMu);
    gShared.reset();
}

OVVoltaneManager::OVVoltaneManager() {
    speakerVolume_ = storedVolume(kOVUserDefaultsKeyLoudSpeakerVolume);
    micVolume_ = storedVolume(kOVUserDefaultsKeyMicVolume);
    auto d = defaults();
    beautyEnabled_ = d->hasKey(kOVUserDefaultsKeyBeautyEnabled) ? d->boolForKey(kOVUserDefaultsKeyBeautyEnabled) : true;
    mirrorEnabled_ = d->hasKey(kOVUserDefaultsKeyMirrorEnabled) ? d->boolForKey(kOVUserDefaultsKeyMirrorEnabled) : true;
}

// A missing volume becomes 50 and is stored.
unsigned OVVoltaneManager::storedVolume(const char* key) {
    auto d = defaults();
    if (!d->hasKey(key)) {
        d->setObject(50, key);
        d->synchronize();
        return 50;
    }
    const auto v = d->integerForKey(key);
    return static_cast<unsigned>(std::clamp<std::int64_t>(v, 0, 100));
}

void OVVoltaneManager::setMicVolume(unsigned volume) {
    micVolume_ = volume;
    OVLogInfo("Setting", "setMicVolume " + std::to_string(volume));
    defaults()->setObject(volume, kOVUserDefaultsKeyMicVolume);
    defaults()->synchronize();
}

void OVVoltaneManager::setSpeakerVolume(unsigned volume) {
    speakerVolume_ = volume;
    OVLogInfo("Setting", "setSpeakerVolume " + std::to_string(volume));
    defaults()->setObject(volume, kOVUserDefaultsKeyLoudSpeakerVolume);
    defaults()->synchronize();
}

void OVVoltaneManager::setTestSpeakerVolume(unsigned volume) {
    if (speakerStarted_) testSpeakerVolume_ = volume;
}

void OVVoltaneManager::setBeautyEnabled(bool on) {
    beautyEnabled_ = on;
    defaults()->setBool(on, kOVUserDefaultsKeyBeautyEnabled);
    defaults()->synchronize();
}

void OVVoltaneManager::setLocalPreviewMirrorEnabled(bool on) {
    mirrorEnabled_ = on;
    defaults()->setBool(on, kOVUserDefaultsKeyMirrorEnabled);
    defaults()->synchronize();
}

bool OVVoltaneManager::testMic() {
    if (inMediaRoom_ && !localAudioEnabled_) return false;
    micTesting_ = !micTesting_;
    if (!micTesting_ && micLevel_) micLevel_(0);
    return true;
}

void OVVoltaneManager::testSpeaker() {
    if (speakerPlaying_) {
        speakerPlaying_ = false;
        if (speakerLevel_) speakerLevel_(0);
        return;
    }
    speakerStarted_ = true;
    speakerPlaying_ = true;
    testSpeakerVolume_ = speakerVolume_;
}

void OVVoltaneManager::disableAudioTest() {
    speakerPlaying_ = false;
    speakerStarted_ = false;
    micTesting_ = false;
    speakerLevel_ = nullptr;
    micLevel_ = nullptr;
}

void OVVoltaneManager::reportTestLevels(unsigned speaker, unsigned mic) {
    if (speakerPlaying_ && speakerLevel_) speakerLevel_(speaker);
    if (micTesting_ && micLevel_) micLevel_(mic);
}

void OVVoltaneManager::enableVideoPreviewWithContentView(QWidget* view) {
    previewView_ = view;
    if (!view) return;
    view->setAutoFillBackground(true);
    QPalette p = view->palette();
    p.setColor(QPalette::Window, Qt::black);
    view->setPalette(p);
}

void OVVoltaneManager::closeVideoPreview() {
    if (!previewView_) return;
    previewView_->setAutoFillBackground(false);
    previewView_ = nullptr;
}

std::string OVVoltaneCaptureManager::captureHelperLogDirectory() {
    auto v = defaults()->stringForKey(kLogDirectoryKey);
    if (v) OVLogInfo("Setting", "read captureHelperLogDirectory from NSUserDefaults, captureHelperLogDirectory: " + *v);
    return v.value_or("");
}

void OVVoltaneCaptureManager::setCaptureHelperLogDirectory(const std::string& dir) {
    defaults()->setObject(dir, kLogDirectoryKey);
    defaults()->synchronize();
}
