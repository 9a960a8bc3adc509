#include "media/video/encode/EncodeCallbackFilter.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "media/video/encode/NALUnit.h"
#include "media/video/encode/PsnrProcessFilter.h"
#include "platform/coremedia/VideoToolbox.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/ZQVideolibLoger.h"

EncodeCallbackFilter::EncodeCallbackFilter(std::weak_ptr<ZQVideoLiveEncodeDelegate> delegate)
    : delegate_(std::move(delegate)), psnrProcessFilter_(std::make_shared<PsnrProcessFilter>()) {}

bool EncodeCallbackFilter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    if (!sample) return false;
    const std::int64_t code = sample->naluType();
    const bool result =
        (code >= 20001 && code <= 29999) ? processH265MediaSample(sample) : processH264MediaSample(sample);
    if (bEnablePsnr_) CalcFramePsnr(sample);
    CalcTimeFromCapture2FinishEncode(*sample);
    return result;
}

void EncodeCallbackFilter::CalcFramePsnr(const ZQMediaSample::Ref& sample) {
    const std::uint32_t now = TimerUtils::getTickCount();
    if (lastTime_ == 0) lastTime_ = now;
    const std::int64_t code = sample->naluType();
    const bool hevc = code >= 20001 && code <= 29999;
    if (hevc && !platform::VTIsHardwareDecodeSupported(platform::fourCC('h', 'v', 'c', '1'))) {
        ZQV_ERROR("not support HEVCHardwareDecode!");
        return;
    }
    if (psnrProcess_) {
        if (psnrProcessFilter_->processMediaSample(sample, this)) ++psnrProcessSucessNum_;
        ++psnrProcessNum_;
    }
    if (psnrProcessNum_ > 3 || psnrProcessSucessNum_ > 2) {
        psnrProcess_ = false;
        if (auto encoder = psnrProcessFilter_->encodeFilter()) encoder->saveEncYuvData(false);
        psnrProcessFilter_->saveDecYuvData(false);
        psnrProcessFilter_->destroyDecoder();
        psnrProcessNum_ = psnrProcessSucessNum_ = 0;
        lastTime_ = now;
    }
    const bool keyFrame = code == 20019 || code == 20020 || code == 10005;
    if (now - lastTime_ > calcFramePsnrInterVal_ * 1000u && keyFrame) {
        psnrProcessFilter_->setDecoderType(hevc ? 2 : 0);
        psnrProcessFilter_->processMediaSample(sample, this);
        psnrProcess_ = true;
        if (auto encoder = psnrProcessFilter_->encodeFilter()) encoder->saveEncYuvData(true);
        psnrProcessFilter_->saveDecYuvData(true);
        lastTime_ = now;
    }
}

