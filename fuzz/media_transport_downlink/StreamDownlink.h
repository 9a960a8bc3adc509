#pragma once
// One downlink receiving a sequence of datagrams, as the stream fuzz target
// plays its inputs (see fuzz_downlink_stream.cpp for the records), shared
// with the test that checks an input plays the same after others as alone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/media_transport_downlink/KeptEnvironment.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/downlink/AudioPullPlayer.h"
#include "media/transport/downlink/DownlinkSupport.h"
#include "media/transport/downlink/IAudioPlayModuleParent.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/downlink/tests/DownlinkTestSupport.h"
#include "media/transport/downlink/tests/NoAudioParent.h"
#include "media/transport/downlink/video/PendingPacketHolder.h"
#include "media/transport/downlink/video/VideoFastAccessHandler.h"
#include "media/transport/downlink/video/VideoPacketProcessor.h"
#include "media/transport/downlink/video/VideoPlayModule.h"
#include "media/transport/downlink/video/VideoRecvModule.h"
#include "media/transport/downlink/video/tests/VideoPlayModuleSetup.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "fuzz/FuzzSteps.h"

namespace streamfuzz {

using protocol::media::PStreamData3;

constexpr uint64_t kStream = uint64_t{9001} << 32 | 1;
constexpr uint32_t kSpeaker = 31;

// The record fields, little-endian; past the end every field reads 0.
using Reader = fuzzsteps::Reader;

inline void check(bool ok) {
    if (!ok) std::abort();
}

// The stream's numbers move by small steps or, when the flag byte says so,
// by any 32-bit amount.
inline uint32_t step(Reader& r, uint32_t flags, uint32_t bit) { return (flags & bit) != 0 ? r.u32() : r.u8() * 2; }

constexpr uint32_t kStart = 100000;

struct Downlink {
    Downlink() {
        play = makeVideoPlayModule(video);
        video->updateStreamKey(kStream, "77_video-key");
        std::map<uint64_t, std::map<uint16_t, uint32_t>> status{{kStream, {{3, 1}, {1, 9001}}}};
        video->onStreamIdToStatusInLive(status, {}, {kStream});
        video->subscribeStreamByApp(kStream, true, false);
        audio.createAudioPullRecvHandle(kSpeaker);
    }
    ~Downlink() {
        play.reset();
        PlayModuleImp::setVideoDownlinkFactory(nullptr);
    }

    // Bit 2 of the record's kind byte: the packet carries the proxy's
    // report on the 40 packets before it (a byte for the nearest 8, a word
    // for the 32 before those), read after its other fields.
    void videoPacket(Reader& r, uint32_t kind) {
        const bool fastAccess = kind % 4 == 1;
        uint32_t flags = r.u8();
        uint64_t streamId = (flags & 1) != 0 ? (uint64_t{r.u32()} << 32 | r.u16()) : kStream;
        // The streams move on in small steps; a number far off (flag 2) is a
        // stray from someone else, and the stream goes on where it was.
        const bool own = streamId == kStream;
        const uint32_t moved = step(r, flags, 2);
        const bool stray = (flags & 2) != 0;
        if (!stray) seq += moved;
        const uint32_t packetSeq = stray ? seq + moved : seq;
        frameId += step(r, flags, 4) / 2;
        uint32_t frameNum = (flags & 8) != 0 ? r.u16() : r.u8() % 8;
        // Written straight into the record: a string of its own made and
        // freed a block for every packet.
        const size_t payloadSize = r.u8() * 8;
        const bool report = (kind & 4) != 0;
        const auto heldNear = static_cast<uint8_t>(report ? r.u8() : 0);
        const uint32_t heldFar = report ? r.u32() : 0;
        if (!fastAccess) {
            // From the record pool, as the protocol handler takes it: a
            // record made here went to the kept pool when the downlink was
            // done with it, and every input that grew the pool so ran again
            // in libFuzzer's leak check.
            PStreamData3* rec = MemPacketPool<PStreamData3>::m_pInstance->getPacket();
            rec->streamId = streamId;
            rec->uid = static_cast<uint32_t>(streamId >> 32);
            rec->seqNum = packetSeq;
            rec->frameType = static_cast<uint8_t>(flags >> 4);
            rec->frameId = frameId;
            rec->flags = 0x0101;
            rec->frameNum = static_cast<uint16_t>(frameNum);
            rec->data.assign(payloadSize, '\x5a');
            rec->extByte = heldNear;
            rec->extWord = heldFar;
            rec->sendTimestamp = (flags & 0x10) != 0 ? now : 0;
            rec->recv.localRecvTick = now;
            const uint64_t invalidBefore = video->recvModule().invalid();
            const uint32_t frameStraysBefore = frameStrays();
            if (own && stray) noteStray();
            play->onRecvPacket3(rec, nullptr);
            // A packet whose frame id lies far from the stream's frames is
            // held aside by the handler's own numbering rule (a stray until
            // several agreeing frames start the stream anew), whatever its
            // sequence number says: the window rule below is not about it.
            const bool frameStray = frameStrays() != frameStraysBefore;
            if (own && !stray && !frameStray) checkOwnPacket(packetSeq, invalidBefore);
            // A frame announcing more packets than any frame may have is
            // never collected (the pending frame at or after this id, the
            // one this packet would have made, announces no more).
            if (auto h = own ? video->recvModule().getVideoPacketHandler(kStream) : nullptr)
                check(h->getPacketProcessor().getPacketNum(frameId) <= VideoPacketProcessor::kMaxFramePackets);
            return;
        }
        protocol::media::PLiveVideoFastAccess m;
        m.streamId = streamId;
        m.uid = static_cast<uint32_t>(streamId >> 32);
        m.seqNum = packetSeq;
        m.frameId = frameId;
        m.bitFlag = 0x0301;
        m.frameNum = static_cast<uint16_t>(frameNum);
        m.data.assign(payloadSize, '\x5a');
        m.extByte = heldNear;
        m.extWord = heldFar;
        sendSeq += 8;
        m.sendSeqNum = sendSeq;
        // Fast-access packets do not tell whether the live window holds:
        // only a stray among them counts.
        if (own && stray) noteStray();
        play->onLiveVideoFastAccess(&m, nullptr);
    }

