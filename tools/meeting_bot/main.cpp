// The meeting bot in a process of its own, for tests that run the
// application in theirs (the signalling core, messaging SDK and media engine
// exist once per process). It starts (signs in and makes its engine) and
// then follows one command per line on stdin, answering on stdout:
//   join <meeting number> [password] -> "join <code> <chat room> <media room> <media uid> [failed step]"
//   speak <1|0>                      -> "speak <1|0>"
//   leave                            -> "leave <1|0>"
//   frames                           -> "frames <pictures pushed>"
//   videos                           -> "videos <n> <text uid>..." (the
//                                       members' videos it is given)
//   picture <text uid> [cols rows]   -> "picture <width> <height> <cols> <rows> <r>,<g>,<b>..."
//                                       (the last picture decoded of that
//                                       video, cells row by row; 8 x 8 by
//                                       default), or "picture none"
//   hearing <ms>                     -> "hearing <frames> <Hz> <rms L> <rms R> <tone share>"
//                                       (the loud windows of what its speaker
//                                       played in the last ms)
//   tones <ms> <Hz>...               -> "tones <all> <level>..." (the level
//                                       of all its speaker played in the last
//                                       ms, and of each tone in it)
//   heard                            -> "heard <n> <t>..." (burst onsets its
//                                       speaker played, monotonic ns)
//   sent                             -> "sent <n> <t>..." (its own bursts'
//                                       onsets at the microphone)
//   member                           -> "member <audio right> <video right>
//                                       <auditor> <microphone> <camera>" (1|0 each)
//   mic <1|0>                        -> "mic <1|0>" (1: switched, 0: refused)
//   share <1|0>                      -> "share <1|0> [why not]" (1: the bot
//                                       shares a screen, or stopped sharing)
//   exited                           -> "exited [reason]" (why the meeting put
//                                       it out since its last join, as its
//                                       session said; nothing yet: no reason)
//   quit
// First line out: "started" or "error <what>".
// Arguments: uid, data folder, nickname, account, password, and the
// frequency of its tone (Hz; 1000 when left out), and its bursts' period
// and offset on the shared clock (ms; MeetingBotOptions); the servers
// are the product's settings (the ORVANE_* environment).
// With --share first the program is the bot's screen-share helper instead
// (BotScreenShare.h), which the bot starts for a share.

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "platform/dispatch/MainLoop.h"
#include "testing/engine_process/ToneMeter.h"
#include "tools/meeting_bot/BotScreenShare.h"
#include "tools/meeting_bot/MeetingBot.h"

using orvane::testing::bot::MeetingBot;
using orvane::testing::bot::MeetingBotOptions;