void EncodeCallbackFilter::setDelegate(std::weak_ptr<ZQVideoLiveEncodeDelegate> delegate) {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

void EncodeCallbackFilter::deliver(const std::uint8_t* data, std::size_t size, std::int64_t type,
                                   const ZQMediaSample& sample) {
    std::shared_ptr<ZQVideoLiveEncodeDelegate> delegate;
    {
        std::lock_guard<std::mutex> lock(delegateMutex_);
        delegate = delegate_.lock();
    }
    if (!delegate) return;
    delegate->onEncodedFrame(std::vector<std::uint8_t>(data, data + size), type, std::int64_t(sample.pts()),
                             std::int64_t(sample.dts()), 0, 0);
}

bool EncodeCallbackFilter::processH264MediaSample(const ZQMediaSample::Ref& sample) {
    auto sb = sample->sampleBuffer();
    if (!sb || !sb->dataBuffer()) return false;
    const auto& block = sb->dataBuffer();
    const std::uint8_t* data = block->data();
    std::int32_t length = std::int32_t(block->dataLength());
    skipSEIdata(data, length);
    if (length <= 4) return false;
    const std::uint8_t h = data[4];
    std::int64_t code = 0;
    if ((h & 0x1f) == 5) {
        staticString_ = "gop statistic pts:" + staticString_ + " p:" + std::to_string(pframeCount_) +
                        " b:" + std::to_string(bframeCount_);
        ZQV_INFO("%s", staticString_.c_str());
        staticString_ = std::to_string(static_cast<long long>(sample->pts()));
        pframeCount_ = bframeCount_ = 0;
        code = 10005;
    } else if ((h & 0x1f) == 1) {
        if (h == 0x01) {
            ++bframeCount_;
            code = 10001;
        } else {
            ++pframeCount_;
            code = 10041;
        }
    } else {
        return false;
    }
    if (code == 10005) {
        const auto& format = sb->formatDescription();
        const std::uint8_t* set = nullptr;
        std::size_t size = 0;
        if (format && format->getParameterSetAtIndex(0, &set, &size) == platform::noErr)
            deliver(set, size, 10007, *sample);
        if (format && format->getParameterSetAtIndex(1, &set, &size) == platform::noErr)
            deliver(set, size, 10008, *sample);
    }
    deliver(data, std::size_t(length), code, *sample);
    return true;
}

bool EncodeCallbackFilter::processH265MediaSample(const ZQMediaSample::Ref& sample) {
    const std::int64_t code = sample->naluType();
    if ((code == 20019 || code == 20020) && sample->extraData()) {
        deliver(sample->extraData()->data(), sample->extraData()->size(), 20032, *sample);
    }
    if (!sample->flvData()) return false;
    // Every unit in start-code form (the coded data carries a length in
    // front of each unit, not only the first).
    std::vector<std::uint8_t> bytes(*sample->flvData());
    std::size_t off = 0;
    while (off + 4 <= bytes.size()) {
        const std::size_t len = getIntFromBigEndian(bytes.data() + off);
        bytes[off] = bytes[off + 1] = bytes[off + 2] = 0;
        bytes[off + 3] = 1;
        if (len == 0 || off + 4 + len > bytes.size()) break;
        off += 4 + len;
    }
    deliver(bytes.data(), bytes.size(), code, *sample);
    return true;
}

void EncodeCallbackFilter::CalcTimeFromCapture2FinishEncode(const ZQMediaSample& sample) {
    // The capture sources stamp frames with the 32-bit tick count: the
    // difference is taken modulo 2^32 so it stays right across a wrap.
    const std::uint32_t elapsed = TimerUtils::getTickCount() - std::uint32_t(sample.pts());
    captureToEncodeSum_ += elapsed;
    ++captureToEncodeCount_;
}

std::uint64_t EncodeCallbackFilter::getTimeFromCapture2FinishEncode() {
    const std::uint64_t count = captureToEncodeCount_.exchange(0);
    const std::uint64_t sum = captureToEncodeSum_.exchange(0);
    return count ? sum / count : 0;
}

namespace {
std::mutex& dumpMutex() {
    static std::mutex m;
    return m;
}
std::FILE*& dumpFile() {
    static std::FILE* f = nullptr;
    return f;
}
}  // namespace

bool EncodeCallbackFilter::openDumpFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(dumpMutex());
    if (dumpFile()) std::fclose(dumpFile());
    dumpFile() = std::fopen(path.c_str(), "wb");
    return dumpFile() != nullptr;
}

void EncodeCallbackFilter::closeDumpFile() {
    std::lock_guard<std::mutex> lock(dumpMutex());
    if (dumpFile()) std::fclose(dumpFile());
    dumpFile() = nullptr;
}

void EncodeCallbackFilter::writeData(const platform::CMBlockBufferRef& buffer) {
    if (!buffer) return;
    std::lock_guard<std::mutex> lock(dumpMutex());
    std::FILE* f = dumpFile();
    if (!f) return;
    static const std::uint8_t kStartCode[4] = {0, 0, 0, 1};
    const std::uint8_t* data = buffer->data();
    const std::size_t total = buffer->dataLength();
    std::size_t off = 0;
    while (data && total - off > 4) {
        const std::size_t len = getIntFromBigEndian(data + off);
        // A length running past the buffer ends the dump there: only the
        // buffer's own bytes are written.
        if (len > total - off - 4) break;
        std::fwrite(kStartCode, 1, sizeof kStartCode, f);
        std::fwrite(data + off + 4, 1, len, f);
        std::fflush(f);
        off += 4 + len;
    }
}

std::string EncodeCallbackFilter::getPathForWrite() {
    const char* docs = std::getenv("XDG_DOCUMENTS_DIR");
    if (docs && *docs) return docs;
    const char* home = std::getenv("HOME");
    return (std::filesystem::path(home && *home ? home : ".") / "Documents").string();
}
