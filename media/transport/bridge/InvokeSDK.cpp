#include "media/transport/bridge/InvokeSDK.h"

#include <utility>

#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/common/log/Logger.h"

void InvokeSDK::invoke(IMediaEvent* event) {
    if (m_callback != nullptr) m_callback->invoke(event);
}

uint32_t InvokeSDK::getDurationByNetCodec(int32_t codec) {
    QTransCallZQSdkInvokeGetAudioFrameDuration e;
    e.netCodec = codec;
    invoke(&e);
    return e.durationMs != 0 ? e.durationMs : 20;
}

uint32_t InvokeSDK::getFrameDurationByNetCodec(int32_t codec, const void* data, uint32_t len) {
    QTransCallZQSdkInvokeGetAudioDataDuration e;
    e.netCodec = codec;
    e.data = data;
    e.dataLen = len;
    invoke(&e);
    if (e.durationMs == 0) {
        // The first failure and every thousandth after it.
        if (m_durationFailures.fetch_add(1) % 1000 == 0)
            Logger::m_instance.logger(4, "get audio data duration failed, netcodec=%d, datalen=%u", codec, len);
    }
    return e.durationMs;
}

bool InvokeSDK::getDataFrameLength(int32_t codec, const void* data, uint32_t* len) {
    QTransCallZQSdkInvokeGetAudioDataFrameLen e;
    e.netCodec = codec;
    e.data = data;
    e.dataLen = *len;
    invoke(&e);
    *len = e.frameLen;
    return e.frameLen != 0;
}

void InvokeSDK::getSupportAudioCodecTypes(std::vector<uint32_t>& out) {
    QTransCallZQSdkInvokeGetAudioSupportCodec e;
    invoke(&e);
    // The proxy login carries at most this many codec ids.
    if (e.codecs.size() > kMaxSupportCodecs) e.codecs.resize(kMaxSupportCodecs);
    out = std::move(e.codecs);
}

bool InvokeSDK::isSupportNetCodec(int32_t codec) {
    QTransCallZQSdkInvokeIsSupportCodec e;
    e.netCodec = codec;
    invoke(&e);
    return e.supported;
}

void InvokeSDK::getLogFileList(std::list<std::string>& out) {
    QTransCallZQSdkInvokeGetLogFileInfo e;
    invoke(&e);
    out = std::move(e.logFiles);
}

std::string InvokeSDK::getLogFileName() {
    QTransCallZQSdkInvokeGetLogFileInfo e;
    invoke(&e);
    return e.logFileName;
}

std::string InvokeSDK::getLogPath() {
    QTransCallZQSdkInvokeGetLogFileInfo e;
    invoke(&e);
    return e.logPath;
}

IVideoDecoder* InvokeSDK::createVideoDecoder(uint64_t streamId) {
    QTransCallZQSdkInvokeCreateVideoDecoder e;
    e.streamId = streamId;
    invoke(&e);
    return e.decoder;
}

void InvokeSDK::releaseVideoDecoder(IVideoDecoder* decoder) {
    QTransCallZQSdkInvokeDeleteVideoDecoder e;
    e.decoder = decoder;
    invoke(&e);
}

bool InvokeSDK::audioStatInfo(uint32_t kind, uint32_t streamKey, char*& text, int32_t& len) {
    QTransCallZQSdkInvokeGetAudioStatvoStatInfo e;
    e.kind = kind;
    e.streamKey = streamKey;
    invoke(&e);
    text = e.text;
    len = e.textLen;
    return true;
}

bool InvokeSDK::getAudioCaptureAndEncodeStatvoStatInfo(char*& text, int32_t& len) {
    return audioStatInfo(1, 0, text, len);
}

bool InvokeSDK::getAudioRenderStatvoStatInfo(char*& text, int32_t& len) { return audioStatInfo(2, 0, text, len); }

bool InvokeSDK::getAudioStreamDecodeStatvoStatInfo(uint32_t streamKey, char*& text, int32_t& len) {
    return audioStatInfo(3, streamKey, text, len);
}

void InvokeSDK::videoStatInfo(uint32_t kind, char* buffer, uint32_t* len, uint64_t streamId) {
    QTransCallZQSdkInvokeGetVideoStatvoStatInfo e;
    e.kind = kind;
    e.streamId = streamId;
    e.buffer = buffer;
    e.len = len;
    invoke(&e);
}

void InvokeSDK::getVideoAnchorEncodeStatvoStatInfo(char* buffer, uint32_t* len, uint64_t streamId) {
    videoStatInfo(1, buffer, len, streamId);
}

void InvokeSDK::getVideoAudienceDecodeStatvoStatInfo(char* buffer, uint32_t* len, uint64_t streamId) {
    videoStatInfo(2, buffer, len, streamId);
}
