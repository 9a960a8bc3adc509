#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "media/transport/bridge/BizEventHandler.h"
#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/bridge/InvokeSDK.h"
#include "media/transport/bridge/MediaDecoders.h"
#include "media/transport/bridge/NotifyEvent.h"
#include "media/transport/bridge/RequestBuffer.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/bridge/RequestPools.h"
#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/info/MediaChatState.h"
#include "testing/media_engine/TestMediaEngine.h"

namespace {

// Keeps what a synchronous receiver sees during notify, like the media
// engine's callback would, without a thread of its own.
struct Receiver : public ITransEngineCallBack {
    std::vector<IMediaEvent*> dups;
    std::vector<uint32_t> seen;
    ~Receiver() override {
        for (IMediaEvent* d : dups) d->deleteDup();
    }
    int32_t notify(IMediaEvent* e) override {
        seen.push_back(e->code);
        IMediaEvent* d = e->createDup();
        if (d == nullptr) return -1;
        dups.push_back(d);
        return 0;
    }
    int32_t invoke(IMediaEvent*) override { return 0; }
    template <class T>
    T* last() {
        return dups.empty() ? nullptr : static_cast<T*>(dups.back());
    }
};

TEST(NotifyEventTest, DuplicatesCopyOrTakeOverAsTheirKindSays) {
    Receiver r;
    NotifyEvent n(&r);

    std::map<uint32_t, uint32_t> stats{{1, 2}};
    std::map<uint64_t, QTransCallZQSdkStreamStat> streams{{5, {}}};
    n.notifyAppStatics(1, 7, stats, streams);
    EXPECT_TRUE(stats.empty());  // taken over by the builder
    EXPECT_EQ(r.last<QTransCallZQSdkVideoStatToApp>()->stats.size(), 1u);

    std::map<std::string, std::map<uint32_t, uint32_t>> svc{{"s", {{1, 1}}}};
    std::map<std::string, std::string> extra{{"k", "v"}};
    n.notifyServiceStreamsNotify(3, "ch", svc, extra);
    EXPECT_EQ(svc.size(), 1u);  // copied by the builder
    auto* s = r.last<QTransCallZQSdkServiceStreamsNotify>();
    EXPECT_EQ(s->streams.size(), 1u);
    EXPECT_EQ(s->extra.size(), 1u);
    EXPECT_EQ(s->channel, "ch");
    EXPECT_EQ(s->isDup, 1);

    // A duplicate that swaps maps leaves the source's maps empty.
    QTransCallZQSdkServiceStreamsNotify src;
    src.appId = 9;
    src.channel = "c";
    src.streams["x"][1] = 2;
    IMediaEvent* d = src.createDup();
    EXPECT_TRUE(src.streams.empty());
    EXPECT_EQ(src.appId, 9u);
    EXPECT_EQ(static_cast<QTransCallZQSdkServiceStreamsNotify*>(d)->streams.size(), 1u);
    d->deleteDup();

    n.notifrIvoduQuality(0, 5, 311, 9);
    auto* q = r.last<QTransCallZQSdkVideoStatToApp>();
    EXPECT_EQ(q->kind, 0u);
    EXPECT_EQ(q->uid, 5u);
    EXPECT_EQ(q->stats, (std::map<uint32_t, uint32_t>{{311, 9}}));
    EXPECT_TRUE(q->streamStats.empty());

    n.notifyStrUidMapInLive(8, "eve", false);
    EXPECT_FALSE(r.last<QTransCallZQSdkLiveStrUidMap>()->bAdd);

    // Kinds without duplicates, and IMediaEvent itself, give none.
    std::map<uint8_t, uint32_t> diag{{1, 1}};
    size_t before = r.dups.size();
    n.notifyAudioDiagnose(diag);
    EXPECT_EQ(r.seen.back(), 1042u);
    EXPECT_EQ(r.dups.size(), before);
    IMediaEvent base(7);
    EXPECT_EQ(base.createDup(), nullptr);
    QTransCallZQSdkUserJoined local;
    local.deleteDup();  // not a duplicate: stays intact
    local.uid = "still here";
}

TEST(NotifyEventTest, ListsPostOneEventPerElementOrOneForAll) {
    Receiver r;
    NotifyEvent n(&r);
    std::list<VideoExtraInfo> infos(3);
    int i = 0;
    for (auto& v : infos) {
        v.uid = ++i;
        v.extraInfo = "d" + std::to_string(i);
    }
    n.notifrIvoduExtraInfo(infos);
    ASSERT_EQ(r.dups.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        auto* e = static_cast<QTransCallZQSdkVideoExtraInfo*>(r.dups[k]);
        EXPECT_EQ(e->uid, static_cast<uint32_t>(k + 1));
        EXPECT_EQ(e->data, "d" + std::to_string(k + 1));
    }
    for (auto& v : infos) EXPECT_TRUE(v.extraInfo.empty());
    std::list<VideoExtraInfo> none;
    n.notifrIvoduExtraInfo(none);
    EXPECT_EQ(r.dups.size(), 3u);
    std::list<MixVideoExtraInfo> layouts;
    n.notifyMixVideoExtraInfo(4, layouts);
    EXPECT_EQ(r.seen.back(), 2114u);
    EXPECT_EQ(r.dups.size(), 4u);
}

TEST(NotifyEventTest, AudioDeviceStatusIsAnsweredLocally) {
    Receiver r;
    MediaChatState chat;
    MediaChatState::setInstance(&chat);
    for (ITransEngineCallBack* cb :
         {static_cast<ITransEngineCallBack*>(&r), static_cast<ITransEngineCallBack*>(nullptr)}) {
        NotifyEvent n(cb);
        EXPECT_FALSE(n.getAudioDeviceStatus(0));
        EXPECT_TRUE(n.getAudioDeviceStatus(1));
        EXPECT_FALSE(n.getAudioDeviceStatus(2));
        chat.setMediaUploading(true, true);
        EXPECT_TRUE(n.getAudioDeviceStatus(2));
        chat.setMediaUploading(true, false);
        EXPECT_FALSE(n.getAudioDeviceStatus(3));
        EXPECT_FALSE(n.getAudioDeviceStatus(7));
    }
    EXPECT_TRUE(r.seen.empty());  // 1005 never leaves the transport
    MediaChatState::setInstance(nullptr);
}

TEST(NotifyEventTest, LogTextDuplicateOwnsItsCopy) {
    char line[] = "a line";
    QTransCallZQSdkLogText e;
    e.level = 2;
    e.text = line;
    auto* d = static_cast<QTransCallZQSdkLogText*>(e.createDup());
    line[0] = 'X';
    EXPECT_STREQ(d->text, "a line");
    d->deleteDup();
    QTransCallZQSdkLogText empty;
    auto* d2 = static_cast<QTransCallZQSdkLogText*>(empty.createDup());
    EXPECT_EQ(d2->text, nullptr);
    d2->deleteDup();
}

// The player notifications carry their URL and then the numbers of their
// own kind: two signed values for the state, one value for buffering and the
// three times, width and height for the size, two 32-bit and two 64-bit
// values for the stream status, two values for the error.
TEST(NotifyEventTest, PlayerNotificationsCarryTheNumbersOfTheirKind) {
    struct Reader : public ITransEngineCallBack {
        std::string text;
        int32_t notify(IMediaEvent* e) override {
            std::ostringstream o;
            o << e->code;
            switch (e->code) {
                case 4100: {
                    auto* p = static_cast<QTransCallPlayerStateChange*>(e);
                    o << ' ' << p->url << ' ' << p->value1 << ' ' << p->value2;
                    break;
                }
                case 4101:
                case 4102:
                case 4103:
                case 4104: {
                    // One shape for the four: the value follows the URL.
                    auto* p = static_cast<QTransCallPlayerBufferingChange*>(e);
                    o << ' ' << p->url << ' ' << p->value;
                    break;
                }
                case 4105: {
                    auto* p = static_cast<QTransCallPlayerVideoSize*>(e);
                    o << ' ' << p->url << ' ' << p->width << 'x' << p->height;
                    break;
                }
                case 4106: {
                    auto* p = static_cast<QTransCallPlayerVideoStreamStatus*>(e);
                    o << ' ' << p->url << ' ' << p->value1 << ' ' << p->value2 << ' ' << p->value3 << ' ' << p->value4;
                    break;
                }
                case 4107: {
                    auto* p = static_cast<QTransCallPlayerError*>(e);
                    o << ' ' << p->url << ' ' << p->value1 << ' ' << p->value2;
                    break;
                }
                default:
                    break;
            }
            text = o.str();
            return e->createDup() == nullptr ? -1 : 0;
        }
        int32_t invoke(IMediaEvent*) override { return 0; }
    };
    struct Case {
        std::function<void(NotifyEvent&)> raise;
        std::string seen;
    };
    const Case cases[] = {
        {[](NotifyEvent& n) { n.notifyPlayerStateChange("rtmp://a", -1, -7); }, "4100 rtmp://a -1 -7"},
        {[](NotifyEvent& n) { n.notifyPlayerBufferingChange("b", 40); }, "4101 b 40"},
        {[](NotifyEvent& n) { n.notifyPlayerTotalTime("c", 9000); }, "4102 c 9000"},
        {[](NotifyEvent& n) { n.notifyPlayerPlayedTimeChange("d", 12); }, "4103 d 12"},
        {[](NotifyEvent& n) { n.notifyPlayerCacheTimeChange("e", 300); }, "4104 e 300"},
        {[](NotifyEvent& n) { n.notifyPlayerVideoSize("f", 1280, 720); }, "4105 f 1280x720"},
        {[](NotifyEvent& n) { n.notifyPlayerVideoStreamStatus("g", 1, 2, 0x100000003ull, 4); },
         "4106 g 1 2 4294967299 4"},
        {[](NotifyEvent& n) { n.notifyPlayerError("h", 5, 6); }, "4107 h 5 6"},
    };
    for (const Case& c : cases) {
        Reader r;
        NotifyEvent n(&r);
        c.raise(n);
        EXPECT_EQ(r.text, c.seen);
    }
}

// A channel member's record as the logs show it: figures separated by ", "
// inside the brackets too, the flags as 0 or 1.
TEST(ChannelUserInfosTest, TextOfAMembersRecord) {
    struct Row {
        ChannelUserInfos info;
        const char* text;
    };
    const Row rows[] = {
        {{"room", 1, 0, 3, 10, 20, 320, 180, 1280, 720, 2},
         "channelId:room, owner:1, uniq:0, micNo:3, layoutx/y/w/h:[10, 20, 320, 180], globalw/h:[1280, 720], "
         "quality:2"},
        {{"", 2, 5, 0, 0, 0, 0, 0, 0, 0, 0},
         "channelId:, owner:1, uniq:1, micNo:0, layoutx/y/w/h:[0, 0, 0, 0], globalw/h:[0, 0], quality:0"},
    };
    for (const Row& r : rows) EXPECT_EQ(r.info.ToString(), r.text);
}

TEST(VideoEncodedFrameTest, RoundTripAndShortRead) {
    VideoEncodedFrame f;
    for (uint32_t i = 0; i < 10; ++i) f.values[i] = i + 1;
    f.value64 = 1ull << 40;
    f.text1 = "one";
    f.text2 = std::string(300, 'z');
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    f.marshal(p);
    ASSERT_FALSE(p.hasError());
    EXPECT_EQ(p.size(), 40u + 8u + 4u + 3u + 4u + 300u);
    VideoEncodedFrame g;
    mediaSox::Unpack up(p.data(), p.size());
    g.unmarshal(up);
    EXPECT_FALSE(up.hasError());
    EXPECT_EQ(g.values[9], 10u);
    EXPECT_EQ(g.value64, f.value64);
    EXPECT_EQ(g.text2, f.text2);

    VideoEncodedFrame s;
    mediaSox::Unpack shortUp(p.data(), 10);
    s.unmarshal(shortUp);
    EXPECT_TRUE(shortUp.hasError());
    EXPECT_EQ(s.values[0], 1u);
    EXPECT_EQ(s.values[1], 2u);
    EXPECT_EQ(s.values[2], 0u);
    EXPECT_EQ(s.value64, 0u);
    EXPECT_TRUE(s.text1.empty());
}

// A frame read before keeps nothing of it when a short buffer is read into
// it: the field that reads short and every later one end up empty.
TEST(VideoEncodedFrameTest, ShortReadClearsLaterFieldsOfReusedFrame) {
    VideoEncodedFrame f;
    for (uint32_t i = 0; i < 10; ++i) f.values[i] = 100 + i;
    f.value64 = 77;
    f.text1 = "first";
    f.text2 = "second";
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    f.marshal(p);

    struct Row {
        size_t bytes;
        uint32_t value9;
        uint64_t value64;
        const char* text1;
    };
    // 10 bytes: two values; 44 bytes: all ten values, the 64-bit one short;
    // 48 bytes: the numbers whole, no string length left.
    const Row rows[] = {{10, 0, 0, ""}, {44, 109, 0, ""}, {48, 109, 77, ""}};
    for (const Row& r : rows) {
        VideoEncodedFrame reused = f;
        mediaSox::Unpack up(p.data(), r.bytes);
        reused.unmarshal(up);
        EXPECT_TRUE(up.hasError()) << r.bytes;
        EXPECT_EQ(reused.values[1], 101u) << r.bytes;
        EXPECT_EQ(reused.values[9], r.value9) << r.bytes;
        EXPECT_EQ(reused.value64, r.value64) << r.bytes;
        EXPECT_EQ(reused.text1, r.text1) << r.bytes;
        EXPECT_TRUE(reused.text2.empty()) << r.bytes;
    }
}

class RequestBufferTest : public ::testing::Test {
protected:
    void SetUp() override { request_pools::create(); }
    void TearDown() override { request_pools::release(); }
    LogCapture log;
};

// The records of captured audio, encoded video frames and render notices,
// one or more per frame, have 200 made in advance and at most 600 kept free.
TEST_F(RequestBufferTest, TheFrequentRecordsPoolsHold200InAdvanceAndKeep600) {
    struct Row {
        const char* name;
        uint32_t free, max;
    } rows[] = {
        {"audio upload", MemPacketPool<QAudioUploadData>::m_pInstance->freeCount(),
         MemPacketPool<QAudioUploadData>::m_pInstance->maxCount()},
        {"video upload", MemPacketPool<QVideoUploadData>::m_pInstance->freeCount(),
         MemPacketPool<QVideoUploadData>::m_pInstance->maxCount()},
        {"render notice", MemPacketPool<QVideoRenderInfo>::m_pInstance->freeCount(),
         MemPacketPool<QVideoRenderInfo>::m_pInstance->maxCount()},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.free, 200u);
        EXPECT_EQ(r.max, 600u);
    }
}

