#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "media/engine/base/tests/LogCapture.h"
#include "media/engine/records/YPublishConfig.h"
#include "media/sdk/bridge/PublishStreamStatus.h"
#include "media/sdk/bridge/VoltaneAPI.h"
#include "media/sdk/bridge/VoltaneNotification.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

using platform::Notification;
using platform::NotificationCenter;

// Everything posted on the default center while the test runs, with the
// thread it was observed on.
class Posted {
public:
    Posted() {
        platform::drainMainQueue();
        observer_ =
            platform::ScopedObserver(NotificationCenter::defaultCenter(),
                                     NotificationCenter::defaultCenter().addObserver("", [this](const Notification& n) {
                                         std::lock_guard<std::mutex> lock(mutex_);
                                         items_.push_back({n, std::this_thread::get_id()});
                                     }));
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.size();
    }
    Notification at(size_t i) {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.at(i).first;
    }
    std::thread::id threadOf(size_t i) {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.at(i).second;
    }
    template <class T>
    std::shared_ptr<T> payload(size_t i) {
        return std::any_cast<std::shared_ptr<T>>(at(i).object);
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<Notification, std::thread::id>> items_;
    platform::ScopedObserver observer_;
};

TEST(NotificationBridge, NullAndUnlistedTypesPostNothing) {
    Posted posted;
    ZQNotificationCallBackHandler(nullptr);
    ZQNotification none(kZQNotifyNoPayload);
    ZQNotificationCallBackHandler(&none);
    ZQNotification unknown(211);
    ZQNotificationCallBackHandler(&unknown);
    platform::drainMainQueue();
    EXPECT_EQ(posted.size(), 0u);
}

TEST(NotificationBridge, OnTheMainThreadThePostIsSynchronousAndLogged) {
    LogCapture capture;
    Posted posted;
    ZQNotificationPublishStatus r;
    r.streamName = "v_7_room_0_0";
    r.bVideo = true;
    r.status = 3;
    ZQNotificationCallBackHandler(&r);
    ASSERT_EQ(posted.size(), 1u);  // before the handler returned
    EXPECT_EQ(posted.at(0).name, "kVoltaneAPINotification_PublishStatus");
    auto p = posted.payload<VoltaneNotificationPublishStatusInfo>(0);
    EXPECT_EQ(p->streamName, "v_7_room_0_0");
    EXPECT_TRUE(p->bVideo);
    EXPECT_EQ(p->status, 3);
    EXPECT_TRUE(
        capture.waitFor("[ycallback] kVoltaneAPINotification_PublishStatus: status=3, name=v_7_room_0_0, bVideo=1"));
}

TEST(NotificationBridge, FromAnotherThreadPostsLaterOnTheMainThreadInOrder) {
    Posted posted;
    std::thread raiser([] {
        for (int i = 0; i < 20; ++i) {
            ZQNotificationUserJoined r;
            r.uid = "user" + std::to_string(i);
            ZQNotificationCallBackHandler(&r);
        }
    });
    raiser.join();
    EXPECT_EQ(posted.size(), 0u);  // nothing ran off the main thread
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return posted.size() == 20; }, std::chrono::seconds(5)));
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(posted.at(i).name, "kVoltaneAPINotification_UserJoined");
        EXPECT_EQ(posted.payload<VoltaneNotificationUserJoined>(i)->uid, "user" + std::to_string(i));
        EXPECT_EQ(posted.threadOf(i), std::this_thread::get_id());
    }
}

TEST(NotificationBridge, FrequentNotificationsLogOnlyEveryNthCall) {
    LogCapture capture;
    Posted posted;
    for (uint32_t i = 0; i < 51; ++i) {
        ZQNotificationCaptureVolume r;
        r.volume = 1000 + i;
        r.pts = i;
        r.micVolume = 9;
        ZQNotificationCallBackHandler(&r);
    }
    ASSERT_EQ(posted.size(), 51u);  // every one is posted
    EXPECT_EQ(posted.payload<VoltaneNotificationAudioVolumeInfo>(50)->volume, 1050u);
    ASSERT_TRUE(capture.waitFor("AudioCaptureVolume: volume=1050, count=50"));
    int lines = 0;
    for (const auto& line : capture.lines()) {
        if (line.text.find("kVoltaneAPINotification_AudioCaptureVolume:") != std::string::npos) ++lines;
    }
    EXPECT_EQ(lines, 2);
    EXPECT_TRUE(
        capture.contains("kVoltaneAPINotification_AudioCaptureVolume: volume=1000, count=0, pts=0, micVolume=9"));
}

