#include "messaging/chatroom/ParlenSox.h"

#include <cstdlib>

namespace ParlenSox {

bool BlockBuffer::increase_capacity(std::size_t n) {
    if (n == 0) return true;
    if (blocks_ * kBlockSize - size_ >= n) return true;
    std::size_t need = size_ + n;
    std::size_t newBlocks = (need + kBlockSize - 1) / kBlockSize;
    if (newBlocks > kMaxBlocks) return false;
    auto* p = static_cast<std::uint8_t*>(std::malloc(newBlocks * kBlockSize));
    if (!p) return false;
    if (size_) std::memcpy(p, data_, size_);
    std::free(data_);
    data_ = p;
    blocks_ = newBlocks;
    return true;
}

void BlockBuffer::free() {
    std::free(data_);
    data_ = nullptr;
    size_ = blocks_ = 0;
}

bool BlockBuffer::append(const void* p, std::size_t n) {
    if (!increase_capacity(n)) return false;
    if (n) std::memcpy(data_ + size_, p, n);
    size_ += n;
    return true;
}

Pack& Pack::push_varstr(const void* p, std::size_t n) {
    if (n > 65535) throw PackError("push_varstr: varstr too big");
    push_uint16(std::uint16_t(n));
    buf_.append(p, n);
    return *this;
}

Pack& Pack::push_varstr32(const void* p, std::size_t n) {
    if (n > 4294967295ull) throw PackError("push_varstr32: varstr too big");
    push_uint32(std::uint32_t(n));
    buf_.append(p, n);
    return *this;
}

const std::uint8_t* Unpack::pop_fetch_ptr(std::size_t n) {
    if (left_ < n) throw UnpackError("pop_fetch_ptr: not enough data");
    auto p = cur_;
    cur_ += n;
    left_ -= n;
    return p;
}

std::uint64_t Unpack::get(std::size_t w, const char* what) {
    if (left_ < w) throw UnpackError(what);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < w; ++i) v |= std::uint64_t(cur_[i]) << (8 * i);
    cur_ += w;
    left_ -= w;
    return v;
}

}  // namespace ParlenSox
