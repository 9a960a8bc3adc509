#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory_resource>
#include <mutex>

#include "media/transport/common/utils/AVframe.h"

// Ordered list of whole frames keyed by frame id (plain unsigned order: a
// publisher numbers its frames from 1 on, so its ids do not reach 2^32). A
// held frame owns its data buffer: "take" hands the buffer over with the
// record, "release" frees it.
class FrameHolder {
public:
    FrameHolder(uint32_t appId, uint32_t uid) : m_appId(appId), m_uid(uid) {}
    virtual ~FrameHolder();
    FrameHolder(const FrameHolder&) = delete;
    FrameHolder& operator=(const FrameHolder&) = delete;

    bool addFrame(const AVframe& frame);
    bool hasFrame(uint32_t frameId);
    uint32_t getFrameSize();
    bool getFirstFrame(AVframe& out);
    bool getAndEraseFirstFrame(AVframe& out);
    bool getAndEraseFrame(uint32_t frameId, AVframe& out);
    bool getAndEraseFirstIFrame(AVframe& out);
    bool skipToNextKeyFrame(AVframe& out, uint32_t keyFrameIdx, uint32_t now);
    void getAndEraseAllFrames(std::deque<AVframe>& out);
    void getAndEraseFrameLessThanId(uint32_t frameId, std::deque<AVframe>& out);
    void getAndEraseFrameInRange(uint32_t lowId, uint32_t highId, std::deque<AVframe>& out);
    // Releases every frame with an id up to and including frameId; the count released.
    uint32_t releaseFrameLessThanId(uint32_t frameId);
    bool eraseFrame(uint32_t frameId);
    bool eraseAndClearFrame(uint32_t frameId);
    void clearFrames();
    uint32_t getPlayTime(uint32_t frameInterval);
    uint32_t getSecondGopIFrameId();
    bool checkFrameSize(uint32_t limit, AVframe& out);

    // Frees a frame's data buffer.
    static void release(AVframe& f);

private:
    std::recursive_mutex m_mutex;
    std::pmr::unsynchronized_pool_resource m_pool;  // list nodes; used under m_mutex
    std::pmr::map<uint32_t, AVframe> m_frames{&m_pool};
    uint32_t m_appId;
    uint32_t m_uid;
};