TEST(NotificationBridge, PlayVolumeIsAnArrayInUidOrder) {
    Posted posted;
    ZQNotificationPlayVolume empty;
    ZQNotificationCallBackHandler(&empty);
    ZQNotificationPlayVolume r;
    r.volumes[9].volume = 90;
    r.volumes[9].speakers = {3, 4};
    r.volumes[2].volume = 20;
    r.volumes[2].pts = 5;
    ZQNotificationCallBackHandler(&r);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_TRUE(posted.payload<VoltaneAudioVolumeInfoArray>(0)->empty());
    auto array = posted.payload<VoltaneAudioVolumeInfoArray>(1);
    ASSERT_EQ(array->size(), 2u);
    EXPECT_EQ((*array)[0]->uid, 2u);
    EXPECT_EQ((*array)[0]->volume, 20u);
    EXPECT_EQ((*array)[0]->pts, 5u);
    EXPECT_EQ((*array)[1]->uid, 9u);
    EXPECT_EQ((*array)[1]->actualSpeakerUidList, (std::vector<uint32_t>{3, 4}));
}

TEST(NotificationBridge, BizAuthGroupOnlyWhenNamed) {
    Posted posted;
    ZQNotificationBizAuthResult r;
    r.stream.appId = 5;
    r.stream.streamName = "s";
    r.bPublish = true;
    r.result = 2;
    ZQNotificationCallBackHandler(&r);
    r.group = {6, "g"};
    ZQNotificationCallBackHandler(&r);
    ASSERT_EQ(posted.size(), 2u);
    auto first = posted.payload<VoltaneNotificationBizAuthResInfo>(0);
    EXPECT_EQ(first->group, nullptr);
    EXPECT_EQ(first->stream->appId, 5u);
    EXPECT_EQ(first->stream->streamName, "s");
    EXPECT_TRUE(first->bPublish);
    EXPECT_EQ(first->bizAuthResult, 2u);
    auto second = posted.payload<VoltaneNotificationBizAuthResInfo>(1);
    ASSERT_NE(second->group, nullptr);
    EXPECT_EQ(second->group->appId, 6u);
    EXPECT_EQ(second->group->groupName, "g");
}

TEST(NotificationBridge, ChannelStreamListsReadMissingAttributesAsZero) {
    Posted posted;
    ZQNotificationStreamsNotify r(kZQNotifyStreamsNotify);
    r.appId = 11;
    r.channelId = "room";
    r.streams["a_1"] = {{kStreamAttrUid, 1}, {kStreamAttrMediaKind, kStreamMediaAudio}};
    r.streams["bare"] = {};
    r.streams["v_1"] = {{kStreamAttrUid, 1}, {kStreamAttrMediaKind, kStreamMediaVideo}};
    r.uids["v_1"] = "alice";
    ZQNotificationCallBackHandler(&r);
    ZQNotificationStreamsNotify channel(kZQNotifyPublishChannelStreamInfo);
    channel.streams = r.streams;
    channel.uids = r.uids;
    ZQNotificationCallBackHandler(&channel);

    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted.at(0).name, "kVoltaneAPINotification_StreamsNotify");
    auto list = posted.payload<VoltaneNotificationStreamNotify>(0);
    EXPECT_EQ(list->channelId, "room");
    ASSERT_EQ(list->streams.size(), 3u);
    struct Want {
        const char* name;
        bool video;
        uint32_t uid;
        const char* strUid;
    } want[] = {{"a_1", false, 1, ""}, {"bare", false, 0, ""}, {"v_1", true, 1, "alice"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list->streams[i]->streamName, want[i].name);
        EXPECT_EQ(list->streams[i]->bVideo, want[i].video) << want[i].name;
        EXPECT_EQ(list->streams[i]->speakerUid, want[i].uid) << want[i].name;
        EXPECT_EQ(list->streams[i]->strUid, want[i].strUid) << want[i].name;
        EXPECT_EQ(list->streams[i]->appId, 11u);
    }
    EXPECT_EQ(posted.at(1).name, "kVoltaneAPINotification_PublishChannelStreamInfo");
    auto other = posted.payload<VoltaneNotificationPublishChannelStreamInfo>(1);
    ASSERT_EQ(other->streams.size(), 3u);
    EXPECT_EQ(other->streams[2]->strUid, "");  // this list carries no text uids
}