// Under the engine the audio upload and render notice pools are the
// transport's shared ones, made before the bridge and released after it: the
// bridge makes only what is missing and leaves the others standing.
TEST(RequestPoolsTest, TheBridgeReleasesOnlyThePoolsItMade) {
    auto* audio = new MemPacketPool<QAudioUploadData>(2, 4);
    auto* render = new MemPacketPool<QVideoRenderInfo>(2, 4);
    MemPacketPool<QAudioUploadData>::m_pInstance = audio;
    MemPacketPool<QVideoRenderInfo>::m_pInstance = render;
    request_pools::create();
    EXPECT_EQ(MemPacketPool<QAudioUploadData>::m_pInstance, audio);
    EXPECT_NE(MemPacketPool<QVideoUploadData>::m_pInstance, nullptr);
    request_pools::release();
    EXPECT_EQ(MemPacketPool<QAudioUploadData>::m_pInstance, audio);
    EXPECT_EQ(MemPacketPool<QVideoRenderInfo>::m_pInstance, render);
    EXPECT_EQ(MemPacketPool<QVideoUploadData>::m_pInstance, nullptr);
    delete audio;
    delete render;
    MemPacketPool<QAudioUploadData>::m_pInstance = nullptr;
    MemPacketPool<QVideoRenderInfo>::m_pInstance = nullptr;
}

