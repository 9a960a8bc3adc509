#include "media/audio/audio_engine/core/utility/CycBuffer.h"

#include <algorithm>
#include <cstring>

class CCycBuffer::Guard {
public:
    explicit Guard(zqwebrtc::CriticalSectionWrapper* l) : l_(l) {
        if (l_) l_->Enter();
    }
    ~Guard() {
        if (l_) l_->Leave();
    }

private:
    zqwebrtc::CriticalSectionWrapper* l_;
};

CCycBuffer::CCycBuffer(uint32_t capacity, bool locked)
    : storage_(new uint8_t[capacity ? capacity : 1]), capacity_(capacity) {
    if (locked) lock_.reset(zqwebrtc::CriticalSectionWrapper::CreateCriticalSection());
}

CCycBuffer::~CCycBuffer() { delete[] storage_; }

uint32_t CCycBuffer::freeSizeLocked() const {
    if (closed_) return 0;
    if (read_ > write_) return read_ - write_;
    if (read_ < write_) return capacity_ - (write_ - read_);
    return full_ ? 0 : capacity_;
}

uint32_t CCycBuffer::Write(const void* source, uint32_t n) {
    Guard g(lock_.get());
    if (n == 0 || n > freeSizeLocked()) return 0;
    const uint8_t* src = static_cast<const uint8_t*>(source);
    if (write_ < read_) {
        std::memcpy(storage_ + write_, src, n);
        write_ += n;
    } else {
        uint32_t first = std::min(n, capacity_ - write_);
        std::memcpy(storage_ + write_, src, first);
        write_ += first;
        if (write_ == capacity_) write_ = 0;
        if (n > first) {
            std::memcpy(storage_, src + first, n - first);
            write_ = n - first;
        }
    }
    mark_ = read_;
    if (write_ == read_) full_ = true;
    return n;
}

uint32_t CCycBuffer::readLocked(uint8_t* dst, uint32_t n) {
    uint32_t used = capacity_ - freeSizeLocked();
    uint32_t want = std::min(n, used);
    uint32_t taken = 0;
    while (taken < want) {
        uint32_t remaining = want - taken;
        if (read_ >= write_ || full_) {
            uint32_t k = std::min(remaining, capacity_ - read_);
            if (dst) std::memcpy(dst + taken, storage_ + read_, k);
            taken += k;
            read_ += k;
            if (read_ == capacity_) read_ = 0;
            full_ = false;
            remaining -= k;
        }
        if (remaining > 0 && read_ < write_) {
            uint32_t k = std::min(remaining, write_ - read_);
            if (dst) std::memcpy(dst + taken, storage_ + read_, k);
            taken += k;
            read_ += k;
        }
    }
    if (taken > 0 && read_ == write_) full_ = false;
    return taken;
}

bool CCycBuffer::Read(void* destination, uint32_t n, uint32_t& count) {
    Guard g(lock_.get());
    count = readLocked(static_cast<uint8_t*>(destination), n);
    return true;
}

bool CCycBuffer::Read(void* destination, uint32_t n) {
    Guard g(lock_.get());
    if (capacity_ - freeSizeLocked() < n) return false;
    readLocked(static_cast<uint8_t*>(destination), n);
    return true;
}

uint32_t CCycBuffer::GetFreeSize() {
    Guard g(lock_.get());
    return freeSizeLocked();
}

uint32_t CCycBuffer::GetUsedSize() {
    Guard g(lock_.get());
    return capacity_ - freeSizeLocked();
}

uint32_t CCycBuffer::GetBufferSize() {
    Guard g(lock_.get());
    return capacity_;
}

bool CCycBuffer::IsFull() {
    Guard g(lock_.get());
    return full_;
}

void CCycBuffer::Flush() {
    Guard g(lock_.get());
    read_ = write_ = 0;
    full_ = false;
}

void CCycBuffer::Resize(uint32_t newCapacity) {
    Guard g(lock_.get());
    uint32_t used = capacity_ - freeSizeLocked();
    if (used >= newCapacity) return;
    uint8_t* fresh = new uint8_t[newCapacity];
    readLocked(fresh, used);
    delete[] storage_;
    storage_ = fresh;
    capacity_ = newCapacity;
    read_ = 0;
    write_ = used;
    mark_ = 0;
    full_ = false;
}

uint32_t CCycBuffer::GetPosition() {
    Guard g(lock_.get());
    return capacity_ ? (read_ + capacity_ - mark_) % capacity_ : 0;
}

void CCycBuffer::SetPosition(uint32_t position) {
    Guard g(lock_.get());
    if (position < capacity_ - freeSizeLocked()) read_ = (mark_ + position) % capacity_;
}

void CCycBuffer::Clone(CCycBuffer& other) {
    if (&other == this || other.capacity_ != capacity_) return;  // only equal capacities
    Guard g(other.lock_.get());
    read_ = other.read_;
    write_ = other.write_;
    full_ = other.full_;
    mark_ = other.mark_;
    std::memcpy(storage_, other.storage_, capacity_);
}

void CCycBuffer::Lock() {
    Guard g(lock_.get());
    closed_ = true;
}

void CCycBuffer::UnLock() {
    Guard g(lock_.get());
    closed_ = false;
}