TEST(NotificationBridge, TextThatIsNotUtf8ArrivesEmptyAndIsStillPosted) {
    Posted posted;
    const std::string broken = "room\xC3";         // a lead byte with nothing after it
    const std::string surrogate = "\xED\xA0\x80";  // U+D800 is no character
    ZQNotificationPublishStatus status;
    status.streamName = broken;
    ZQNotificationCallBackHandler(&status);
    ZQNotificationUserJoined joined;
    joined.uid = surrogate;
    ZQNotificationCallBackHandler(&joined);
    ZQNotificationStreamsNotify list(kZQNotifyStreamsNotify);
    list.channelId = broken;
    list.streams["v_1"] = {};
    list.uids["v_1"] = "\xFF";
    ZQNotificationCallBackHandler(&list);
    ZQNotificationUserOffline offline;
    offline.uid = "b\xC3\xA9la";  // valid two-byte text is kept
    ZQNotificationCallBackHandler(&offline);

    ASSERT_EQ(posted.size(), 4u);
    EXPECT_EQ(posted.payload<VoltaneNotificationPublishStatusInfo>(0)->streamName, "");
    EXPECT_EQ(posted.payload<VoltaneNotificationUserJoined>(1)->uid, "");
    auto streams = posted.payload<VoltaneNotificationStreamNotify>(2);
    EXPECT_EQ(streams->channelId, "");
    ASSERT_EQ(streams->streams.size(), 1u);
    EXPECT_EQ(streams->streams[0]->streamName, "v_1");
    EXPECT_EQ(streams->streams[0]->strUid, "");
    EXPECT_EQ(posted.payload<VoltaneNotificationUserOffline>(3)->uid, "b\xC3\xA9la");
}

TEST(NotificationBridge, AudioDataIsCopiedWithItsPrefix) {
    Posted posted;
    ZQNotificationAudioPlayData empty;
    empty.codec = 0x0102;
    ZQNotificationCallBackHandler(&empty);
    {
        std::vector<uint8_t> bytes{9, 8, 7};
        ZQNotificationAudioPlayData r;
        r.uid = 4;
        r.codec = 0x0A0B;
        r.data = bytes.data();
        r.length = 3;
        ZQNotificationCallBackHandler(&r);
        bytes.assign(3, 0);  // the record's bytes are gone after the call
    }
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted.payload<VoltaneNotificationAudioPlayDataInfo>(0)->data, (std::vector<uint8_t>{0x02, 0x01}));
    auto p = posted.payload<VoltaneNotificationAudioPlayDataInfo>(1);
    EXPECT_EQ(p->uid, 4u);
    EXPECT_EQ(p->data, (std::vector<uint8_t>{0x0B, 0x0A, 9, 8, 7}));
}