TEST_F(RequestBufferTest, QueueIsAPropertyOfTheConverter) {
    RequestBuffer b;
    static const uint8_t bytes[4] = {1, 2, 3, 4};
    QZQSdkCallTransUploadAudioData audio;
    audio.data = bytes;
    audio.length = 4;
    b.addEventForTransThread(&audio);  // still lands in the task queue
    QZQSdkCallTransNotifrIvoduRenderEvent render;
    render.renderNotifies.resize(2);
    b.addEventForTransThread(&render);
    EXPECT_TRUE(render.renderNotifies.empty());  // exchanged, not copied
    EXPECT_TRUE(b.isRequestEmpty());             // only the transport queue counts
    QZQSdkCallTransSetAppConfig cfg;
    b.addEventForTaskThread(&cfg);
    EXPECT_FALSE(b.isRequestEmpty());

    std::deque<IRequest*> task, trans;
    b.getRequestsForTaskThread(task);
    b.getRequestsForTransThread(trans);
    ASSERT_EQ(task.size(), 2u);
    ASSERT_EQ(trans.size(), 1u);
    EXPECT_EQ(task[0]->requestCode, 5u);
    auto* a = static_cast<QAudioUploadData*>(task[0]);
    EXPECT_NE(a->data, bytes);  // a copy of the caller's bytes
    EXPECT_EQ(std::vector<uint8_t>(a->data, a->data + 4), std::vector<uint8_t>(bytes, bytes + 4));
    EXPECT_EQ(static_cast<QVideoRenderInfo*>(task[1])->renderNotifies.size(), 2u);
    EXPECT_EQ(trans[0]->requestCode, 2006u);
    std::deque<IRequest*> again;
    b.getRequestsForTransThread(again);
    EXPECT_TRUE(again.empty());
    for (IRequest* r : task) RequestBuffer::dropRecord(r);
    for (IRequest* r : trans) delete r;
}