    uint32_t frameStrays() {
        auto h = video->recvModule().getVideoPacketHandler(kStream);
        return h ? h->strayPackets() : 0;
    }

    // A stray moves the window only when the window is empty or has heard
    // nothing for 10 s (it then starts anew wherever the stray says), or as
    // the last of a run of agreeing ones.
    void noteStray() {
        ++straysSinceGood;
        auto h = video->recvModule().getVideoPacketHandler(kStream);
        const SeqStatus* st = h ? &h->getSeqStatus() : nullptr;
        const bool empty = st == nullptr || st->getMaxSeq() == SeqStatus::kNone || st->getLastRecvStamp() == 0;
        if (!haveGood || empty || now - st->getLastRecvStamp() >= 9000) resynced = true;
    }

    // The stream's own live packet a small step after the last one the
    // window held must be taken too, whatever strays came between, unless
    // they could move the window.
    void checkOwnPacket(uint32_t packetSeq, uint64_t invalidBefore) {
        const bool accepted = video->recvModule().invalid() == invalidBefore;
        auto h = video->recvModule().getVideoPacketHandler(kStream);
        const uint32_t gap = h ? h->getVideoReceiver().getPacketSeqChecker().getSeqGapLimit() : 0;
        const uint32_t ahead = packetSeq - lastGoodSeq;
        const bool windowMayHaveMoved = resynced || straysSinceGood >= SeqStatus::kReanchorPackets;
        if (haveGood && !windowMayHaveMoved && ahead != 0 && ahead <= std::min(16u, gap)) check(accepted);
        // The window holds the stream again once its newest number is this
        // packet's or a little ahead of it.
        const uint32_t max = h ? h->getSeqStatus().getMaxSeq() : SeqStatus::kNone;
        if (accepted && max != SeqStatus::kNone && max - packetSeq <= gap) {
            haveGood = true;
            lastGoodSeq = packetSeq;
            straysSinceGood = 0;
            resynced = false;
        }
    }