TEST(NotificationBridge, EveryTypeGoesOutUnderItsOwnName) {
    Posted posted;
    ZQNotificationChannelStatus join(kZQNotifyJoinChannelStatus);
    join.channelId = "room";
    join.status = 1;
    ZQNotificationChannelStatus pubChannel(kZQNotifyPublishChannelStatus);
    ZQNotificationAppStatus rtmp(kZQNotifyRtmpPublishStatus);
    rtmp.appId = 3;
    ZQNotificationAppStatus loss(kZQNotifyPublishLossResult);
    ZQNotificationStatus appMsgFailed(kZQNotifyAppMsgDataFailedStatus);
    ZQNotificationStatus network(kZQNotifyNetworkStateChanged);
    ZQNotificationStatus transLink(kZQNotifyTransLinkStatus);
    transLink.status = 6;
    ZQNotificationStatus serviceLink(kZQNotifyServiceLinkStatus);
    ZQNotificationStatus extraFailed(kZQNotifySendAudioExtraInfoFailedStatus);
    ZQNotificationResolutionChange resolution;
    resolution.width = 1280;
    resolution.height = 720;
    ZQNotificationUserAppMsgData msg;
    msg.msg = std::string("a\0b", 3);
    ZQNotificationInitiateHttpsRequest https;
    https.reqUrl = "https://127.0.0.1/x";
    https.target = 2;
    ZQNotificationUserMuteAudio mute;
    ZQNotificationNetworkQuality quality;
    ZQNotificationRoomStats stats;
    stats.rxVideoBitrate = 900;
    ZQNotificationAudioExtraInfo audioExtra;
    ZQNotificationVideoExtraInfo videoExtra;
    ZQNotificationSdkAuthResult sdkAuth;
    ZQNotificationStringUidMap uidMap;
    ZQNotificationPlayStatus play;
    ZQNotificationPlayRunTimeInfo playRuntime;
    ZQNotificationPublishRunTimeInfo publishRuntime;
    ZQNotificationAudioPlaySpectrumData spectrum;
    ZQNotificationAudioCapturePcmData capturePcm;
    ZQNotificationAudioRenderPcmData renderPcm;
    ZQNotificationUserOffline offline;

    const std::pair<ZQNotification*, const char*> cases[] = {
        {&join, "JoinChannelStatus"},
        {&pubChannel, "PublishChannelStatus"},
        {&rtmp, "RtmpPublishStatus"},
        {&loss, "PublisherLossResult"},
        {&appMsgFailed, "AppMsgDataFailedStatus"},
        {&network, "NetworkStatusChangedNotify"},
        {&transLink, "TransLinkStatus"},
        {&serviceLink, "ServiceLinkStatus"},
        {&extraFailed, "SendAudioExtraInfoFailedStatus"},
        {&resolution, "ResolutionChangeInfo"},
        {&msg, "UserAppMsgData"},
        {&https, "InitiateHttpsRequest"},
        {&mute, "UserMuteAudio"},
        {&quality, "NetworkQuality"},
        {&stats, "RoomStatsNotify"},
        {&audioExtra, "AudioExtraInfo"},
        {&videoExtra, "VideoExtraInfo"},
        {&sdkAuth, "SdkAuthRes"},
        {&uidMap, "StringUid"},
        {&play, "PlayStatus"},
        {&playRuntime, "PlayRunTimeInfo"},
        {&publishRuntime, "PublishRunTimeInfo"},
        {&spectrum, "AudioPlaySpectrumData"},
        {&capturePcm, "AudioCapturePcmData"},
        {&renderPcm, "AudioRenderPcmData"},
        {&offline, "UserOffline"},
    };
    for (const auto& [record, name] : cases) ZQNotificationCallBackHandler(record);
    ASSERT_EQ(posted.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(posted.at(i).name, std::string("kVoltaneAPINotification_") + cases[i].second);
    }
    EXPECT_EQ(posted.payload<VoltaneNotificationJoinChannelStatus>(0)->channelId, "room");
    EXPECT_EQ(posted.payload<VoltaneNotificationRtmpPublishStatusInfo>(2)->appid, 3u);
    EXPECT_EQ(posted.payload<VoltaneNotificationTransLinkStatus>(6)->status, 6);
    auto res = posted.payload<VoltaneNotificationResolutionChangeInfo>(9);
    EXPECT_EQ(res->resolution.width, 1280);
    EXPECT_EQ(res->resolution.height, 720);
    EXPECT_EQ(posted.payload<VoltaneNotificationUserAppMsgDataInfo>(10)->msgData, (std::vector<uint8_t>{'a', 0, 'b'}));
    EXPECT_EQ(posted.payload<VoltaneNotificationInitiateHttpsRequest>(11)->target, 2u);
    EXPECT_EQ(posted.payload<VoltaneNotificationRoomStatsNotify>(14)->stats->rxVideoBitrate, 900u);
}

