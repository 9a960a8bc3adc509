// One downlink receiving a sequence of datagrams, as it does from the proxy:
// the bytes are cut into records, each a video data packet, a fast-access
// push, a time step (with the one-second and 10 ms runs) or an audio frame
// played through a speaker's pull handle. A video packet may carry the
// proxy's report of which earlier packets it holds, which moves their
// resend requests on. State carries from record to
// record, so runs of numbers, jumps, floods of frames that never complete
// and of unknown stream ids all reach the same stream. Whatever arrives, what
// the downlink holds stays within its bounds, no pull walks an unbounded run
// of ids, no frame announcing more packets than a frame may have is
// collected, and a lone stray number never makes the stream's own next
// packet count as invalid.
#include <sys/personality.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include "fuzz/media_transport_downlink/KeptPools.h"
#include "fuzz/media_transport_downlink/KeptEnvironment.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/thread/XThread.h"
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

using protocol::media::PStreamData3;

// The undefined-behaviour checker's cache of the (vtable, type) pairs it has
// checked, in its runtime; weak, so a build without the checker links.
extern "C" __attribute__((weak)) uintptr_t __ubsan_vptr_type_cache[];

namespace {

constexpr uint64_t kStream = uint64_t{9001} << 32 | 1;
constexpr uint32_t kSpeaker = 31;

// Reads the record fields; past the end every field reads 0.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_pos >= m_size; }
    uint32_t u8() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint32_t u16() { return u8() | u8() << 8; }
    uint32_t u32() { return u16() | u16() << 16; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

void check(bool ok) {
    if (!ok) std::abort();
}

// The stream's numbers move by small steps or, when the flag byte says so,
// by any 32-bit amount.
uint32_t step(Reader& r, uint32_t flags, uint32_t bit) { return (flags & bit) != 0 ? r.u32() : r.u8() * 2; }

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
        const uint64_t walkedBefore = h->lossIdsWalked();
        for (int i = 0; i < 2; ++i) {
            dltest::advance(10);
            now = dltest::testClock();
            AVframe out;
            uint8_t buf[64];
            out.data = buf;
            out.dataSize = sizeof buf;
            bool accelerate = false;
            audio.PullOneAudioFrame(kSpeaker, true, 0, accelerate, 0, out);
        }
        // A pull walks at most the span the handle accounts for.
        check(h->lossIdsWalked() - walkedBefore <= 2 * AudioPullRecvHandle::kLossSpanFrames);
    }

    void checkBounds() {
        VideoRecvModule& recv = video->recvModule();
        check(recv.pendingPacketHolder().streams() <= PendingPacketHolder::kMaxStreams);
        check(recv.pendingPacketHolder().heldBytes() <= PendingPacketHolder::kMaxHeldBytes);
        check(recv.fastAccessHandler().streams() <= 1);  // only the subscribed stream is acknowledged
        if (auto h = recv.getVideoPacketHandler(kStream)) {
            check(h->getPacketProcessor().heldBytes() <= VideoPacketProcessor::kMaxHeldBytes);
            check(h->getPacketProcessor().pendingFrames() <= VideoPacketProcessor::kMaxFrames);
        }
    }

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

// The undefined-behaviour checker's dynamic type check looks each object's
// (vtable, type) pair up in a small cache of its runtime first and takes a
// branch of its own on a miss: that branch is an edge like any other. The
// cache's slot is a hash of the vtable's address, so which pairs shared a
// slot, and so which edges an input reached, moved with where the program
// and libstdc++ were loaded (the seeds alone gave cov 7,560 to 7,601 from
// run to run of the same binary), and with what the inputs before had left
// in the cache. Run at fixed addresses and with the cache emptied before
// each input, an input takes the same branches of the check every time,
// alone or among others. The loader places things at random only when the
// personality asks for it, so the target asks once and starts itself again;
// where the system refuses, it runs as it did.
constexpr size_t kCheckedTypeSlots = 128;  // the runtime's cache size

void runAtFixedAddresses(char** argv) {
    const int persona = ::personality(0xffffffff);
    if (persona == -1 || (persona & ADDR_NO_RANDOMIZE) != 0) return;
    if (::personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE) == -1) return;
    // By the program's own path, so that it keeps its name in the process
    // list (started as /proc/self/exe it is called "exe").
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        ::execv(self, argv);
    }
    // Not started again: run on as loaded.
    ::personality(static_cast<unsigned long>(persona));
}

void forgetCheckedTypes() {
    if (__ubsan_vptr_type_cache != nullptr)
        std::fill(__ubsan_vptr_type_cache, __ubsan_vptr_type_cache + kCheckedTypeSlots, uintptr_t{0});
}

}  // namespace

// The transport logs what it refuses and resets line by line: to stderr,
// that was the larger part of each input's time and megabytes a run.
extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    runAtFixedAddresses(*argv);
    Logger::m_instance.setLoggerCallback(nullptr);
    keptpools::keepAll();
    // The stream made with every input starts no decode thread: its passes
    // run in the time steps.
    mediaTrans::XThread::setPassesByCallerForTesting(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    forgetCheckedTypes();
    // Every input starts at the same time, so a saved one plays as it did.
    dltest::g_now = kStart;
    Downlink d;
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
    }
    return 0;
}
