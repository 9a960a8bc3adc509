#include "media/video/decode/HEVCIttiamDecoderFilter.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <libyuv.h>

#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/encode/HevcHeadersPaser.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/ZQVideolibLoger.h"

using namespace platform;

namespace {
constexpr int kStatusOk = 0;
constexpr int kStatusFail = 1;
}  // namespace

// The decoder record: handle, the three output planes, the last result.
struct ITTIAMH265Decoder {
    AVCodecContext* handle = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    bool frameMode = false;
    std::vector<std::uint8_t> pending;  // parameter sets handed over with the first frame
    int pictureWidth = 0, pictureHeight = 0;
    // Result of the last frame decode.
    bool outputPresent = false;
    std::uint32_t timestamp = 0;
    ~ITTIAMH265Decoder() {
        av_packet_free(&packet);
        av_frame_free(&picture);
        avcodec_free_context(&handle);
    }
};

HEVCIttiamDecoderFilter::HEVCIttiamDecoderFilter() = default;

HEVCIttiamDecoderFilter::~HEVCIttiamDecoderFilter() {
    ZQV_INFO("");
    closeAll();
}

void HEVCIttiamDecoderFilter::report(const char* info, int value) {
    ZQVideoLibTransMediator::shareInstance().reportErrorStatisticItem(true, 1, 2, value, streamId_, info);
}

ITTIAMH265Decoder* HEVCIttiamDecoderFilter::OpenDecoder() {
    auto dec = std::make_unique<ITTIAMH265Decoder>();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    if (!codec || !(dec->handle = avcodec_alloc_context3(codec))) {
        ZQV_INFO("Error in Create %8x\n", 0xFFFFFFFFu);
        return nullptr;
    }
    dec->handle->thread_count = 2;
    dec->handle->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(dec->handle, codec, nullptr) < 0) {
        ZQV_INFO("\nError in setting number of cores");
        return nullptr;
    }
    dec->picture = av_frame_alloc();
    dec->packet = av_packet_alloc();
    if (!dec->picture || !dec->packet) return nullptr;
    ++creations_;
    m_pIttiamH265Decoder = std::move(dec);
    return m_pIttiamH265Decoder.get();
}

int HEVCIttiamDecoderFilter::get_version(ITTIAMH265Decoder* dec) {
    if (!dec) {
        ZQV_INFO("Error in Getting Version number e_dec_status = %d u4_error_code = %x\n", -1, 0u);
        return kStatusFail;
    }
    ZQV_INFO("Ittiam Decoder Version number: %s\n", avcodec_configuration() ? "libavcodec hevc" : "");
    return kStatusOk;
}

int HEVCIttiamDecoderFilter::IttiamH265HeaderDecode(ITTIAMH265Decoder* dec, const std::uint8_t* data,
                                                    std::int32_t length) {
    if (!dec || !data || length <= 4) {
        ZQV_INFO("\nError in header decode %x", 0xFFu);
        return kStatusFail;
    }
    // Find the SPS among the start-code separated sets and read its size.
    hevcHeadersPaser parser;
    NALUnit located;
    const std::uint8_t* p = data;
    std::uint32_t left = std::uint32_t(length);
    bool found = false;
    while (left > 3 && located.Parse(p, left, 0, true)) {
        NALUnitHevc unit;
        int id = -1;
        if (unit.Parse(located.Start(), located.Length(), 0, false) && unit.nalType == 33 &&
            parser.parseSps(&unit, &id)) {
            dec->pictureWidth = int(parser.GetCroppedWidth(id));
            dec->pictureHeight = int(parser.GetCroppedHeight(id));
            found = true;
        }
        const std::uint8_t* next = located.Start() + located.Length();
        left -= std::uint32_t(next - p);
        p = next;
    }
    if (!found) {
        ZQV_INFO("\nError in header decode %x", 0xFEu);
        return kStatusFail;
    }
    dec->pending.assign(data, data + length);
    dec->frameMode = false;
    return kStatusOk;
}

int HEVCIttiamDecoderFilter::IttiamH265FrameDecodeInit(ITTIAMH265Decoder* dec) {
    if (!dec) {
        ZQV_INFO("Error in Set Parameters");
        return kStatusFail;
    }
    dec->frameMode = true;
    return kStatusOk;
}