// The audio packer hands over a frame of no bytes when its encoder gave
// nothing: the record still carries a buffer of its own, of no bytes, never
// the caller's pointer; a frame with bytes gets its own copy of them.
TEST_F(RequestBufferTest, EveryUploadFrameGetsABufferOfItsOwnEvenOfNoBytes) {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    struct Row {
        const char* what;
        bool video;
        uint32_t length;
    } rows[] = {
        {"audio, no bytes", false, 0},
        {"audio, four bytes", false, 4},
        {"video, no bytes", true, 0},
        {"video, four bytes", true, 4},
    };
    for (const Row& row : rows) {
        RequestBuffer b;
        QZQSdkCallTransUploadAudioData audio;
        QZQSdkCallTransUploadVideoData video;
        if (row.video) {
            video.data = bytes;
            video.length = row.length;
            b.addEventForTaskThread(&video);
        } else {
            audio.data = bytes;
            audio.length = row.length;
            b.addEventForTaskThread(&audio);
        }
        std::deque<IRequest*> task;
        b.getRequestsForTaskThread(task);
        ASSERT_EQ(task.size(), 1u) << row.what;
        const uint8_t* data =
            row.video ? static_cast<QVideoUploadData*>(task[0])->data : static_cast<QAudioUploadData*>(task[0])->data;
        const uint32_t length = row.video ? static_cast<QVideoUploadData*>(task[0])->length
                                          : static_cast<QAudioUploadData*>(task[0])->length;
        EXPECT_NE(data, nullptr) << row.what;
        EXPECT_NE(data, bytes) << row.what;
        EXPECT_EQ(length, row.length) << row.what;
        if (data != nullptr) EXPECT_TRUE(std::equal(bytes, bytes + row.length, data)) << row.what;
        RequestBuffer::dropRecord(task[0]);
    }
}

