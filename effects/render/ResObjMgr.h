#pragma once
// Cache of loaded resources keyed by a MurmurHash2A of their normalised
// path (backslashes become slashes), so that every user of one file shares
// one object. The cache holds no reference of its own: an entry goes when
// its resource is destroyed or the cache is cleared.
//
// Each entry also keeps its path: two paths whose keys collide are two
// entries, never one object handed to the other path. Releasing a resource
// removes the entry of its path, whichever resource that entry holds (after
// the cache was cleared, a newer load of the path).

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace SaffraFilter {

class HashMurmur2A {
public:
    void begin() { hash_ = tail_ = count_ = size_ = 0; }
    void addAligned(const void* data, size_t length) { add(static_cast<const uint8_t*>(data), length); }
    void addUnaligned(const void* data, size_t length) { add(static_cast<const uint8_t*>(data), length); }
    uint32_t end() {
        mix(hash_, tail_);
        mix(hash_, size_);
        hash_ ^= hash_ >> 13;
        hash_ *= kM;
        hash_ ^= hash_ >> 15;
        return hash_;
    }

private:
    static constexpr uint32_t kM = 0x5bd1e995;
    static void mix(uint32_t& h, uint32_t k) {
        k *= kM;
        k ^= k >> 24;
        k *= kM;
        h *= kM;
        h ^= k;
    }
    void addTail(const uint8_t*& data, size_t& length) {
        while (length && (length < 4 || count_)) {
            tail_ |= uint32_t(*data++) << (count_ * 8);
            ++count_;
            --length;
            if (count_ == 4) {
                mix(hash_, tail_);
                tail_ = count_ = 0;
            }
        }
    }
    void add(const uint8_t* data, size_t length) {
        size_ += static_cast<uint32_t>(length);
        addTail(data, length);
        while (length >= 4) {
            uint32_t k;
            memcpy(&k, data, 4);  // little-endian hosts only, as the key format assumes
            mix(hash_, k);
            data += 4;
            length -= 4;
        }
        addTail(data, length);
    }
    uint32_t hash_ = 0, tail_ = 0, count_ = 0, size_ = 0;
};

inline std::string NormalisedResPath(const std::string& path) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

inline uint32_t ResPathKey(const std::string& normalised) {
    HashMurmur2A h;
    h.begin();
    h.addUnaligned(normalised.data(), normalised.size());
    return h.end();
}

template <typename Res, typename Param>
class ResObjMgr {
public:
    virtual ~ResObjMgr() = default;
    virtual Res* load(const std::string& path, const Param& param) = 0;

    // The cached resource with one more reference, or a new one.
    Res* createResObj(const std::string& path, const Param& param) {
        const std::string normalised = NormalisedResPath(path);
        const uint32_t key = ResPathKey(normalised);
        std::lock_guard<std::mutex> lock(mutex_);
        auto& bucket = cache_[key];
        for (auto& e : bucket) {
            if (e.path == normalised) {
                e.res->incRef();
                return e.res;
            }
        }
        Res* res = load(normalised, param);
        if (res != nullptr) {
            res->setFilePath(normalised.c_str());
            bucket.push_back({normalised, res});
        } else if (bucket.empty()) {
            cache_.erase(key);
        }
        return res;
    }

    void releaseResObj(Res* res) {
        if (res == nullptr) return;
        const std::string normalised = NormalisedResPath(res->filePath());
        const uint32_t key = ResPathKey(normalised);
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = cache_.find(key);
        if (it == cache_.end()) return;
        auto& bucket = it->second;
        for (auto e = bucket.begin(); e != bucket.end(); ++e) {
            if (e->path == normalised) {
                bucket.erase(e);
                break;
            }
        }
        if (bucket.empty()) cache_.erase(it);
    }

    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        cache_.clear();
    }
    size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const auto& b : cache_) n += b.second.size();
        return n;
    }

private:
    struct Entry {
        std::string path;
        Res* res;
    };
    mutable std::mutex mutex_;
    std::map<uint32_t, std::vector<Entry>> cache_;
};

}  // namespace SaffraFilter
