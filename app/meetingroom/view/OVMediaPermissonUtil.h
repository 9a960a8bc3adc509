#pragma once
// Asking for the right to use the camera and the microphone, and opening the
// settings page where the user grants it. Linux gives desktop programs no
// per-program camera or microphone permission: every question is answered
// "granted", like a system without such permissions, asynchronously on the
// main queue.

#include <functional>

class OVMediaPermissonUtil {
public:
    static void authorCamera(std::function<void(bool granted)> completion);
    static void authorMicphone(std::function<void(bool granted)> completion);
    static void openSettingCamera();
    static void openSettingMicrophone();
    // What the questions answer from now on (granted unless set otherwise):
    // a desktop whose user has locked the devices away, and the tests of the
    // refusal paths, set it to false.
    static void setAnswer(bool granted);
};