    // The steps of one input share kTimeBudget; a step asking for more than
    // is left gets what is left (its odd ask still runs the one-second
    // pass). Each step is one resend pass, and a step past the packets'
    // waits makes every pending lost packet due in it: three bytes bought a
    // pass over up to 2,200 of them, and the inputs the search kept asked
    // for 100 to 200 s of steps against the seeds' 10 s at most, most of
    // every run. The budget still reaches the stream's longest periods (the
    // decode status line each 60 s, the decode thread's 32-s record); one
    // of 30 s left both out.
    void timeStep(Reader& r) {
        const uint32_t asked = r.u16();
        const uint32_t ms = std::min(asked, timeLeft);
        timeLeft -= ms;
        dltest::advance(ms);
        now = dltest::testClock();
        play->onTaskRun(now);
        if ((asked & 1) != 0) play->onTimeout(++ticks, now);
        // The stream's decode pass, at this point of the input every time.
        if (comptr<VideoPlayHandler> h = video->getStreamManager(kStream)) h->getDecodeThread().runPassForTesting();
    }

    void audioFrame(Reader& r) {
        uint32_t flags = r.u8();
        audioId += (flags & 1) != 0 ? r.u32() : 1 + r.u8() % 4;
        audioCap += 20;
        AVframe f;
        f.mediaKind = 1;
        f.frameId = audioId;
        f.packetId = audioId * 2;
        f.captureStamp = audioCap;
        f.recvStamp = now;
        f.frameUnits = 20;
        f.flag1 = 1;
        f.ssrc = 1;
        f.data = downlink::allocBuffer(5);
        f.dataSize = 5;
        frames.push_back(f);
        audio.onRecvFrames(kSpeaker, frames);
        frames.clear();
        comptr<AudioPullRecvHandle> h = audio.getRecvHandler(kSpeaker);
        const uint64_t lookedUpBefore = h->lossLookups();
        for (int i = 0; i < 2; ++i) {
            dltest::advance(10);
            now = dltest::testClock();
            AVframe out;
            uint8_t buf[64] = {};  // a pull with nothing to play leaves it as it was
            out.data = buf;
            out.dataSize = sizeof buf;
            bool accelerate = false;
            audio.PullOneAudioFrame(kSpeaker, true, 0, accelerate, 0, out);
            if (trace != nullptr) {
                trace->push_back(out.dataSize | uint64_t{accelerate} << 32);
                const auto* bytes = static_cast<const uint8_t*>(out.data);
                for (uint32_t k = 0; bytes != nullptr && k < out.dataSize && k < sizeof buf; ++k)
                    trace->push_back(bytes[k]);
            }
        }
        // A pull's loss check looks at no more discarded ids than the map
        // holds (3000 at the most), however far the ids jumped.
        check(h->lossLookups() - lookedUpBefore <= 2 * 3000);
    }

    void checkBounds() {
        VideoRecvModule& recv = video->recvModule();
        // Each stream waiting for its handler holds at most its count.
        check(recv.pendingPacketHolder().size() <=
              recv.pendingPacketHolder().streams() * PendingPacketHolder::kMaxPerStream);
        // Every pushed stream is acknowledged; the streams remembered are bounded.
        check(recv.fastAccessHandler().streams() <= VideoFastAccessHandler::kMaxStreams);
        if (auto h = recv.getVideoPacketHandler(kStream)) {
            check(h->getPacketProcessor().heldBytes() <= VideoPacketProcessor::kMaxHeldBytes);
            check(h->getPacketProcessor().pendingFrames() <= VideoPacketProcessor::kMaxFrames);
        }
    }

    // What the target can see of the downlink after a record: its own
    // checks' figures, the stream's counts and the messages sent so far.
    void observe(std::vector<uint64_t>& out) {
        VideoRecvModule& recv = video->recvModule();
        out.push_back(recv.invalid());
        out.push_back(recv.duplicates());
        out.push_back(recv.pendingPacketHolder().streams());
        out.push_back(recv.pendingPacketHolder().heldBytes());
        out.push_back(recv.fastAccessHandler().streams());
        out.push_back(env.links.sent());
        out.push_back(env.links.digest());
        out.push_back(video->getVideoPacketNum());
        auto h = recv.getVideoPacketHandler(kStream);
        out.push_back(h != nullptr);
        if (h == nullptr) return;
        VideoReceiver& rx = h->getVideoReceiver();
        out.push_back(h->strayPackets());
        out.push_back(h->rejectedResends());
        out.push_back(h->getSeqStatus().getMaxSeq());
        out.push_back(h->getSeqStatus().getMinSeq());
        out.push_back(h->getSeqStatus().getLastRecvStamp());
        out.push_back(h->getNormalSeqRange().getSeqRecv());
        out.push_back(h->getPacketProcessor().heldBytes());
        out.push_back(h->getPacketProcessor().pendingFrames());
        out.push_back(h->getPacketProcessor().getLastEraseEndSeq());
        out.push_back(rx.resendRefused());
        out.push_back(rx.getResendReqHelper().size());
        out.push_back(rx.getDownlinkResender()->queueSize());
        out.push_back(rx.getDownlinkResender()->pendingSize());
        out.push_back(rx.getDownlinkResender()->outOfStatusSize());
        out.push_back(rx.getVideoResendTrace().size());
        out.push_back(rx.getPacketSeqChecker().getSeqGapLimit());
        out.push_back(rx.burstEndSeq());
        observePlay(out);
    }