namespace {
// The answers' descriptor: the standard output the driver reads, kept apart
// from what the SDKs print (their log lines go to the standard error).
int gAnswers = 1;
void say(const std::string& line) {
    const std::string l = line + "\n";
    if (::write(gAnswers, l.data(), l.size()) < 0) std::_Exit(3);
}

std::string times(const std::string& word, const std::vector<orvane::testing::engine::Clock::time_point>& list) {
    std::ostringstream s;
    s << word << ' ' << list.size();
    for (const auto& t : list)
        s << ' ' << std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    return s.str();
}
}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--share")
        return orvane::testing::bot::runScreenShareHelper(argc - 1, argv + 1);
    if (argc < 6) return 2;
    gAnswers = ::dup(1);
    if (gAnswers < 0 || ::dup2(2, 1) < 0) return 2;
    MeetingBotOptions o;
    o.uid = std::stoull(argv[1]);
    o.dataRoot = argv[2];
    o.nickname = argv[3];
    o.account = argv[4];
    o.password = argv[5];
    if (argc > 6) o.toneHz = std::stoi(argv[6]);
    if (argc > 8) {
        o.burstPeriodMs = std::max(500, std::stoi(argv[7]));
        o.burstOffsetMs = std::stoi(argv[8]);
    }
    MeetingBot bot(o);
    if (!bot.start()) {
        say("error " + bot.lastError());
        return 1;
    }
    say("started");
    std::string buffer;
    for (;;) {
        platform::drainMainQueue();
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        char chunk[256];
        const auto n = ::read(0, chunk, sizeof chunk);
        if (n <= 0) break;  // the test went away
        buffer.append(chunk, std::size_t(n));
        for (auto nl = buffer.find('\n'); nl != std::string::npos; nl = buffer.find('\n')) {
            std::istringstream in(buffer.substr(0, nl));
            buffer.erase(0, nl + 1);
            std::string command;
            in >> command;
            if (command == "join") {
                std::string number, password;
                in >> number >> password;
                const auto code = bot.join(number, password);
                say("join " + std::to_string(code) + " " + std::to_string(bot.chatRoomId()) + " " +
                    (bot.mediaRoom().empty() ? "-" : bot.mediaRoom()) + " " + std::to_string(bot.mediaUid()) +
                    (code == 0 ? "" : " " + bot.lastError()));
            } else if (command == "speak") {
                int on = 0;
                in >> on;
                bot.speak(on != 0);
                say("speak " + std::to_string(bot.speaking() ? 1 : 0));
            } else if (command == "leave") {
                say(std::string("leave ") + (bot.leave() ? "1" : "0"));
            } else if (command == "frames") {
                say("frames " + std::to_string(bot.framesPushed()));
            } else if (command == "videos") {
                const auto list = bot.remoteVideos();
                std::string line = "videos " + std::to_string(list.size());
                for (const auto& uid : list) line += " " + uid;
                say(line);
            } else if (command == "picture") {
                std::string uid;
                int cols = 8, rows = 8;
                in >> uid;
                if (!(in >> cols >> rows)) cols = rows = 8;
                cols = std::clamp(cols, 1, 64);
                rows = std::clamp(rows, 1, 64);
                const auto grid = bot.picture(uid, cols, rows);
                say("picture " + (grid ? orvane::testing::bot::formatGrid(*grid) : std::string("none")));
            } else if (command == "hearing") {
                int ms = 1000;
                in >> ms;
                const auto r = bot.hearing(ms);
                std::ostringstream s;
                s << "hearing " << r.frames << ' ' << r.frequency << ' ' << r.rms[0] << ' ' << r.rms[1] << ' '
                  << r.toneShare;
                say(s.str());
            } else if (command == "sound") {
                int ms = 1000;
                double level = 0;
                in >> ms >> level;
                std::ostringstream s;
                s << "sound " << bot.soundSeconds(ms, level);
                say(s.str());
            } else if (command == "tones") {
                int ms = 1000;
                in >> ms;
                std::vector<double> hz;
                for (double f; in >> f;) hz.push_back(f);
                std::ostringstream s;
                const auto mix = bot.toneLevels(ms, hz);
                s << "tones " << mix.total;
                for (double level : mix.levels) s << ' ' << level;
                say(s.str());
            } else if (command == "heard") {
                say(times("heard", bot.heardOnsets()));
            } else if (command == "sent") {
                say(times("sent", bot.toneSent()));
            } else if (command == "member") {
                const auto st = bot.memberState();
                auto b = [](bool v) { return v ? " 1" : " 0"; };
                say(std::string("member") + b(st.audioRight) + b(st.videoRight) + b(st.auditor) + b(st.microphone) +
                    b(st.camera) + b(st.microphoneTakenByRight));
            } else if (command == "mic") {
                int on = 0;
                in >> on;
                say(std::string("mic ") + (bot.setMicrophone(on != 0) ? "1" : "0"));
            } else if (command == "share") {
                int on = 0;
                in >> on;
                const bool done = bot.share(on != 0);
                say(std::string("share ") + (done ? "1" : "0 " + bot.lastError()));
            } else if (command == "exited") {
                say("exited" + (bot.exitReason().empty() ? std::string() : " " + bot.exitReason()));
            } else if (command == "quit") {
                return 0;
            }
        }
    }
    return 0;
}
