#pragma once
// A window of recently seen push sequence numbers: answers duplicates, and
// for broadcasts measures gaps and late arrivals as it halves.
#include <cstdint>
#include <set>

namespace Service {

template <class Seq, int N>
class ProtoSeqMgr {
public:
    ProtoSeqMgr(Seq first, int cap, uint64_t now) : capacity(cap), lastActiveMs(now) { seqs.insert(first); }

    bool isDup(Seq n, uint64_t now, uint64_t idleMs) {
        if (now - lastActiveMs > idleMs) {
            seqs.clear();
            floorSeq = 0;
            maxSeq = 0;
            disorderCount = 0;
            return false;
        }
        return seqs.count(n) != 0;
    }
    // Unicast: a full window is emptied.
    void addSeq(Seq n, uint64_t now) {
        if (int(seqs.size()) >= capacity) seqs.clear();
        seqs.insert(n);
        lastActiveMs = now;
    }
    // Broadcast: numbers at or below the floor are late and not kept.
    void addSeq2(Seq n, uint64_t now) {
        if (n > floorSeq) {
            seqs.insert(n);
            lastActiveMs = now;
            if (n > maxSeq) {
                maxSeq = n;
                return;
            }
        }
        ++disorderCount;
    }
    void getHalf(Seq n, std::set<Seq>& evicted, uint64_t& disorder, uint64_t now) {
        if (capacity > 1) {
            for (int i = 0; i < capacity / 2 && !seqs.empty(); ++i) {
                Seq s = *seqs.begin();
                evicted.insert(s);
                floorSeq = s;
                seqs.erase(seqs.begin());
            }
        }
        seqs.insert(n);
        lastActiveMs = now;
        disorder = disorderCount;
        disorderCount = 0;
    }
    size_t size() const { return seqs.size(); }

    int capacity;
    Seq floorSeq = 0;
    std::set<Seq> seqs;
    Seq maxSeq = 0;
    uint64_t disorderCount = 0;
    uint64_t lastActiveMs;
};

}  // namespace Service
