#include "media/audio/audio_engine/karaoke/pitch/HanningWindow.h"

#include <algorithm>
#include <cmath>

void CHanningWindow::CreateHanningTable() {
    table_.resize(size_t(std::max(half_, 0)));
    for (int i = 0; i < half_; ++i) table_[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * M_PI * (i + 1) / n_));
}

float CHanningWindow::weight(int i) {
    if (table_.empty()) CreateHanningTable();
    if (i < 0 || i >= n_ || table_.empty()) return 0.0f;
    // An odd length's middle sample has no table entry: it weighs 1.
    const size_t k = size_t(i < half_ ? i : n_ - 1 - i);
    return k < table_.size() ? table_[k] : 1.0f;
}

bool CHanningWindow::Process(float* buffer, int length) {
    if (table_.empty()) CreateHanningTable();
    if (length != n_) return false;
    if (length <= 1 || !buffer) return true;
    for (int i = 0; i < length; ++i) buffer[i] *= weight(i);
    return true;
}

float CHanningWindow::ProcessSample(float sample, int index) { return sample * weight(index); }

void CHanningWindow::GetHalfWindowTable(float* out) {
    if (table_.empty()) CreateHanningTable();
    std::copy(table_.begin(), table_.end(), out);
}