int HEVCIttiamDecoderFilter::IttiamH265FrameDecode(ITTIAMH265Decoder* dec, const std::uint8_t* data,
                                                   std::int32_t length, std::int64_t pts) {
    if (!dec || !dec->frameMode || !data || length <= 0) {
        ZQV_INFO("\nError in Frame decode: ret %x Error %x\n", 1u, 0u);
        return kStatusFail;
    }
    // One start-code stream: pending parameter sets, then the frame's units.
    std::vector<std::uint8_t> stream = std::move(dec->pending);
    dec->pending.clear();
    const bool startCoded =
        length >= 3 && data[0] == 0 && data[1] == 0 && (data[2] == 1 || (length >= 4 && data[2] == 0 && data[3] == 1));
    if (startCoded) {
        stream.insert(stream.end(), data, data + length);
    } else {
        std::int64_t pos = 0;
        while (pos + 4 <= length) {
            const std::uint32_t n = getIntFromBigEndian(data + pos);
            pos += 4;
            if (n == 0 || n > std::uint64_t(length - pos)) {
                ZQV_INFO("\nError in Frame decode: ret %x Error %x\n", 1u, 2u);
                return kStatusFail;
            }
            stream.insert(stream.end(), {0, 0, 0, 1});
            stream.insert(stream.end(), data + pos, data + pos + n);
            pos += n;
        }
    }
    stream.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    av_packet_unref(dec->packet);
    dec->packet->data = stream.data();
    dec->packet->size = int(stream.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    dec->packet->pts = std::int64_t(std::uint32_t(pts));
    int ret = avcodec_send_packet(dec->handle, dec->packet);
    if (ret == AVERROR(EAGAIN)) {
        av_frame_unref(dec->picture);
        avcodec_receive_frame(dec->handle, dec->picture);
        ret = avcodec_send_packet(dec->handle, dec->packet);
    }
    dec->packet->data = nullptr;
    dec->packet->size = 0;
    dec->outputPresent = false;
    if (ret < 0) {
        ZQV_INFO("\nError in Frame decode: ret %x Error %x\n", 1u, unsigned(-ret));
        return kStatusFail;
    }
    av_frame_unref(dec->picture);
    if (avcodec_receive_frame(dec->handle, dec->picture) == 0) {
        dec->outputPresent = true;
        dec->timestamp = std::uint32_t(dec->picture->pts);
    }
    return kStatusOk;
}

int HEVCIttiamDecoderFilter::IttiamH265DecodeFlush(ITTIAMH265Decoder* dec) {
    if (!dec || !dec->handle) {
        ZQV_INFO("Error in Setting the decoder in flush mode\n");
        return kStatusFail;
    }
    avcodec_flush_buffers(dec->handle);
    return kStatusOk;
}

int HEVCIttiamDecoderFilter::IttiamH265DecodeReset(ITTIAMH265Decoder* dec) {
    if (!dec || !dec->handle) return kStatusFail;
    avcodec_flush_buffers(dec->handle);
    dec->frameMode = false;
    return kStatusOk;
}

int HEVCIttiamDecoderFilter::IttiamH265DecodeDelete(ITTIAMH265Decoder* dec) {
    if (!dec) {
        ZQV_INFO("Error in Codec delete\n");
        return kStatusFail;
    }
    avcodec_free_context(&dec->handle);
    return kStatusOk;
}

int HEVCIttiamDecoderFilter::set_degrade(ITTIAMH265Decoder* dec, int type, int pics) {
    if (!dec || !dec->handle) {
        ZQV_INFO("Error in Set Degrade\n");
        return kStatusFail;
    }
    // Degrading maps to skipping the loop filter on non-reference pictures.
    dec->handle->skip_loop_filter = type > 0 && pics > 0 ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    return kStatusOk;
}

bool HEVCIttiamDecoderFilter::isExtraDataChanged(const std::uint8_t* data, std::int32_t length) const {
    if (!data || length == 0) return false;
    return m_extraData.empty() || std::int32_t(m_extraData.size()) != length ||
           std::memcmp(m_extraData.data(), data, std::size_t(length)) != 0;
}

void HEVCIttiamDecoderFilter::closeAll() {
    if (m_pIttiamH265Decoder) {
        if (m_pIttiamH265Decoder->handle) {
            IttiamH265DecodeFlush(m_pIttiamH265Decoder.get());
            IttiamH265DecodeDelete(m_pIttiamH265Decoder.get());
        }
        m_pIttiamH265Decoder.reset();
        m_extraData.clear();
        m_pb.reset();
        ZQV_INFO("");
    }
}

CVPixelBufferRef HEVCIttiamDecoderFilter::allocPixelBuffer(int width, int height, std::uint32_t pixelFormat,
                                                           const char* matrix) {
    CVPixelBufferRef pb;
    const std::uint32_t format = pixelFormat == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange
                                     ? kCVPixelFormatType_420YpCbCr8BiPlanarFullRange
                                     : kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    // Every sample of both planes is set by the conversion of each picture.
    OSStatus st = CVPixelBuffer::createForWriting(width, height, format, &pb);
    if (st != noErr) {
        ZQV_INFO("CVPixelBufferCreate failed error=%d", int(st));
        return nullptr;
    }
    pb->setYCbCrMatrix(matrix);
    return pb;
}

CVPixelBufferRef HEVCIttiamDecoderFilter::Process(const std::uint8_t* data, std::int32_t length, std::int64_t pts,
                                                  std::int32_t frameType, std::uint32_t* outPts) {
    if (!data || length == 0) {
        ZQV_INFO("pData is null\n");
        report("flvDataErr", 1);
        return nullptr;
    }
    const std::uint8_t* sets = nullptr;
    std::int32_t setsLen = 0;
    std::int64_t tag = 0;
    if (frameType == 0) {
        std::int64_t n = 0;
        if (length >= 4) n = std::int32_t(data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t(data[3]) << 24));
        if (length < 4 || n > length || n <= 0) {
            ZQV_INFO("videoHeaderLen(%d)>nDataLen(%d)\n", int(n), length);
            report("flvDataErr", 1);
            return nullptr;
        }
        sets = data + 4;
        setsLen = std::int32_t(n);
        tag = 4 + n;
    }
    if (tag + 16 > length) {
        ZQV_INFO("videoDataLen(%d)>nDataLen(%d)\n", 0, length);
        report("flvDataErr", 1);
        return nullptr;
    }
    const std::int32_t dataSize = std::int32_t((data[tag + 1] << 16) | (data[tag + 2] << 8) | data[tag + 3]);
    const std::int32_t nalLen = dataSize - 5;
    if (nalLen <= 0 || tag + 16 + nalLen > length) {
        ZQV_INFO("videoDataLen(%d)>nDataLen(%d)\n", nalLen, length);
        report("flvDataErr", 1);
        return nullptr;
    }
    if (isExtraDataChanged(sets, setsLen)) {
        closeAll();
        ITTIAMH265Decoder* dec = OpenDecoder();
        m_extraData.assign(sets, sets + setsLen);
        if (!dec) {
            ZQV_INFO("Decoder Open fail\n");
            report("Init", 4);
            return nullptr;
        }
        get_version(dec);
        int st = IttiamH265HeaderDecode(dec, sets, setsLen);
        if (st != kStatusOk) {
            ZQV_INFO("Video header Decode error with return %x\n", unsigned(st));
            report("Init", 4);
            return nullptr;
        }
        m_width = dec->pictureWidth;
        m_height = dec->pictureHeight;
        if (m_width < 1 || m_height < 1) {
            ZQV_INFO("Encoder Vediosize set error with %d x %d.\n", m_width, m_height);
            report("Init", 4);
            return nullptr;
        }
        st = IttiamH265FrameDecodeInit(dec);
        if (st != kStatusOk) {
            ZQV_INFO("Video header Decode error with return %x\n", unsigned(st));
            report("Init", 4);
            return nullptr;
        }
    }
    ITTIAMH265Decoder* dec = m_pIttiamH265Decoder.get();
    int st = IttiamH265FrameDecode(dec, data + tag + 16, nalLen, pts);
    if (st != kStatusOk) {
        ZQV_INFO("Video frame Decode error with return %x\n", unsigned(st));
        report("Pcocess", 1);
        return nullptr;
    }
    if (!dec->outputPresent) {
        ZQV_INFO("DecoderPara.u4_output_present != 1, return NULL");
        return nullptr;
    }
    if (outPts) *outPts = dec->timestamp;
    const int w = dec->picture->width, h = dec->picture->height;
    if (!m_pb || w != m_lastWidth || h != m_lastHeigt) {
        m_pb = allocPixelBuffer(w, h, kCVPixelFormatType_420YpCbCr8Planar, kCVImageBufferYCbCrMatrix_ITU_R_601_4);
        if (!m_pb) {
            ZQV_INFO("create cvpixelbuffer error, return NULL");
            report("m_pb", 1);
            return nullptr;
        }
        m_lastWidth = w;
        m_lastHeigt = h;
    }
    m_pb->lockBaseAddress();
    libyuv::I420ToNV12(dec->picture->data[0], dec->picture->linesize[0], dec->picture->data[1],
                       dec->picture->linesize[1], dec->picture->data[2], dec->picture->linesize[2],
                       m_pb->baseAddressOfPlane(0), int(m_pb->bytesPerRowOfPlane(0)), m_pb->baseAddressOfPlane(1),
                       int(m_pb->bytesPerRowOfPlane(1)), w, h);
    m_pb->unlockBaseAddress();
    return m_pb;
}

bool HEVCIttiamDecoderFilter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    if (!sample || !sample->flvData()) {
        ZQV_ERROR("flvData is nil");
        report("flvDataErr", 1);
        return false;
    }
    const auto& data = *sample->flvData();
    std::uint32_t outPts = 0;
    auto pb = Process(data.data(), std::int32_t(data.size()), std::int64_t(sample->frameDescForDecoder().iPts),
                      sample->frameDescForDecoder().iFrameType, &outPts);
    if (!pb) {
        ZQV_INFO("pixel buffer is null");
        return false;
    }
    auto out = ZQMediaSample::initWithPixelBuffer(pb, *sample);
    if (!out) return false;
    out->setDecodedStamp(TimerUtils::getTickCount());
    out->setPts(outPts);
    out->setFrameDescForDecoder(sample->frameDescForDecoder());
    return passDownstream(out, this);
}

void HEVCIttiamDecoderFilter::saveDecYuvData(bool save) {
    saveYuvData_ = save;
    ZQV_INFO("saveYuvData = %d!", int(save));
}

void HEVCIttiamDecoderFilter::setStreamid(std::uint64_t streamId) {
    streamId_ = streamId;
    ZQV_INFO("streamid = %lld", static_cast<long long>(streamId));
}
