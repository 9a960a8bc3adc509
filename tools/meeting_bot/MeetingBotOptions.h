#pragma once
// What a meeting bot is started with and what it tells of its member's
// state: the bot's own calls (MeetingBot.h) and its driver in another
// process (MeetingBotProcess.h) share them, and the driver links nothing
// of the bot itself.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace orvane::testing::bot {

struct MeetingBotOptions {
    // The user the account service knows by this account and password (his
    // uid is what the sign-in gives; `uid` names the bot until then).
    std::uint64_t uid = 0;
    std::string account, password;
    // The nickname the bot joins meetings with. Its servers are the
    // product's settings (OVSettings: the ORVANE_* environment over the
    // settings file), as the application's are.
    std::string nickname = "meeting bot";
    // Documents, caches, settings and the keychain of the bot's SDKs go below
    // it (the process's home folders are pointed there).
    std::filesystem::path dataRoot;
    // The published picture: its size and frame rate.
    int width = 640, height = 360, frameRate = 15;
    // The tone: its frequency, and its level while speaking (full scale 1).
    double toneHz = 1000, speakingAmplitude = 0.2;
    // Its bursts: 400 ms of the tone every `burstPeriodMs`. With an offset
    // (0 or more) they are laid on the monotonic clock, which every process
    // here shares: one starts wherever that clock reads a whole number of
    // periods plus the offset, so members given one period and offsets
    // apart take turns. A negative offset starts them with the microphone.
    int burstPeriodMs = 800, burstOffsetMs = -1;
    std::chrono::milliseconds bound{30000};
    // The program whose --share runs the bot's screen-share helper (the
    // bot's own program; empty: this process's).
    std::filesystem::path shareProgram;
    // Where the bot's program writes its diagnostics (its standard error);
    // empty: wherever the driver's go.
    std::filesystem::path logFile;
    // The application's settings the bot's program runs with, by the
    // environment names the application reads (ORVANE_MEDIA_HOST,
    // ORVANE_REMOTE_CONFIG_URL, ...), over those of the driver's process.
    std::map<std::string, std::string> settings;
};

// The member's rights and seat, and his devices (see MeetingBot::memberState).
struct MeetingBotMemberState {
    bool audioRight = false, videoRight = false, auditor = false;
    bool microphone = false, camera = false;
    // The microphone was switched off because the host took the audio right,
    // and has not been switched on since: kept by the bot as it happens, so
    // that whoever asks now and then learns of a right taken and given back
    // between two of his questions.
    bool microphoneTakenByRight = false;
};

}  // namespace orvane::testing::bot