TEST_F(RequestBufferTest, ConvertersCopyOrTakeOverContainers) {
    RequestBuffer b;
    QZQSdkCallTransLiveStartAudioPublish start;
    start.groups = {"g1", "g2"};
    start.configs = {{1, 1}};
    b.addEventForTransThread(&start);
    EXPECT_TRUE(start.groups.empty());
    EXPECT_TRUE(start.configs.empty());
    QZQSdkCallTransLiveSetNimboConfig nimbo;
    nimbo.configs = {{1, 1}};
    b.addEventForTransThread(&nimbo);
    EXPECT_EQ(nimbo.configs.size(), 1u);

    QZQSdkCallTransLiveSetSubscribeInfo sub;
    sub.anchorStreams[9] = {{"c", "b", {{1, 1}}}, {"c", "ab", {}}};
    sub.anchorStreams[3] = {{"c", "x", {}}, {"c", "y", {}}};
    b.addEventForTransThread(&sub);
    EXPECT_EQ(sub.anchorStreams.size(), 2u);  // the event keeps its maps

    std::vector<QZQSdkCallTransSwitchMute> mutes(3);
    for (int reason = 0; reason < 3; ++reason) {
        mutes[reason].reason = reason;
        b.addEventForTransThread(&mutes[reason]);
    }
    std::deque<IRequest*> q;
    b.getRequestsForTransThread(q);
    ASSERT_EQ(q.size(), 6u);
    auto* rec = static_cast<QLiveStartAudioPublish*>(q[0]);
    EXPECT_EQ(rec->groups.size(), 2u);
    auto* s = static_cast<QLiveSetSubscribeInfo*>(q[2]);
    ASSERT_EQ(s->anchorStreams.size(), 2u);
    EXPECT_EQ(s->anchorStreams.begin()->first, 3u);
    EXPECT_EQ(s->anchorStreams[9].begin()->streamName, "ab");
    EXPECT_EQ(s->anchorStreams[9].rbegin()->config.size(), 1u);
    EXPECT_TRUE(static_cast<QSwitchVoice*>(q[3])->fromApp);
    EXPECT_FALSE(static_cast<QSwitchVoice*>(q[4])->fromApp);
    EXPECT_TRUE(static_cast<QSwitchVoice*>(q[5])->fromApp);
    for (IRequest* r : q) delete r;
}

