#pragma once
// Gathers a meeting list page by page into a controller's list.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "service_middleware/requests/OVMeetingServices.h"

class QObject;

using OVMeetingPageFetch = void (*)(const std::any& loaded, OVMeetingListCompletion completed,
                                    OVMeetingListFailure failed);

struct OVMeetingListLoad {
    OVMeetingPageFetch fetch;
    std::shared_ptr<std::vector<Orvane::MeetingStatus>> list;
    // False once the list was emptied for a reload or its controller is gone:
    // later pages of this load are dropped.
    std::function<bool()> stillCurrent;
    // Leaves out meetings the list already holds (equal records).
    bool skipDuplicates = false;
    // Runs after each page was added.
    std::function<void()> pageAdded;
    // Given, runs instead of pageAdded when a page could not be had (the
    // service failed or answered in the wrong form); the load ends there.
    std::function<void()> failed;
};

// The most pages one load asks for, and the most meetings it keeps: far
// beyond the two months of meetings a list covers for anyone, so only a
// server that never reports a last page reaches them.
inline constexpr std::size_t OVMeetingListMaxPages = 50;
inline constexpr std::size_t OVMeetingListMaxMeetings = OVMeetingListMaxPages * OVMeetingListService::kPageSize;

// Asks for the page after what the list holds, adds it, and goes on until
// the last page. A page that adds nothing also ends the load: the server's
// list shifted under the paging and the same page would be asked for again
// and again. So does a page that repeats an earlier page of the load (the
// same meetings in the same order, whatever their fields say now; it is not
// added), and the bounds above (the list keeps what it has, cut at the
// most meetings); each of these ends is logged.
void OVGatherMeetingPages(const OVMeetingListLoad& load);

// One list a tab shows and the state of its latest load.
struct OVMeetingListState {
    std::shared_ptr<std::vector<Orvane::MeetingStatus>> meetings =
        std::make_shared<std::vector<Orvane::MeetingStatus>>();
    // Pages of an older load than this one are dropped.
    unsigned generation = 0;
    // The latest load could not reach the service: the list held is the one
    // before it (empty when there was none), and the list view says the
    // meetings could not be loaded rather than that there are none.
    bool failed = false;
};

// Loads `list` anew for `owner`, which holds it: the pages gather apart
// from the list shown, which each page replaces; a load that fails leaves
// the list as it was (with the pages it had, if any) and marks it failed.
// `shown` runs after each page and after the failure, while `owner` lives.
void OVReloadMeetingList(OVMeetingListState& list, QObject* owner, OVMeetingPageFetch fetch, bool skipDuplicates,
                         std::function<void()> shown);
