#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

// The process-wide push status of every registered RTMP url (source urls and
// the output urls of transcoding tasks), shared by the API calls that
// register urls and the status notifications, under one lock.
class PublishStreamStatus {
public:
    static constexpr uint32_t kNoStatus = 0xFFFFFFFFu;

    // Registers the url with no status yet; one registered already keeps its
    // status.
    static void add(const std::string& url);
    static void remove(const std::string& url);
    // Stores a new status; false when the url is not registered or its
    // status is unchanged.
    static bool change(const std::string& url, uint32_t status);
    static void clear();
    // Runs `f` under the lock (for bookkeeping that must move together with
    // the status map).
    static void locked(const std::function<void()>& f);
};
