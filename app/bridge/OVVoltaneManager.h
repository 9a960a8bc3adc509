#pragma once
// The media bridge as the preferences pages use it: the four media settings
// kept in user defaults (speaker and microphone volume, beauty filter, local
// preview mirror), the speaker and microphone tests with their level blocks,
// and the camera preview in a view. This bridge has no media engine behind
// it yet: settings are stored and reported, tests toggle their state, and
// the preview paints its view black. The meeting room replaces the engine
// side while keeping this interface.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QPointer>
#include <QWidget>

inline constexpr const char* kOVUserDefaultsKeyLoudSpeakerVolume = "kOVUserDefaultsKeyLoudSpeakerVolume";
inline constexpr const char* kOVUserDefaultsKeyMicVolume = "kOVUserDefaultsKeyMicVolume";
inline constexpr const char* kOVUserDefaultsKeyBeautyEnabled = "kOVUserDefaultsKeyBeautyEnabled";
inline constexpr const char* kOVUserDefaultsKeyMirrorEnabled = "kOVUserDefaultsKeyMirrorEnabled";

class OVVoltaneManager {
public:
    using LevelBlock = std::function<void(unsigned volume)>;

    static std::shared_ptr<OVVoltaneManager> sharedManager();
    // Tests: a fresh bridge (re-reading user defaults) for the next sharedManager().
    static void resetSharedManager();
    OVVoltaneManager();

    unsigned micVolume() const { return micVolume_; }
    unsigned speakerVolume() const { return speakerVolume_; }
    void setMicVolume(unsigned volume);
    void setSpeakerVolume(unsigned volume);
    void setTestSpeakerVolume(unsigned volume);
    unsigned testSpeakerVolume() const { return testSpeakerVolume_; }

    bool beautyEnabled() const { return beautyEnabled_; }
    void setBeautyEnabled(bool on);
    bool localPreviewMirrorEnabled() const { return mirrorEnabled_; }
    void setLocalPreviewMirrorEnabled(bool on);

    // Toggles the microphone test; false (nothing done) while the user sits
    // in a media room with the local audio off.
    bool testMic();
    // Plays the test sound when idle, stops it while it plays.
    void testSpeaker();
    void disableAudioTest();
    void monitorTestSpeakerVolumeWithIndicationBlock(LevelBlock block) { speakerLevel_ = std::move(block); }
    void monitorTestMicVolumeWithIndicationBlock(LevelBlock block) { micLevel_ = std::move(block); }
    bool isMicTesting() const { return micTesting_; }
    bool isSpeakerTesting() const { return speakerPlaying_; }

    void enableVideoPreviewWithContentView(QWidget* view);
    void closeVideoPreview();
    QWidget* previewView() const { return previewView_; }

    // Where the media engine writes its log files (empty until an engine exists).
    std::string logDirectory() const { return logDirectory_; }
    void setLogDirectory(std::string dir) { logDirectory_ = std::move(dir); }

    // Meeting state the tests consult.
    void setInMediaRoom(bool in, bool localAudioEnabled) {
        inMediaRoom_ = in;
        localAudioEnabled_ = localAudioEnabled;
    }
    // A level the engine measured during a test, handed to its block.
    void reportTestLevels(unsigned speaker, unsigned mic);

private:
    unsigned storedVolume(const char* key);
    unsigned micVolume_ = 50, speakerVolume_ = 50, testSpeakerVolume_ = 0;
    bool beautyEnabled_ = true, mirrorEnabled_ = true;
    bool micTesting_ = false, speakerPlaying_ = false, speakerStarted_ = false;
    bool inMediaRoom_ = false, localAudioEnabled_ = true;
    LevelBlock speakerLevel_, micLevel_;
    QPointer<QWidget> previewView_;
    std::string logDirectory_;
};

// The capture helper's client as the feedback archive uses it: the helper's
// log directory as last reported (kept in user defaults across runs).
class OVVoltaneCaptureManager {
public:
    static constexpr const char* kLogDirectoryKey = "captureHelperLogDirectory";
    static std::string captureHelperLogDirectory();
    static void setCaptureHelperLogDirectory(const std::string& dir);
};
