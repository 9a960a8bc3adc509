#include "media/video/decode/DecoderWrapperFilter.h"

#include <cstring>

#include "media/video/decode/FFMPEGDecodeFilter.h"
#include "media/video/decode/HEVCIttiamDecoderFilter.h"
#include "media/video/decode/VTDecodeFilter.h"
#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/encode/EncodeUtils.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/ZQVideolibLoger.h"
#include "platform/coremedia/VideoToolbox.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

using namespace platform;

namespace {
std::uint32_t readLE32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint32_t readBE16(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
bool startsWithStartCode4(const std::uint8_t* p, std::int64_t n) {
    return n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1;
}
bool startsWithStartCode3(const std::uint8_t* p, std::int64_t n) {
    return n >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1;
}
void putBE32(std::uint8_t* p, std::uint32_t v) { sizeToData(p, v); }
}  // namespace

DecoderWrapperFilter::DecoderWrapperFilter()
    : decoderPreProcess_(std::make_shared<DecoderPreProcessFilter>()),
      preDecodeStatistic_(std::make_shared<VideoStatisticFilter>()),
      decodeOutStatistic_(std::make_shared<VideoStatisticFilter>()),
      pSlice_(std::make_unique<SliceHeader>()),
      hevcPaser_(std::make_unique<hevcHeadersPaser>()) {
    preDecodeStatistic_->setDownstream(decoderPreProcess_);
}

DecoderWrapperFilter::~DecoderWrapperFilter() { ZQV_INFO(""); }

const char* DecoderWrapperFilter::reportName(std::int32_t type) {
    switch (type) {
        case 0:
            return "H264Hard";
        case 1:
            return "H264Soft";
        case 2:
            return "H265Hard";
        case 3:
            return "H265Soft";
        default:
            return "未知";
    }
}

void DecoderWrapperFilter::setDecoderType(std::int32_t type) {
    if (type == 2 && !VTIsHardwareDecodeSupported(kCMVideoCodecType_HEVC)) type = 3;
    decoderType_ = type;
    std::shared_ptr<ZQVideoDecoder> fresh;
    switch (type) {
        case 0:
            if (!std::dynamic_pointer_cast<VT264DecoderWrapper>(decoder_))
                fresh = std::make_shared<VT264DecoderWrapper>();
            break;
        case 1:
            if (!std::dynamic_pointer_cast<FFMPEGDecodeFilter>(decoder_))
                fresh = std::make_shared<FFMPEGDecodeFilter>();
            break;
        case 2:
            if (!std::dynamic_pointer_cast<VT265DecoderWrapper>(decoder_))
                fresh = std::make_shared<VT265DecoderWrapper>();
            break;
        case 3:
            if (!std::dynamic_pointer_cast<HEVCIttiamDecoderFilter>(decoder_))
                fresh = std::make_shared<HEVCIttiamDecoderFilter>();
            break;
        default:
            break;
    }
    if (fresh) {
        fresh->setDownstream(downstream_.lock());
        decoder_ = std::move(fresh);
    }
    if (decoder_) {
        decoderPreProcess_->setDownstream(decoder_);
        decoder_->setDownstream(decodeOutStatistic_);
    }
}

void DecoderWrapperFilter::setStreamid(std::uint64_t streamId) {
    streamid_ = streamId;
    timeCost_.setStreamid(streamId);
    // Before a type is chosen there is no decoder to tell; the one chosen
    // later gets the id when the filter is bound to a view.
    if (decoder_) decoder_->setStreamid(streamId);
}

void DecoderWrapperFilter::setDownstream(const std::shared_ptr<ZQMediaFilter>& downstream) {
    downstream_ = downstream;
    decodeOutStatistic_->setDownstream(downstream);
}

bool DecoderWrapperFilter::processFlvData(const ZQData& data, ZQVideoFrameDescription desc, ZQMediaFilter* from) {
    timeCost_.begin();
    if (++frameCount_ % 120 == 0) reportStatisticData();
    // No data object reads as no bytes: the decoder input cannot be built,
    // and that is reported as for any other unusable frame.
    const std::uint8_t* bytes = data ? data->data() : nullptr;
    const auto length = std::uint32_t(data ? data->size() : 0);
    ZQMediaSample::Ref sample;
    if (std::dynamic_pointer_cast<HEVCIttiamDecoderFilter>(decoder_)) {
        sample = ZQMediaSample::initWithData(data, desc);
    } else {
        CMSampleBufferRef sb;
        std::int32_t kind;
        if (std::dynamic_pointer_cast<VT265DecoderWrapper>(decoder_)) {
            kind = 3;
            sb = createVT265SampleBufferRefFromFlvData(bytes, length, desc.iFrameType);
            desc.iFrameType = realFrameType_;
        } else {
            kind = 1;
            sb = createSampleBufferRefFromFlvData(bytes, length, &desc.iFrameType);
        }
        if (!sb || !sb->formatDescription()) {
            if (sb)
                ZQV_ERROR("formatDescription is null");
            else
                ZQV_ERROR("sampleBuffer null iframeType:%d", desc.iFrameType);
            ZQVideoLibTransMediator::shareInstance().reportErrorStatisticItem(true, 1, kind, 1, streamid_, "DataError");
            return false;
        }
        sample = ZQMediaSample::initWithSampleBuffer(sb);
        sample->setFrameDescForDecoder(desc);
        sample->setPts(desc.iPts);
    }
    updateGopTrace(desc.iFrameType, desc.iPts);
    const bool answer = processMediaSample(sample, desc.iFrameType, from);
    timeCost_.end("");
    return answer;
}

bool DecoderWrapperFilter::processMediaSample(const ZQMediaSample::Ref& sample, std::int32_t, ZQMediaFilter* from) {
    return preDecodeStatistic_->processMediaSample(sample, from);
}

void DecoderWrapperFilter::updateGopTrace(std::int32_t t, std::uint64_t pts) {
    char buf[96];
    switch (t) {
        case 2:
            staticString_ += "2";
            ++bCount_;
            break;
        case 1:
            staticString_ += "1";
            ++pCount_;
            break;
        case 0:
            ++gopNum_;
            std::snprintf(buf, sizeof buf, " p:%d b:%d|%lld:0", int(pCount_), int(bCount_),
                          static_cast<long long>(pts));
            staticString_ += buf;
            pCount_ = bCount_ = 0;
            if (gopNum_ % 3 == 0) {
                ZQV_INFO("%s", staticString_.c_str());
                std::snprintf(buf, sizeof buf, "%lld:0", static_cast<long long>(pts));
                staticString_ = buf;
            }
            break;
        default:
            break;
    }
}

void DecoderWrapperFilter::reportStatisticData() {
    const auto [w, h] = decodeOutStatistic_->videoSize();
    const std::int32_t r = w * 65536 + h;
    const std::int32_t f = std::int32_t(decodeOutStatistic_->frameRate());
    const std::int32_t b = std::int32_t(preDecodeStatistic_->bitrate());
    auto& hub = ZQVideoLibTransMediator::shareInstance();
    hub.reportStatisticItem(false, streamid_, 564, r, 0, "drt");
    hub.reportStatisticItem(false, streamid_, 565, f, 0, "dfr");
    hub.reportStatisticItem(false, streamid_, 566, b, 0, "dbr");
    ZQV_INFO("fc:%lld fr:%d rl:%d br:%d decodeType:%d sid:%llu", static_cast<long long>(frameCount_), f, r, b,
             decoderType_, static_cast<unsigned long long>(streamid_));
    char resolution[32];
    std::snprintf(resolution, sizeof resolution, "%dx%d", w, h);
    nlohmann::json info = {
        {"DecodeType", reportName(decoderType_)}, {"Resolution", resolution}, {"Bitrate", b}, {"FrameRate", f}};
    NotificationCenter::defaultCenter().postOnQueue(DispatchQueue::main(),
                                                    Notification{kDecodeStatisticNotification, info, info});
}

std::optional<std::int64_t> DecoderWrapperFilter::getDecStatisticData(const std::string& key) {
    if (key == kVLStatistic_DecodeWidth) return decodeOutStatistic_->videoSize().first;
    if (key == kVLStatistic_DecodeHeight) return decodeOutStatistic_->videoSize().second;
    if (key == kVLStatistic_DecodeFrameRate) return decodeOutStatistic_->frameRate();
    if (key == kVLStatistic_DecodeBitrate) return decodeOutStatistic_->bitrate();
    return std::nullopt;
}

std::string DecoderWrapperFilter::getStatvoStatisticData() {
    const char* code = decoderType_ == 0   ? "1"
                       : decoderType_ == 1 ? "0"
                       : decoderType_ == 2 ? "3"
                       : decoderType_ == 3 ? "2"
                                           : "4";
    const auto [w, h] = decodeOutStatistic_->videoSize();
    char buf[512];
    std::snprintf(buf, sizeof buf, "dr1=%s&dr2=%d&dr6=%s&dr7=%f&dr8=%d&dr10=%d", code,
                  int(decodeOutStatistic_->frameRate()), ZVDeviceInfo::systemVersion().c_str(),
                  double(decodeOutStatistic_->coefVariation()) * 1000, w * 65536 + h,
                  int(preDecodeStatistic_->bitrate()));
    return ZVURL::URLEncodedString(std::string("&") + buf);
}

// ---- coded-frame layout ----------------------------------------------------

std::int32_t DecoderWrapperFilter::getFlvDataLen(const std::uint8_t* tag) {
    return std::int32_t((std::uint32_t(tag[1]) << 16) | (std::uint32_t(tag[2]) << 8) | tag[3]) - 5;
}

std::int32_t DecoderWrapperFilter::intToBigEndia(std::int32_t v) {
    const auto u = std::uint32_t(v);
    return std::int32_t((u >> 24) | ((u >> 8) & 0xFF00) | ((u << 8) & 0xFF0000) | (u << 24));
}

std::vector<std::uint8_t> DecoderWrapperFilter::valueForLengthString(std::uint64_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

void DecoderWrapperFilter::updateSpsAndPps(const std::uint8_t* sps, std::size_t spsLen, const std::uint8_t* pps,
                                           std::size_t ppsLen) {
    sps_.assign(sps, sps + spsLen);
    pps_.assign(pps, pps + ppsLen);
}

CMSampleBufferRef DecoderWrapperFilter::createSampleBufferRefFromFlvData(const std::uint8_t* data, std::uint32_t n,
                                                                         std::int32_t* frameType) {
    if (!data || n == 0) {
        ZQV_ERROR("nDataLen=%u,error", 0u);
        return nullptr;
    }
    std::int64_t tag = 0;
    if (frameType && *frameType == 0) {
        const std::uint32_t h = n >= 4 ? readLE32(data) : 0xFFFFFFFFu;
        if (n < 4 || std::uint64_t(h) + 4 > n) {
            ZQV_INFO("videoHeaderLen(%u) > nDataLen(%u)", h, n);
            return nullptr;
        }
        const std::uint32_t s = h >= 8 ? readBE16(data + 10) : 0;
        if (h < 8 || h < s + 11) {
            ZQV_ERROR("error spsSize =%d , videoHeaderLen = %d", int(s), int(h));
            return nullptr;
        }
        const std::uint32_t p = readBE16(data + 13 + s);
        if (s > 128 || p > 128 || p == 0 || s == 0 || h < s + p + 11) {
            ZQV_ERROR("spsSize =%d ,or ppsSize = %d, videoHeaderLen=%d   error ", int(s), int(p), int(h));
            return nullptr;
        }
        updateSpsAndPps(data + 12, s, data + 15 + s, p);
        tag = 4 + std::int64_t(h);
    }
    // The tag's size is read from its first four bytes; what the rest of the
    // tag header needs is covered by the size check below.
    if (tag + 4 > std::int64_t(n)) {
        ZQV_INFO("VideoDataLen > nDataLen");
        return nullptr;
    }
    const std::int32_t m = getFlvDataLen(data + tag);
    if (m < 4) {
        ZQV_ERROR("allNALUSize =%u,error", std::uint32_t(m));
        return nullptr;
    }
    if (tag + 16 + m > std::int64_t(n)) {
        ZQV_INFO("VideoDataLen > nDataLen");
        return nullptr;
    }
    const std::uint8_t* nal = data + tag + 16;
    auto sb = handleH264VideoData(nal, m);
    if (!sb) {
        ZQV_ERROR("samp is null");
        return nullptr;
    }
    // B-frame detection on the first slice of the input.
    std::int64_t pos = 0;
    while (m - pos > 4) {
        const std::int64_t unitLen = std::int64_t(getIntFromBigEndian(nal + pos)) + 4;
        const int type = nal[pos + 4] & 0x1F;
        if (type == 1 || type == 2 || type == 5) {
            NALUnit unit;
            if (unitLen <= m - pos && unit.setStartPoint(nal + pos + 4, 0, unitLen - 4) &&
                pSlice_->ParseSliceType(&unit) && pSlice_->IsBSlice() && frameType)
                *frameType = 2;
            break;
        }
        if (unitLen > m - pos || unitLen < 1) {
            ZQV_ERROR("offset:%d > plent:%d", int(unitLen), int(m - pos));
            break;
        }
        pos += unitLen;
    }
    return sb;
}

CMSampleBufferRef DecoderWrapperFilter::makeSampleBuffer(std::vector<std::uint8_t> output, bool hevc) {
    const std::size_t size = output.size();
    auto* memory = new std::uint8_t[size ? size : 1];
    if (size) std::memcpy(memory, output.data(), size);
    CMBlockBufferRef block;
    OSStatus st = CMBlockBuffer::createWithMemoryBlock(
        memory, size, [](std::uint8_t* m, std::size_t) { delete[] m; }, &block);
    if (st != noErr) {
        delete[] memory;
        ZQV_ERROR("CMBlockBufferCreateWithMemoryBlock error,status=%d!!", int(st));
        return nullptr;
    }
    CMFormatDescriptionRef format;
    if (hevc) {
        st = CMFormatDescription::createFromHEVCParameterSets({vps_, sps_, pps_}, 4, &format);
        if (st != noErr) {
            ZQV_ERROR("CMVideoFormatDescriptionCreateFromHEVCParameterSets error,status=%d!!", int(st));
            return nullptr;
        }
    } else {
        st = CMFormatDescription::createFromH264ParameterSets({sps_, pps_}, 4, &format);
        if (st != noErr) {
            ZQV_ERROR("CMVideoFormatDescriptionCreateFromH264ParameterSets error,status=%d!!", int(st));
            return nullptr;
        }
    }
    CMSampleBufferRef sb;
    const CMSampleTimingInfo timing{kCMTimeInvalid, kCMTimeInvalid, kCMTimeInvalid};
    if (CMSampleBuffer::createReady(block, format, 1, {timing}, {size}, &sb) != noErr) return nullptr;
    return sb;
}

CMSampleBufferRef DecoderWrapperFilter::handleH264VideoData(const std::uint8_t* data, std::int32_t m) {
    if (sps_.empty()) {
        ZQV_ERROR("sps null");
        return nullptr;
    }
    if (pps_.empty()) {
        ZQV_ERROR("pps null");
        return nullptr;
    }
    if (!data || m <= 0) return nullptr;
    std::vector<std::uint8_t> out(std::size_t(m), 0);
    std::int64_t written = 0;
    if (startsWithStartCode4(data, m)) {
        putBE32(out.data(), std::uint32_t(m - 4));
        std::memcpy(out.data() + 4, data + 4, std::size_t(m - 4));
        written = m;
    } else {
        std::int64_t pos = 0;
        while (pos < std::int64_t(m) - 4) {
            const std::int64_t n = getIntFromBigEndian(data + pos);
            if (n < 1 || pos + 4 + n > m) {
                ZQV_ERROR("len error=%lld,h264DataLen=%lld", static_cast<long long>(n), static_cast<long long>(m));
                return nullptr;
            }
            const std::uint8_t* payload = data + pos + 4;
            std::int64_t subStart = 0;       // in the payload
            std::int64_t lengthField = pos;  // in the output
            bool found = false;
            for (std::int64_t k = 3; k <= n - 2; ++k) {
                if (payload[k - 3] == 0 && payload[k - 2] == 0 && payload[k - 1] == 0 && payload[k] == 1) {
                    const std::int64_t sub = (k - 3) - subStart;
                    if (sub < 1 || sub > m) {
                        ZQV_ERROR("packetSize error=%lld,totalLength=%d", static_cast<long long>(sub), int(m));
                        return nullptr;
                    }
                    putBE32(out.data() + lengthField, std::uint32_t(sub));
                    std::memcpy(out.data() + lengthField + 4, payload + subStart, std::size_t(sub));
                    lengthField = pos + 4 + (k - 3);
                    subStart = k + 1;
                    found = true;
                }
            }
            if (found) {
                const std::int64_t rest = n - subStart;
                if (rest < 1) {
                    ZQV_ERROR("packetSize error=%lld", static_cast<long long>(rest));
                    return nullptr;
                }
                putBE32(out.data() + lengthField, std::uint32_t(rest));
                std::memcpy(out.data() + lengthField + 4, payload + subStart, std::size_t(rest));
            } else {
                std::memcpy(out.data() + pos, data + pos, std::size_t(n + 4));
            }
            pos += 4 + n;
        }
        // Bytes too few to hold a unit after the last one are not handed on.
        written = pos;
    }
    out.resize(std::size_t(written));
    return makeSampleBuffer(std::move(out), false);
}

CMSampleBufferRef DecoderWrapperFilter::createVT265SampleBufferRefFromFlvData(const std::uint8_t* data, std::uint32_t n,
                                                                              std::int32_t t) {
    if (!data || n == 0) {
        ZQV_ERROR("nDataLen is error!nDataLen=%u", 0u);
        return nullptr;
    }
    std::int64_t tag = 0;
    if (t == 0) {
        const std::uint32_t h = n >= 4 ? readLE32(data) : 0xFFFFFFFFu;
        if (n < 4 || std::uint64_t(h) + 4 > n) {
            ZQV_INFO("videoHeaderLen(%u) > nDataLen(%u)", h, n);
            return nullptr;
        }
        ParserAndUpdateVpsSpsPps(data + 4, std::int32_t(h));
        tag = 4 + std::int64_t(h);
    }
    if (tag + 4 > std::int64_t(n)) {
        ZQV_INFO("VideoDataLen > nDataLen");
        return nullptr;
    }
    const std::int32_t m = getFlvDataLen(data + tag);
    if (tag + 16 + m > std::int64_t(n)) {
        ZQV_INFO("VideoDataLen > nDataLen");
        return nullptr;
    }
    if (m <= 3) {
        ZQV_ERROR("allNALUSize is error!allNALUSize=%u", std::uint32_t(m));
        return nullptr;
    }
    return handleH265VideoData(data + tag + 16, m, t);
}

void DecoderWrapperFilter::ParserAndUpdateVpsSpsPps(const std::uint8_t* header, std::int32_t length) {
    if (!header || length <= 4) {
        ZQV_INFO("videoHeaderLength error = %d \n", length);
        return;
    }
    std::int64_t prev = 0;  // position of the current unit's start code
    for (;;) {
        std::int64_t q = -1;
        for (std::int64_t i = prev + 4; i + 4 <= length; ++i) {
            if (header[i] == 0 && header[i + 1] == 0 && header[i + 2] == 0 && header[i + 3] == 1) {
                q = i;
                break;
            }
        }
        if (q < 0) return;
        const std::uint8_t* unit = header + prev + 4;
        const std::size_t unitLen = std::size_t(q - prev - 4);
        // An empty unit reads the next start code's first byte: type 0.
        const int type = (unit[0] >> 1) & 0x3F;
        if (type == 32) {
            vps_.assign(unit, unit + unitLen);
        } else if (type == 34) {
            pps_.assign(unit, unit + unitLen);
        } else if (type == 33) {
            sps_.assign(unit, unit + unitLen);
            pps_.assign(header + q + 4, header + length);
            for (auto* set : {&sps_, &pps_}) {
                NALUnitHevc nalu;
                if (hevcPaser_->parseNalu(set->data(), std::int64_t(set->size()), 0, false, &nalu))
                    parseSyntax(hevcPaser_.get(), &nalu);
            }
            std::fprintf(stderr, "nalType = %d\n", pps_.empty() ? -1 : (pps_[0] >> 1) & 0x3F);
            return;
        } else {
            ZQV_INFO("error  data! nalType=%d", type + 20000);
        }
        prev = q;
    }
}

void DecoderWrapperFilter::parseSyntax(hevcHeadersPaser* parser, NALUnitHevc* nalu) {
    const int t = parser->GetNaluType(nalu);
    int id = -1;
    if (t == 34) {
        parser->parsePps(nalu, &id);
    } else if (t == 33) {
        if (parser->parseSps(nalu, &id)) {
            SPSHevc::eProfileHEVC profile;
            int level = 0;
            parser->GetProfileLevel(id, &profile, &level);
        }
    } else if (t < 10 || (t >= 16 && t <= 21)) {
        parser->parseSliceHeader(nalu);
        switch (parser->getCurSliceType()) {
            case 2:
                realFrameType_ = 0;
                break;
            case 1:
                realFrameType_ = 1;
                break;
            case 0:
                realFrameType_ = 2;
                break;
            default:
                realFrameType_ = 1;
                ZQV_ERROR("error frameType");
        }
    } else {
        ZQV_ERROR("other nalutype");
    }
}

CMSampleBufferRef DecoderWrapperFilter::handleH265VideoData(const std::uint8_t* data, std::int32_t m, std::int32_t) {
    if (sps_.empty()) {
        ZQV_ERROR("sps null");
        return nullptr;
    }
    if (pps_.empty()) {
        ZQV_ERROR("pps null");
        return nullptr;
    }
    if (vps_.empty()) {
        ZQV_ERROR("vps null");
        return nullptr;
    }
    if (!data || m <= 0) return nullptr;
    std::vector<std::uint8_t> out;
    if (startsWithStartCode4(data, m) || startsWithStartCode3(data, m)) {
        // Start-code data: every unit becomes a length-prefixed unit, so a
        // frame of several units (slices, SEI) stays decodable.
        out.resize(std::size_t(m) + 4 * (std::size_t(m) / 3 + 1));
        const int n = EncodeUtils::avc_parse_nal_units(out.data(), data, m);
        out.resize(std::size_t(n));
    } else {
        std::int64_t pos = 0;
        while (pos < std::int64_t(m) - 4) {
            const std::int64_t n = getIntFromBigEndian(data + pos);
            if (n < 1 || pos + 4 + n > m) {
                ZQV_ERROR("h265Data error");
                return nullptr;
            }
            out.insert(out.end(), data + pos, data + pos + 4 + n);
            pos += 4 + n;
        }
    }
    if (out.size() < 6) {
        ZQV_ERROR("h265Data error");
        return nullptr;
    }
    // The frame's type comes from its first picture unit: a parameter set or
    // SEI in front of the slice must not make a key frame look like another.
    std::size_t at = 0, chosen = 0;
    while (at + 5 <= out.size()) {
        const std::size_t len = getIntFromBigEndian(out.data() + at);
        if (len == 0 || len > out.size() - at - 4) break;
        if (((out[at + 4] >> 1) & 0x3F) < 32) {
            chosen = at;
            break;
        }
        at += 4 + len;
    }
    NALUnitHevc first;
    const std::uint32_t firstLen = getIntFromBigEndian(out.data() + chosen);
    if (hevcPaser_->parseNalu(out.data() + chosen + 4,
                              std::int64_t(std::min<std::size_t>(firstLen, out.size() - chosen - 4)), 0, false, &first))
        parseSyntax(hevcPaser_.get(), &first);
    return makeSampleBuffer(std::move(out), true);
}
