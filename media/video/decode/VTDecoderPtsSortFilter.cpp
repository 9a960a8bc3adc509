#include "media/video/decode/VTDecoderPtsSortFilter.h"

#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/ZQVideolibLoger.h"

namespace {
bool isKey(const ZQMediaSample& s) {
    const int t = s.frameDescForDecoder().iFrameType;
    return t == 0 || t == 4;
}
bool isDirect(const ZQMediaSample& s) {
    const auto& d = s.frameDescForDecoder();
    return d.iFrameType == 1 && d.iDts == d.iPts;
}
void insertInOrder(std::deque<ZQMediaSample::Ref>& list, const ZQMediaSample::Ref& s) {
    auto it = list.end();
    while (it != list.begin()) {
        auto prev = std::prev(it);
        if ((*prev)->pts() < s->pts()) break;
        it = prev;
    }
    list.insert(it, s);
}
}  // namespace

void VTDecoderPtsSortFilter::addSampleToBuffer(const ZQMediaSample::Ref& s) {
    if (decPtsBuffers_.empty()) {
        if (isDirect(*s)) {
            sampleBuffers_.clear();
            decPtsBuffers_.clear();
            sampleBuffers_.push_back(s);
        } else if (!isKey(*s)) {
            decPtsBuffers_.push_back(s);
        } else {
            insertInOrder(sampleBuffers_, s);
        }
        return;
    }
    const auto& last = decPtsBuffers_.back();
    if (isDirect(*s)) {
        sampleBuffers_.clear();
        decPtsBuffers_.clear();
        sampleBuffers_.push_back(s);
    } else if (s->pts() < last->pts()) {
        if (!isKey(*s)) {
            insertInOrder(decPtsBuffers_, s);
        } else {
            sampleBuffers_.clear();
            decPtsBuffers_.clear();
            sampleBuffers_.push_back(s);
        }
    } else if (s->pts() == last->pts()) {
        ZQV_INFO("this pts=%lld, last pts=%lld,i=%d ", static_cast<long long>(s->pts()),
                 static_cast<long long>(last->pts()), int(sampleBuffers_.size()));
    } else if (!isKey(*s)) {
        sampleBuffers_.insert(sampleBuffers_.end(), decPtsBuffers_.begin(), decPtsBuffers_.end());
        decPtsBuffers_.clear();
        decPtsBuffers_.push_back(s);
    } else {
        decPtsBuffers_.push_back(s);
        sampleBuffers_.insert(sampleBuffers_.end(), decPtsBuffers_.begin(), decPtsBuffers_.end());
        decPtsBuffers_.clear();
    }
}

ZQMediaSample::Ref VTDecoderPtsSortFilter::getMediaSample() {
    if (sampleBuffers_.empty()) return nullptr;
    auto s = sampleBuffers_.front();
    sampleBuffers_.pop_front();
    return s;
}

bool VTDecoderPtsSortFilter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    if (!sample) return false;
    addSampleToBuffer(sample);
    auto head = getMediaSample();
    if (!head) return true;
    head->setDecodedStamp(TimerUtils::getTickCount());
    return passDownstream(head, this);
}

void VTDecoderPtsSortFilter::cleanBuffer() {
    auto ready = std::move(sampleBuffers_);
    sampleBuffers_.clear();
    decPtsBuffers_.clear();
    for (auto& s : ready) {
        s->setShouldNotRende(true);
        passDownstream(s, this);
        ZQV_INFO("pts:%llu discard", static_cast<unsigned long long>(s->pts()));
    }
}