// Statuses, results, quality and link status are signed: a negative code
// from the engine must read as negative on the application side.
TEST(NotificationBridge, SignedValuesKeepTheirSign) {
    Posted posted;
    const auto minus = [](int32_t v) { return static_cast<uint32_t>(v); };
    ZQNotificationPlayStatus play;
    play.status = minus(-1);
    ZQNotificationSdkAuthResult sdkAuth;
    sdkAuth.result = minus(-3);
    ZQNotificationAppStatus rtmp(kZQNotifyRtmpPublishStatus);
    rtmp.status = minus(-2);
    ZQNotificationChannelStatus channel(kZQNotifyPublishChannelStatus);
    channel.status = minus(-5);
    ZQNotificationStatus transLink(kZQNotifyTransLinkStatus);
    transLink.status = minus(-1);
    ZQNotificationStatus serviceLink(kZQNotifyServiceLinkStatus);
    serviceLink.status = minus(-7);
    ZQNotificationPublishRunTimeInfo runtime;
    runtime.info.quality = minus(-1);
    runtime.info.linkStatus = minus(-2);
    for (ZQNotification* r :
         std::initializer_list<ZQNotification*>{&play, &sdkAuth, &rtmp, &channel, &transLink, &serviceLink, &runtime})
        ZQNotificationCallBackHandler(r);

    ASSERT_EQ(posted.size(), 7u);
    // Widened, so that an unsigned field cannot compare equal to a negative.
    const auto wide = [](auto v) { return static_cast<int64_t>(v); };
    EXPECT_EQ(wide(posted.payload<VoltaneNotificationPlayStatusInfo>(0)->status), -1);
    EXPECT_EQ(wide(posted.payload<VoltaneNotificationSdkAuthResInfo>(1)->sdkAuthResult), -3);
    EXPECT_EQ(wide(posted.payload<VoltaneNotificationRtmpPublishStatusInfo>(2)->status), -2);
    EXPECT_EQ(wide(posted.payload<VoltaneNotificationPublishChannelStatus>(3)->status), -5);
    EXPECT_EQ(wide(posted.payload<VoltaneNotificationTransLinkStatus>(4)->status), -1);
    EXPECT_EQ(wide(posted.payload<VoltaneNotificationServiceLinkStatus>(5)->status), -7);
    auto info = posted.payload<VoltaneNotificationPublishRunTimeInfo>(6)->info;
    EXPECT_EQ(wide(info->quality), -1);
    EXPECT_EQ(wide(info->linkStatus), -2);
}

TEST(NotificationBridge, MixListsKeepTheirOrderAndGeometry) {
    Posted posted;
    ZQNotificationMixVideoExtraInfo video;
    video.uid = 8;
    MixVideoExtraInfo a;
    a.uid = "b";
    a.width = 640;
    a.height = 360;
    a.cropX = 1;
    a.layoutWidth = 320;
    a.zOrder = 2;
    a.alpha = 0.5f;
    MixVideoExtraInfo b;
    b.uid = "a";
    video.infos = {a, b};
    ZQNotificationCallBackHandler(&video);
    ZQNotificationMixAudioExtraInfo audio;
    audio.uid = 9;
    audio.infos = {{"x", 30}, {"y", 40}};
    ZQNotificationCallBackHandler(&audio);

    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted.at(0).name, "kVoltaneAPINotification_MixVideoExtraInfo");
    auto v = posted.payload<VoltaneNotificationMixVideoExtraInfo>(0);
    EXPECT_EQ(v->uid, 8u);
    ASSERT_EQ(v->infos.size(), 2u);
    EXPECT_EQ(v->infos[0]->uid, "b");  // list order, not sorted
    EXPECT_EQ(v->infos[0]->size.width, 640);
    EXPECT_EQ(v->infos[0]->crop.x, 1);
    EXPECT_EQ(v->infos[0]->layout.width, 320);
    EXPECT_EQ(v->infos[0]->zOrder, 2);
    EXPECT_FLOAT_EQ(v->infos[0]->alpha, 0.5f);
    EXPECT_EQ(posted.at(1).name, "kVoltaneAPINotification_MixAudioExtraInfo");
    auto m = posted.payload<VoltaneNotificationMixAudioExtraInfo>(1);
    ASSERT_EQ(m->infos.size(), 2u);
    EXPECT_EQ(m->infos[1]->uid, "y");
    EXPECT_EQ(m->infos[1]->volume, 40);
}

// The stacking order of a mixed picture and a mixed voice's volume are signed
// values of the application's mix entries: a value the mixer sends as -1
// reads as -1, not as a huge positive number.
TEST(NotificationBridge, MixEntriesCarrySignedOrderAndVolume) {
    Posted posted;
    ZQNotificationMixVideoExtraInfo video;
    MixVideoExtraInfo behind;
    behind.uid = "c";
    behind.zOrder = static_cast<uint32_t>(-1);
    video.infos = {behind};
    ZQNotificationCallBackHandler(&video);
    ZQNotificationMixAudioExtraInfo audio;
    audio.infos = {{"c", static_cast<uint32_t>(-3)}};
    ZQNotificationCallBackHandler(&audio);

    ASSERT_EQ(posted.size(), 2u);
    const auto wide = [](auto v) { return static_cast<int64_t>(v); };
    EXPECT_EQ(wide(posted.payload<VoltaneNotificationMixVideoExtraInfo>(0)->infos.at(0)->zOrder), -1);
    EXPECT_EQ(wide(posted.payload<VoltaneNotificationMixAudioExtraInfo>(1)->infos.at(0)->volume), -3);
}