    // The stream's play side: its holder's lists and counts, its jitter
    // buffer's figures and its decode thread's.
    void observePlay(std::vector<uint64_t>& out) {
        comptr<VideoPlayHandler> m = video->getStreamManager(kStream);
        out.push_back(m ? 1 : 0);
        if (!m) return;
        VideoStreamHolder& holder = *m->getVideoStreamHolder();
        JitterBuffer& jb = holder.getJitterBuffer();
        auto bits = [](double d) {
            uint64_t u = 0;
            std::memcpy(&u, &d, sizeof u);
            return u;
        };
        for (uint64_t v : {uint64_t{holder.rawCount()},
                           uint64_t{holder.pendingCount()},
                           uint64_t{holder.lossCount()},
                           uint64_t{holder.lateCount()},
                           uint64_t{holder.playedCount()},
                           uint64_t{holder.discardedCount()},
                           uint64_t{holder.decodeFailedCount()},
                           uint64_t{holder.abortedCount()},
                           uint64_t{holder.getLastDecodedFrameId()},
                           uint64_t{holder.getLastDecodedFrameMaxPacketSeq()},
                           uint64_t{jb.rawDecodeDelta()},
                           uint64_t{jb.getBeforeHandDecodeInterval()},
                           uint64_t{jb.getMinBufferSize()},
                           uint64_t{jb.getResendJitter()},
                           uint64_t{jb.getJitterStatus()},
                           uint64_t{jb.getLastDecodeId()},
                           uint64_t{jb.getFirstNormalIFrameId()},
                           bits(holder.getVideoFrameRateCalculator().getFrameInterval()),
                           bits(holder.getVideoDecodeDiscard().getDecodeTime()),
                           uint64_t{m->getDecodeThread().decodedCount()}})
            out.push_back(v);
    }

    // Set by playInput: where observe() adds what it sees.
    std::vector<uint64_t>* trace = nullptr;
    keptenv::Environment env;
    std::unique_ptr<PlayModuleImp> play;
    VideoPlayModule* video = nullptr;
    NoAudioParent audioParent;
    AudioPullPlayer audio{&audioParent};
    // The one frame handed over at a time, in a list kept for the whole
    // input (a list made for each took two blocks).
    std::deque<AVframe> frames;
    uint32_t now = dltest::testClock();
    uint32_t seq = 2, frameId = 1, sendSeq = 0, ticks = 0;
    uint32_t audioId = 1000, audioCap = 50000;
    // The stream's last packet taken, and the strays since.
    bool haveGood = false, resynced = false;
    uint32_t lastGoodSeq = 0, straysSinceGood = 0;
    static constexpr uint32_t kTimeBudget = 65000;  // ms
    uint32_t timeLeft = kTimeBudget;
};

// Plays one input on a downlink made for it; every input starts at the same
// time, so a saved one plays as it did. With `trace`, what the target can
// see after each record is added to it: the stream's counts and what the
// audio pulls handed out.
inline void playInput(const uint8_t* data, size_t size, std::vector<uint64_t>* trace = nullptr) {
    dltest::g_now = kStart;
    keptenv::SinkLinks::s_digest = trace != nullptr;
    Downlink d;
    keptenv::SinkLinks::s_digest = false;
    d.trace = trace;
    Reader r(data, size);
    for (int records = 0; records < 20000 && !r.empty(); ++records) {
        const uint32_t kind = r.u8();
        switch (kind % 4) {
            case 0:
            case 1:
                d.videoPacket(r, kind);
                break;
            case 2:
                d.timeStep(r);
                break;
            default:
                d.audioFrame(r);
                break;
        }
        d.checkBounds();
        if (trace != nullptr) d.observe(*trace);
    }
}

}  // namespace streamfuzz
