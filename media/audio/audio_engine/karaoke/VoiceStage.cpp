#include "media/audio/audio_engine/karaoke/VoiceStage.h"

#include <algorithm>

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/utility/AudioResamplerEx.h"

namespace {
constexpr unsigned kChangerRate = 16000;
constexpr short kChangerSamples = 160;
}  // namespace

CVoiceStage::CVoiceStage(const char* owner, const void* tag) : owner_(owner), tag_(LogTag(tag)) {}

CVoiceStage::~CVoiceStage() {
    RemoveVoiceChanger();
    RemoveBeautifier();
    IAudioResamplerEx::Destroy(down_);
    IAudioResamplerEx::Destroy(up_);
}

void CVoiceStage::RemoveVoiceChanger() {
    delete changer_;
    changer_ = nullptr;
}

void CVoiceStage::RemoveBeautifier() {
    DestroyDsp(beautifier_);
    beautifier_ = nullptr;
}

void CVoiceStage::SetVeoMode(int option) {
    if (option == 0) {
        RemoveVoiceChanger();
        return;
    }
    if (!changer_) changer_ = IVoiceChangerToolbox::Create(static_cast<int>(kChangerRate), 1);
    if (changer_) changer_->SetVoiceEffectOption(static_cast<VoiceEffectOption>(option));
}

bool CVoiceStage::SetVoiceBeauifyEnable(bool enable) {
    if (enable == IsVoiceBeauifyEnabled()) return false;
    if (enable) {
        if (!beautifier_) beautifier_ = IAudioVoiceBeautify::Create();
        if (beautifier_) beautifier_->SetEnabled(true);
    } else {
        if (beautifier_) beautifier_->SetEnabled(false);
        RemoveBeautifier();
    }
    return true;
}

bool CVoiceStage::SetVoiceBeauify(VoiceBeautifyOption option, float a, float b) {
    if (!beautifier_) return false;
    beautifier_->SetVoiceBeautifyOption(option, a, b);
    return true;
}

bool CVoiceStage::IsVoiceBeauifyEnabled() const { return beautifier_ && beautifier_->GetEnabled(); }

bool CVoiceStage::Convert(IAudioResamplerEx*& conv, const int16_t* src, unsigned srcRate, unsigned srcCh, int16_t* dst,
                          unsigned dstRate, unsigned dstCh, const char* which) {
    if (!conv || conv->IsFormatChange(srcRate, srcCh, dstRate, dstCh)) {
        IAudioResamplerEx::Destroy(conv);
        const std::string place = GetPlaceString(which, __FILE__, __LINE__);
        conv = IAudioResamplerEx::Create(srcRate / 100, srcRate, srcCh, dstRate / 100, dstRate, dstCh, place.c_str());
    }
    if (!conv || !conv->Convert(src, srcRate * srcCh / 100, dst, dstRate * dstCh / 100)) {
        OutputDebugInfo("%s(%u): rate converter failed in %s.", owner_, tag_, which);
        return false;
    }
    return true;
}

// Every block is taken as 10 ms of its format, as the owners hand it. At a
// rate where 10 ms is no whole number of samples (22050 Hz) the converters
// refuse it, which is logged, and the block stays as it stands: without a
// copy to work on nothing is converted back over it. The mono
// copy is sized for 10 ms at the block's rate, whatever count it came with.
int CVoiceStage::Process(int16_t* data, int spc, int rate, int channels) {
    if ((!changer_ && !beautifier_) || !data || rate <= 0 || channels <= 0) return -1;
    const auto r = static_cast<unsigned>(rate), ch = static_cast<unsigned>(channels);
    work_.assign(std::max<size_t>({static_cast<size_t>(spc), r / 100, kChangerSamples}), 0);
    int result;
    if (changer_) {
        if (!Convert(down_, data, r, ch, work_.data(), kChangerRate, 1, "DownSample")) return -1;
        short count = kChangerSamples;
        result = changer_->Process(work_.data(), &count);
        Convert(up_, work_.data(), kChangerRate, 1, data, r, ch, "UpSample");
    } else {
        if (!Convert(down_, data, r, ch, work_.data(), r, 1, "DownSample")) return -1;
        result = beautifier_->VoiceBeautifyProcess(work_.data(), spc, rate, 1);
        Convert(up_, work_.data(), r, 1, data, r, ch, "UpSample");
    }
    return result;
}