TEST(NotificationBridge, StreamInfoStatusNestsLevelsLinesAndStreams) {
    Posted posted;
    ZQNotificationStreamInfoStatus r;
    r.curLine = 2;
    r.appId = 77;
    r.channelId = "room";
    r.status = 1;
    YStreamLineInfo line;
    line.lineSeq = 5;
    line.isCdn = true;
    line.streams.insert({"v_b", 2, "bob", {{kStreamAttrWidth, 1280}}});
    line.streams.insert({"v_a", 1, "al", {}});
    r.levels[3].lines[10] = line;
    ZQNotificationCallBackHandler(&r);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted.at(0).name, "kVoltaneAPINotification_StreamInfoStatus");
    auto p = posted.payload<VoltaneNotificationStreamInfoStatus>(0);
    EXPECT_EQ(p->curLine, 2u);
    EXPECT_EQ(p->channelId, "room");
    ASSERT_EQ(p->streamLevel.count(3), 1u);
    auto lineOut = p->streamLevel.at(3)->streamLine.at(10);
    EXPECT_EQ(lineOut->lineSeq, 5u);
    EXPECT_TRUE(lineOut->isCdn);
    ASSERT_EQ(lineOut->streamInfo.size(), 2u);
    EXPECT_EQ(lineOut->streamInfo[0]->streamName, "v_a");  // the line's set order
    EXPECT_EQ(lineOut->streamInfo[1]->spkUid, 2u);
    EXPECT_EQ(lineOut->streamInfo[1]->appId, 77u);
    EXPECT_EQ(lineOut->streamInfo[1]->streamConfig.at(kStreamAttrWidth), 1280u);
}

// A URL registered again (a source url that is also a task's output url)
// keeps the status seen so far: the same status reported again is no
// change; a removed URL is forgotten.
TEST(PublishStreamStatusTable, AUrlAddedAgainKeepsItsStatus) {
    PublishStreamStatus::clear();
    const std::string url = "rtmp://127.0.0.1/live/a";
    EXPECT_FALSE(PublishStreamStatus::change(url, 3));  // not in the table
    PublishStreamStatus::add(url);
    EXPECT_TRUE(PublishStreamStatus::change(url, 3));
    EXPECT_FALSE(PublishStreamStatus::change(url, 3));  // the same status again
    PublishStreamStatus::add(url);
    EXPECT_FALSE(PublishStreamStatus::change(url, 3));
    EXPECT_TRUE(PublishStreamStatus::change(url, 5));
    PublishStreamStatus::remove(url);
    EXPECT_FALSE(PublishStreamStatus::change(url, 4));
    PublishStreamStatus::clear();
}

}  // namespace

// The payloads hold their properties in the declared order (designated
// initialisers compile only in that order), and a new payload is all zero.
TEST(NotificationPayloads, PropertiesStandInTheirDeclaredOrder) {
    const VoltaneRunTimeInfo info{.fps = 1,
                                  .bitRate = 2,
                                  .resolution = {3, 4},
                                  .audioBitRate = 5,
                                  .quality = -6,
                                  .rtt = 7,
                                  .lossRate = 8,
                                  .linkStatus = -9,
                                  .realBitrate = 10};
    EXPECT_EQ(info.fps + info.bitRate + info.audioBitRate + info.rtt + info.lossRate + info.realBitrate, 33u);
    const VoltaneNotificationAudioVolumeInfo volume{
        .actualSpeakerUidList = {4, 5}, .volume = 60, .uid = 7, .pts = 11, .micVolume = 70};
    EXPECT_EQ(volume.actualSpeakerUidList, (std::vector<uint32_t>{4, 5}));
    const VoltaneNotificationAudioCapturePcmDataInfo capture{.sampleRate = 16000, .channel = 1, .data = {1, 2}};
    EXPECT_EQ(capture.data.size(), 2u);
    const VoltaneNotificationAudioRenderPcmDataInfo render{
        .sampleRate = 48000, .duration = 10, .channel = 2, .data = {'p'}};
    EXPECT_EQ(render.duration, 10u);
    const VoltaneNotificationAudioRenderPcmDataInfo fresh;
    EXPECT_EQ(fresh.sampleRate + fresh.duration + fresh.channel, 0u);
    EXPECT_TRUE(fresh.data.empty());
    EXPECT_EQ(VoltaneRunTimeInfo{}.resolution.width, 0.0);
}