// The media engine's subscription set knows a stream by its name alone: the
// first entry of a name stays, whatever its media kind, and the order is by
// name (byte-wise).
TEST(SubscriptionSetTest, StreamsAreKnownByTheirNameAlone) {
    const std::map<uint32_t, uint32_t> video{{2, 7}, {3, 1}}, audio{{2, 7}, {3, 2}};
    struct Case {
        const char* what;
        std::vector<QTransLiveStreamInfo> inserted;
        std::vector<std::pair<std::string, uint32_t>> held;  // name, kind in set order
    };
    const std::vector<Case> cases = {
        {"audio and video of one name", {{"", "cam", audio}, {"", "cam", video}}, {{"cam", 2}}},
        {"video and audio of one name", {{"", "cam", video}, {"", "cam", audio}}, {{"cam", 1}}},
        {"the same stream twice", {{"", "cam", video}, {"x", "cam", video}}, {{"cam", 1}}},
        {"names in byte order", {{"", "b", video}, {"", "ab", audio}, {"", "b", audio}}, {{"ab", 2}, {"b", 1}}},
    };
    for (const Case& c : cases) {
        std::set<QTransLiveStreamInfo> set(c.inserted.begin(), c.inserted.end());
        std::vector<std::pair<std::string, uint32_t>> held;
        for (const auto& s : set) held.emplace_back(s.streamName, s.mediaKind());
        EXPECT_EQ(held, c.held) << c.what;
    }
    // A lookup by name finds the entry of either kind.
    std::set<QTransLiveStreamInfo> set{{"", "cam", video}};
    QTransLiveStreamInfo probe;
    probe.streamName = "cam";
    EXPECT_NE(set.find(probe), set.end());
}

// The transport's subscription gets the engine's entries as they are, one
// per stream name with its configuration.
TEST_F(RequestBufferTest, TheSubscriptionGetsTheEnginesEntryOfEachName) {
    RequestBuffer b;
    QZQSdkCallTransLiveSetSubscribeInfo sub;
    sub.audienceStreams[9] = {{"", "cam", {{3, 1}, {14, 4}}}, {"", "cam", {{3, 2}, {2, 7}}}, {"", "mic", {{3, 2}}}};
    b.addEventForTransThread(&sub);
    std::deque<IRequest*> q;
    b.getRequestsForTransThread(q);
    ASSERT_EQ(q.size(), 1u);
    auto* s = static_cast<QLiveSetSubscribeInfo*>(q[0]);
    const auto& set = s->audienceStreams[9];
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set.begin()->streamName, "cam");
    EXPECT_EQ(set.begin()->config, (std::map<uint32_t, uint32_t>{{3, 1}, {14, 4}}));
    EXPECT_EQ(set.rbegin()->streamName, "mic");
    for (IRequest* r : q) delete r;
}

TEST_F(RequestBufferTest, UnknownCodesAndClearing) {
    RequestBuffer b;
    for (uint32_t code : {9u, 700u}) {
        IMediaEvent e(code);
        b.addEventForTransThread(&e);
        EXPECT_TRUE(log.contains("[call] RequestBuffer::handle UNKNOWN request [" + std::to_string(code) + "]"));
    }
    EXPECT_TRUE(b.isRequestEmpty());
    b.clearRequestsForTaskThread();
    EXPECT_TRUE(log.contains("RequestBuffer::clearRequestsForTaskThread clear m_poolRequests size 0"));
    QZQSdkCallTransAppBackground bg;
    b.addEventForTransThread(&bg);
    b.addEventForTransThread(&bg);
    b.clearRequestsForTransThread();
    EXPECT_TRUE(log.contains("clear m_requests size 2"));
    // Frames queued at stop are freed with their buffers (the leak checker
    // of the sanitizer build watches this).
    static const uint8_t bytes[8] = {};
    QZQSdkCallTransUploadVideoData video;
    video.data = bytes;
    video.length = 8;
    b.addEventForTaskThread(&video);
}

TEST(BizEventHandlerTest, RoutesEveryCodeOfTheTable) {
    using R = BizEventHandler::Route;
    const struct {
        uint32_t code;
        R route;
    } rows[] = {
        {2, R::Trans},
        {6, R::SyncThenTrans},
        {9, R::Sync},
        {10, R::Sync},
        {12, R::Sync},
        {15, R::Task},
        {21, R::Task},
        {36, R::Trans},
        {38, R::Trans},
        {39, R::Trans},
        {42, R::SyncThenTrans},
        {46, R::Task},
        {56, R::Sync},
        {63, R::Sync},
        {64, R::Sync},
        {65, R::Trans},
        {102, R::Sync},
        {500, R::Trans},
        {501, R::Trans},
        {503, R::Trans},
        {504, R::Trans},
        {505, R::Trans},
        {507, R::Trans},
        {508, R::Trans},
        {513, R::Trans},
        {515, R::Trans},
        {516, R::Trans},
        {520, R::Trans},
        {521, R::Trans},
        {600, R::Trans},
        {601, R::Trans},
        {602, R::Trans},
        {605, R::Trans},
        {606, R::Trans},
        {607, R::Trans},
        {608, R::Trans},
        {609, R::Trans},
        {610, R::Trans},
        {611, R::Trans},
        {612, R::Trans},
        {613, R::Trans},
        {614, R::Trans},
        {615, R::Sync},
        {4001, R::Sync},
        // No route, although 45, 53 and 506 have converters.
        {0, R::Unknown},
        {1, R::Unknown},
        {45, R::Unknown},
        {53, R::Unknown},
        {55, R::Unknown},
        {506, R::Unknown},
        {1002, R::Unknown},
        {3000, R::Unknown},
    };
    RequestBuffer converters;
    for (const auto& row : rows) {
        EXPECT_EQ(BizEventHandler::routeOf(row.code), row.route) << row.code;
        // Every queued code can be converted into its record.
        if (row.route == R::Trans || row.route == R::Task || row.route == R::SyncThenTrans) {
            EXPECT_TRUE(converters.hasConverter(row.code)) << row.code;
        }
    }
    for (uint32_t code : {45u, 53u, 506u}) EXPECT_TRUE(converters.hasConverter(code)) << code;
}

