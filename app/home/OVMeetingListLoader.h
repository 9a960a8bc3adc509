#pragma once
// Gathers a meeting list page by page into a controller's list.

#include <functional>
#include <memory>
#include <vector>

#include "service_middleware/requests/OVMeetingServices.h"

using OVMeetingPageFetch = void (*)(const std::any& loaded, OVMeetingListCompletion completed);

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
};

// Asks for the page after what the list holds, adds it, and goes on until
// the last page. A page that adds nothing also ends the load: the server's
// list shifted under the paging and the same page would be asked for again
// and again.
void OVGatherMeetingPages(const OVMeetingListLoad& load);
