#pragma once
// One audio downlink receiving a sequence of the proxy's audio messages, as
// the audio intake fuzz target plays its inputs (see
// fuzz_downlink_audio_intake.cpp for the records), shared with the test that
// checks an input plays the same after others as alone.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fuzz/media_transport_downlink/KeptEnvironment.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/downlink/AudioPlayModule.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/downlink/tests/AudioTestPackets.h"
#include "media/transport/downlink/tests/DownlinkTestSupport.h"

namespace intakefuzz {

using namespace protocol::media;

inline constexpr uint32_t kSpeakers[] = {4242, 4243, 4244};
inline constexpr uint32_t kFirstIndex = 17;

inline void check(bool ok) {
    if (!ok) std::abort();
}

// Reads the record fields; past the end every field reads 0.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_pos >= m_size; }
    uint32_t u8() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint32_t u16() { return u8() | u8() << 8; }
    uint32_t u32() { return u16() | u16() << 16; }
    // A run of at most 255 bytes, its length first.
    std::string bytes() {
        const size_t n = std::min<size_t>(u8(), m_size - std::min(m_pos, m_size));
        std::string s(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += n;
        return s;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

inline uint64_t streamOf(uint32_t uid) { return uint64_t{uid} << 32 | 3; }

template <class Msg>
inline bool readRaw(Reader& r, Msg& msg) {
    const std::string b = r.bytes();
    mediaSox::Unpack up(b.data(), b.size());
    msg.unmarshal(up);
    return !up.hasError();
}

struct Intake {
    Intake() {
        play = std::make_unique<PlayModuleImp>(nullptr);
        QLiveStreamMap none;
        QLiveGroupMap groups{{dltest::kAppId, {QLiveloginGroupInfo{"g1", {}}}}};
        QLiveGroupMap noGroups;
        play->setSubscribeInfo(none, noGroups, none, groups);
        pushStatus(0);
        buffer.resize(1024);
        for (size_t i = 0; i < std::size(kSpeakers); ++i) keptRing(i).clear();
    }
    ~Intake() { play.reset(); }

    // The group's stream status: every speaker's stream under an index
    // shifted by `shift` (0 to 3). The four notices are made once for the
    // run: the downlink only reads a notice, and one made anew for every
    // push (four an input on average) took a dozen map nodes each time.
    void pushStatus(uint32_t shift) {
        static std::array<PLiveNotifyStreamStatus, 4> notices = [] {
            std::array<PLiveNotifyStreamStatus, 4> made;
            for (uint32_t k = 0; k < made.size(); ++k)
                for (size_t i = 0; i < std::size(kSpeakers); ++i) {
                    const uint64_t id = streamOf(kSpeakers[i]);
                    made[k].streamKeyToId["77_g1"].insert(id);
                    made[k].status[id] = {{3, 2}, {1012, kFirstIndex + static_cast<uint32_t>(i) + k}};
                }
            return made;
        }();
        play->onLiveNotifyStreamStatus(notices.at(shift));
        indexShift = shift;
    }

    // A speaker of the group, or (flag) any uid at all.
    uint32_t speaker(Reader& r, uint32_t flags) {
        if ((flags & 0x80) != 0) return r.u32();
        return kSpeakers[r.u8() % std::size(kSpeakers)];
    }
    uint32_t indexOf(uint32_t uid) {
        for (size_t i = 0; i < std::size(kSpeakers); ++i)
            if (kSpeakers[i] == uid) return kFirstIndex + static_cast<uint32_t>(i) + indexShift;
        return uid;
    }
    // The speaker's next sequence number: a small step on, or anywhere.
    uint32_t nextSeq(Reader& r, uint32_t uid, uint32_t flags) {
        uint32_t& s = seqs[uid];
        if (s == 0) s = 1000;
        s += (flags & 0x40) != 0 ? r.u32() : 2 * (1 + r.u8() % 3);
        return s;
    }
    // A voice payload of the test codec, or bytes from the input.
    std::string chat(Reader& r, uint32_t seq, uint32_t flags) {
        if ((flags & 0x20) != 0) return r.bytes();
        return dltest::chatOf(static_cast<uint8_t>(1 + (flags & 1)), seq / 2, 1 + r.u8() % 3);
    }

    PLiveAudioStreamDataDown streamData(Reader& r, uint32_t flags) {
        const uint32_t uid = speaker(r, flags);
        const uint32_t seq = nextSeq(r, uid, flags);
        // The payload moved in, not copied: a second string of it for
        // every message.
        auto m = dltest::streamData(uid, streamOf(uid), seq, seq * 10, std::string());
        m.chat = chat(r, seq, flags);
        // Kept (up to a few per speaker) as the sources of FEC groups, and
        // packed whole only when a group takes them: most are never taken,
        // and each packing made and freed a buffer of 4 KiB.
        sentBy(uid).push(m);
        return m;
    }

    // The last kSent messages of a speaker, oldest first. The rings of the
    // group's speakers outlive the input (emptied when it starts), so a
    // message kept is copied into storage that is already there: a queue
    // per speaker made anew for every input took a copy of every message,
    // made and freed on the heap.
    static constexpr size_t kSent = 8;
    struct SentRing {
        std::array<PLiveAudioStreamDataDown, kSent> slots;
        size_t count = 0, next = 0;
        void push(const PLiveAudioStreamDataDown& m) {
            slots[next] = m;
            next = (next + 1) % kSent;
            count = std::min(count + 1, kSent);
        }
        size_t size() const { return count; }
        // Nothing kept; the slots keep their storage for the next messages.
        void clear() { count = next = 0; }
        const PLiveAudioStreamDataDown& operator[](size_t i) const { return slots[(next + kSent - count + i) % kSent]; }
    };
    static SentRing& keptRing(size_t i) {
        static std::array<SentRing, std::size(kSpeakers)> rings;
        return rings[i];
    }
    SentRing& sentBy(uint32_t uid) {
        for (size_t i = 0; i < std::size(kSpeakers); ++i)
            if (kSpeakers[i] == uid) return keptRing(i);
        return others[uid];
    }

    PLiveAudioSimpStreamDataDown simpStreamData(Reader& r, uint32_t flags) {
        const uint32_t uid = speaker(r, flags);
        const uint32_t seq = nextSeq(r, uid, flags);
        PLiveAudioSimpStreamDataDown m;
        m.seq = seq;
        m.capTimeStamp = seq * 10;
        m.chat = chat(r, seq, flags);
        m.streamIndex = (flags & 0x10) != 0 ? r.u32() : indexOf(uid);
        m.serverSendSeq = ++serverSeq;
        return m;
    }

    void fec(Reader& r, uint32_t flags, bool simple) {
        const uint32_t uid = speaker(r, flags & 0x7F);
        const SentRing& kept = sentBy(uid);
        std::vector<std::string> sources;
        const size_t want = 1 + r.u8() % 4;
        sources.reserve(want);
        for (size_t i = kept.size() > want ? kept.size() - want : 0; i < kept.size(); ++i)
            sources.push_back(dltest::wholePacket(kept[i]));
        if (sources.empty()) sources.push_back(std::string(16, '\0'));
        uint32_t firstSeq = seqs[uid] - 2 * static_cast<uint32_t>(sources.size() - 1);
        auto pieces = dltest::fecGroup(uid, static_cast<uint8_t>(r.u8()), sources, firstSeq,
                                       static_cast<uint8_t>(1 + r.u8() % 3));
        for (auto& p : pieces) {
            // The input may damage any field of the piece.
            const uint32_t damage = r.u8();
            if ((damage & 1) != 0) p.oriBlkCnt = static_cast<uint8_t>(r.u8());
            if ((damage & 2) != 0) p.rddBlkCnt = static_cast<uint8_t>(r.u8());
            if ((damage & 4) != 0) p.curBlkId = static_cast<uint8_t>(r.u8());
            if ((damage & 8) != 0) p.seqStep = static_cast<uint8_t>(r.u8());
            if ((damage & 16) != 0) p.fecData = r.bytes();
            if ((damage & 32) != 0) {
                p.actualSeqFlag = 1;
                const std::string gaps = r.bytes();
                p.vecSeqGap.assign(gaps.begin(), gaps.end());
            }
            if ((damage & 64) != 0) p.firstSeq = r.u32();
            if (!simple) {
                play->onLiveAudioRSFecData(p, now());
                continue;
            }
            PLiveAudioSimpRSFecData s;
            s.firstSeq = p.firstSeq;
            s.groupId = p.groupId;
            s.oriBlkCnt = p.oriBlkCnt;
            s.rddBlkCnt = p.rddBlkCnt;
            s.curBlkId = p.curBlkId;
            s.fecData = p.fecData;
            s.streamIndex = indexOf(uid);
            s.seqStep = p.seqStep;
            s.vecSeqGap = p.vecSeqGap;
            s.actualSeqFlag = p.actualSeqFlag;
            play->onLiveAudioSimpRSFecData(s, now());
        }
    }

    void packetSet(Reader& r, uint32_t flags, bool simple, bool fastAccess) {
        const size_t n = r.u8() % 8;
        std::vector<std::string> voices;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t f = r.u8();
            if ((f & 0x08) != 0) {
                voices.push_back(r.bytes());
            } else if (simple) {
                voices.emplace_back(mediaCore::Sender::protoToBuffer(fastAccess ? 30204u << 8 | 8 : 30203u << 8 | 8,
                                                                     simpStreamData(r, f), packing));
            } else {
                auto m = streamData(r, f);
                voices.emplace_back(
                    mediaCore::Sender::protoToBuffer(fastAccess ? 30060u << 8 | 8 : 30059u << 8 | 8, m, packing));
            }
        }
        (void)flags;
        if (simple && fastAccess) {
            PLiveAudioSimpFastAccessSet s;
            s.voices = voices;
            play->onLiveAudioSimpFastAccessSet(s, now());
        } else if (simple) {
            PLiveAudioSimpPacketSet s;
            s.voices = voices;
            play->onLiveAudioSimpPacketSet(s, now());
        } else if (fastAccess) {
            PLiveAudioFastAccessSet s;
            s.voices = voices;
            play->onLiveAudioFastAccessSet(s, now());
        } else {
            PLiveAudioPacketSet s;
            s.voices = voices;
            play->onLiveAudioPacketSet(s, now());
        }
    }

    void broadcast(Reader& r, uint32_t flags) {
        PLiveBroadcastAudio b;
        b.uid = speaker(r, flags);
        b.seq = nextSeq(r, b.uid, flags);
        b.streamId = streamOf(b.uid);
        b.chat = chat(r, b.seq, flags);
        b.roleMask = r.u8();
        b.subSids = {55};
        if ((flags & 0x10) != 0) b.subSids.clear();
        play->onLiveBroadcastVoice(b, now());
    }

    void raw(Reader& r) {
        switch (r.u8() % 8) {
            case 0: {
                PLiveAudioStreamDataDown m;
                if (readRaw(r, m)) play->onLiveAudioStreamDataDown(m, now());
                break;
            }
            case 1: {
                PLiveAudioSimpStreamDataDown m;
                if (readRaw(r, m)) play->onLiveAudioSimpStreamDataDown(m, now());
                break;
            }
            case 2: {
                PLiveAudioRSFecData m;
                if (readRaw(r, m)) play->onLiveAudioRSFecData(m, now());
                break;
            }
            case 3: {
                PLiveAudioSimpRSFecData m;
                if (readRaw(r, m)) play->onLiveAudioSimpRSFecData(m, now());
                break;
            }
            case 4: {
                PLiveAudioPacketSet m;
                if (readRaw(r, m)) play->onLiveAudioPacketSet(m, now());
                break;
            }
            case 5: {
                PLiveAudioSimpPacketSet m;
                if (readRaw(r, m)) play->onLiveAudioSimpPacketSet(m, now());
                break;
            }
            case 6: {
                PLiveBroadcastAudio m;
                if (readRaw(r, m)) play->onLiveBroadcastVoice(m, now());
                break;
            }
            default: {
                PLiveNotifyStreamStatus m;
                if (readRaw(r, m)) play->onLiveNotifyStreamStatus(m);
                break;
            }
        }
    }

    // The task runs every 10 ms for the first second of a step and then once
    // a second with the one-second run: past the render side's pulls and
    // the resends' first rounds, the passes of a long silence repeat one
    // another, and a step of a minute ran 6,500 of them, most of an input's
    // time. Every state a silence reaches (a speaker silent for 20 s, a
    // stream dropped) is still reached, a second later at most.
    void timeStep(Reader& r) {
        const uint32_t ms = (r.u8() & 1) != 0 ? r.u16() : 10 * (1 + r.u8() % 8);
        for (uint32_t done = 0; done < ms;) {
            const uint32_t step = std::min<uint32_t>(ms - done, done < 1000 ? 10 : 1000 - done % 1000);
            dltest::advance(step);
            done += step;
            play->onTaskRun(now());
            if (done % 1000 < step) play->onTimeout(++ticks, now());
            // The render side pulls every speaker every 10 ms, but only
            // for a stretch: a long step is a silence of the render side too.
            if (done <= 200)
                for (uint32_t uid : kSpeakers) pull(uid);
        }
    }

    void pull(uint32_t uid) {
        AVframe f;
        f.data = buffer.data();
        f.dataSize = static_cast<uint32_t>(buffer.size());
        bool accelerate = false;
        play->onPullOneAudioFrame(uid, true, 0, accelerate, 0, f);
        check(f.dataSize <= buffer.size());
        if (trace != nullptr) {
            trace->push_back(f.dataSize | uint64_t{accelerate} << 32);
            const auto* bytes = static_cast<const uint8_t*>(f.data);
            uint64_t h = 0xcbf29ce484222325ull;
            for (uint32_t k = 0; bytes != nullptr && k < f.dataSize && k < buffer.size(); ++k)
                h = (h ^ bytes[k]) * 0x100000001b3ull;
            trace->push_back(h);
        }
    }

    static uint32_t now() { return dltest::testClock(); }

    // What the target can see of the downlink after a record: the speakers
    // it plays and their figures, and the messages sent so far.
    void observe(std::vector<uint64_t>& out) {
        AudioPlayModule* audio = play->audioModule();
        std::set<uint32_t> speakers;
        audio->getAudioSpeakerList(speakers);
        out.push_back(speakers.size());
        for (uint32_t uid : speakers) {
            out.push_back(uid);
            out.push_back(audio->getAudioStreamId(uid));
            out.push_back(audio->getAudioAccelerateDuration(uid));
        }
        out.push_back(audio->getAudioDownlinkRTO());
        out.push_back(env.links.sent());
        out.push_back(env.links.digest());
    }

    // Set by playInput: where observe() and the pulls add what they see.
    std::vector<uint64_t>* trace = nullptr;

    keptenv::Environment env;
    std::unique_ptr<PlayModuleImp> play;
    std::vector<uint8_t> buffer;
    // Packs the voices of a packet set one after another.
    mediaSox::Buffer packing;
    std::map<uint32_t, uint32_t> seqs;
    std::map<uint32_t, SentRing> others;
    uint32_t indexShift = 0, serverSeq = 0, ticks = 0;
};

// Plays one input on a downlink made for it; every input starts at the same
// time, so a saved one plays as it did. With `trace`, what the target can
// see after each record is added to it: the speakers' figures, what the
// pulls handed out and the messages sent.
inline void playInput(const uint8_t* data, size_t size, std::vector<uint64_t>* trace = nullptr) {
    keptenv::SinkLinks::s_digest = trace != nullptr;
    // Every input starts at the same time, so a saved one plays as it did.
    dltest::g_now = 100000;
    Intake in;
    keptenv::SinkLinks::s_digest = false;
    in.trace = trace;
    UserInfo::instance()->setSubSid(55);
    UserInfo::instance()->setSessUInfo(dltest::kOwnUid, 55, 400);
    Reader r(data, size);
    for (int records = 0; records < 4000 && !r.empty(); ++records) {
        const uint32_t kind = r.u8();
        const uint32_t flags = r.u8();
        switch (kind % 14) {
            case 0: {
                auto m = in.streamData(r, flags);
                in.play->onLiveAudioStreamDataDown(m, Intake::now());
                break;
            }
            case 1: {
                auto m = in.simpStreamData(r, flags);
                in.play->onLiveAudioSimpStreamDataDown(m, Intake::now());
                break;
            }
            case 2: {
                PLiveAudioFastAccess m;
                static_cast<PLiveAudioStreamData&>(m) = in.streamData(r, flags);
                in.play->onLiveAudioFastAccess(m, Intake::now());
                break;
            }
            case 3: {
                PLiveAudioSimpFastAccess m;
                static_cast<PLiveAudioSimpStreamData&>(m) = in.simpStreamData(r, flags);
                in.play->onLiveAudioSimpFastAccess(m, Intake::now());
                break;
            }
            case 4:
                in.packetSet(r, flags, false, false);
                break;
            case 5:
                in.packetSet(r, flags, true, false);
                break;
            case 6:
                in.packetSet(r, flags, false, true);
                break;
            case 7:
                in.packetSet(r, flags, true, true);
                break;
            case 8:
                in.fec(r, flags, false);
                break;
            case 9:
                in.fec(r, flags, true);
                break;
            case 10:
                in.broadcast(r, flags);
                break;
            case 11:
                in.raw(r);
                break;
            case 12:
                in.pushStatus(flags % 4);
                break;
            default:
                in.timeStep(r);
                break;
        }
        if (trace != nullptr) in.observe(*trace);
    }
}

}  // namespace intakefuzz