// The conversion table is made once for every buffer: one made after
// another was dropped converts as the first did.
TEST_F(RequestBufferTest, EveryBufferConvertsAfterAnotherIsGone) {
    for (int round = 0; round < 2; ++round) {
        auto b = std::make_unique<RequestBuffer>();
        EXPECT_TRUE(b->hasConverter(614));
        EXPECT_TRUE(b->hasConverter(2));
        EXPECT_FALSE(b->hasConverter(1));
        QZQSdkCallTransAppBackground bg;
        b->addEventForTransThread(&bg);
        EXPECT_FALSE(b->isRequestEmpty()) << round;
    }
}

// Records what the router hands on, and gives task records back.
struct Handler : public IBridgeRequestHandler {
    std::vector<uint32_t> sync, queued;
    void onCallSync(IMediaEvent* e) override { sync.push_back(e->code); }
    void onCall(IRequest* r) override {
        queued.push_back(r->requestCode);
        if (r->requestCode == QVideoRenderInfo::kCode) request_pools::giveBack(static_cast<QVideoRenderInfo*>(r));
    }
};

TEST_F(RequestBufferTest, RouterDrainsEachQueueOnItsPassAndDropsThemAtStop) {
    Handler h;
    BridgeModule bridge(&h, nullptr);
    QZQSdkCallTransNofiyJoinMeidaStatus join;
    bridge.call(&join);  // synchronous first, then queued
    EXPECT_EQ(h.sync, std::vector<uint32_t>{42});
    EXPECT_TRUE(h.queued.empty());
    QZQSdkCallTransNotifrIvoduRenderEvent render;
    bridge.call(&render);
    QZQSdkCallTransSetDecodeDelay delay;
    bridge.call(&delay);
    EXPECT_EQ(h.sync, (std::vector<uint32_t>{42, 9}));
    IMediaEvent unknown(506 + 1000);
    bridge.call(&unknown);
    EXPECT_TRUE(log.contains("[call] ERROR BizEventHandler::handleCall UNKNOWN request: 1506"));

    bridge.onTransRun();
    EXPECT_EQ(h.queued, std::vector<uint32_t>{2000});
    EXPECT_TRUE(bridge.isTransAbleToSleep());
    bridge.onTaskRun();
    EXPECT_EQ(h.queued, (std::vector<uint32_t>{2000, 1020}));

    // Pending task work does not keep the transport thread awake; pending
    // requests are deleted unhandled when their thread stops.
    bridge.call(&render);
    EXPECT_TRUE(bridge.isTransAbleToSleep());
    QZQSdkCallTransAppBackground bg;
    bridge.call(&bg);
    bridge.call(&bg);
    EXPECT_FALSE(bridge.isTransAbleToSleep());
    bridge.onTransStop();
    bridge.onTaskStop();
    EXPECT_TRUE(log.contains("clear m_requests size 2"));
    EXPECT_TRUE(log.contains("clear m_poolRequests size 1"));
    bridge.onTransRun();
    bridge.onTaskRun();
    EXPECT_EQ(h.queued.size(), 2u);
}

// The RTMP notice, the encoder update and the publish configuration reach
// neither handler and leave no record: each ends in the routing-error line.
TEST_F(RequestBufferTest, CodesWithConvertersButNoRouteAreDroppedWithTheRoutingLine) {
    Handler h;
    BridgeModule bridge(&h, nullptr);
    QZQSdkCallTransNotifyRtmpStream rtmp;
    rtmp.rtmpStream = true;
    QZQSdkCallTransUpdateEncoderInfo encoder;
    encoder.bitRate = 900;
    QZQSdkCallTransLiveSetPublishConfig config;
    config.streamName = "v1";
    config.configs = {{1, 1}};
    for (IMediaEvent* e : std::initializer_list<IMediaEvent*>{&rtmp, &encoder, &config}) {
        bridge.call(e);
        const std::string line = "[call] ERROR BizEventHandler::handleCall UNKNOWN request: " + std::to_string(e->code);
        const auto lines = log.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& l) {
            return l.first == 4 && l.second.find(line) != std::string::npos;
        })) << e->code;
        EXPECT_TRUE(bridge.isTransAbleToSleep()) << e->code;
    }
    bridge.onTransRun();
    bridge.onTaskRun();
    EXPECT_TRUE(h.sync.empty());
    EXPECT_TRUE(h.queued.empty());
    EXPECT_EQ(config.streamName, "v1");  // the caller's event is untouched
    EXPECT_EQ(config.configs.size(), 1u);
}

TEST(InvokeSDKTest, AnswersOfTheTestEngine) {
    orvane::testing::TestMediaEngine engine;
    InvokeSDK sdk(&engine);
    EXPECT_EQ(sdk.getDurationByNetCodec(orvane::testing::TestCodec::kId), 20u);
    std::string buf = orvane::testing::TestCodec::frame(3) + orvane::testing::TestCodec::frame(10);
    EXPECT_EQ(sdk.getFrameDurationByNetCodec(orvane::testing::TestCodec::kId, buf.data(), buf.size()), 40u);
    uint32_t len = static_cast<uint32_t>(buf.size());
    EXPECT_TRUE(sdk.getDataFrameLength(orvane::testing::TestCodec::kId, buf.data(), &len));
    EXPECT_EQ(len, 4u);
    std::vector<uint32_t> codecs;
    sdk.getSupportAudioCodecTypes(codecs);
    EXPECT_EQ(codecs, std::vector<uint32_t>{99});
    EXPECT_TRUE(sdk.isSupportNetCodec(99));
    EXPECT_FALSE(sdk.checkAudioProcessorByNetCodec(5));
    IVideoDecoder* d = sdk.createVideoDecoder(7ull << 32);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(engine.liveDecoders(), 1);
    sdk.releaseVideoDecoder(d);
    EXPECT_EQ(engine.liveDecoders(), 0);
    char* text = nullptr;
    int32_t n = 0;
    EXPECT_TRUE(sdk.getAudioRenderStatvoStatInfo(text, n));
    EXPECT_EQ(std::string(text, n), "test-engine-stats");
    char vbuf[2048] = {};
    uint32_t vlen = sizeof vbuf;
    sdk.getVideoAudienceDecodeStatvoStatInfo(vbuf, &vlen, 1);
    EXPECT_EQ(std::string(vbuf, vlen), "video-stats kind 2");
    EXPECT_EQ(sdk.getLogFileName(), "media.log");
}

// An engine that lists more audio codecs than a proxy login carries.
struct ManyCodecsEngine : public ITransEngineCallBack {
    int32_t notify(IMediaEvent*) override { return 0; }
    int32_t invoke(IMediaEvent* e) override {
        if (e->code != QTransCallZQSdkInvokeGetAudioSupportCodec::kCode) return 0;
        auto* q = static_cast<QTransCallZQSdkInvokeGetAudioSupportCodec*>(e);
        for (uint32_t c = 1; c <= 60; ++c) q->codecs.push_back(c);
        return 0;
    }
};

TEST(InvokeSDKTest, SupportedCodecListKeepsTheFirstFifty) {
    ManyCodecsEngine engine;
    InvokeSDK sdk(&engine);
    std::vector<uint32_t> codecs = {7, 8};
    sdk.getSupportAudioCodecTypes(codecs);
    ASSERT_EQ(codecs.size(), 50u);
    EXPECT_EQ(codecs.front(), 1u);
    EXPECT_EQ(codecs.back(), 50u);
}

TEST(InvokeSDKTest, DefaultsWithoutAnEngine) {
    LogCapture log;
    InvokeSDK sdk(nullptr);
    EXPECT_EQ(sdk.getDurationByNetCodec(1), 20u);
    EXPECT_FALSE(sdk.isSupportNetCodec(1));
    EXPECT_EQ(sdk.createVideoDecoder(1), nullptr);
    char* text = reinterpret_cast<char*>(1);
    int32_t n = 5;
    EXPECT_TRUE(sdk.getAudioCaptureAndEncodeStatvoStatInfo(text, n));
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(n, 0);
    uint32_t len = 9;
    EXPECT_FALSE(sdk.getDataFrameLength(1, "x", &len));
    EXPECT_EQ(len, 0u);
    // The failure line on the 1st, 1001st and 2001st failure.
    for (int i = 0; i < 2001; ++i) EXPECT_EQ(sdk.getFrameDurationByNetCodec(1, "x", 1), 0u);
    EXPECT_EQ(log.count("get audio data duration failed, netcodec=1, datalen=1"), 3u);
}

}  // namespace
