#include "app/home/OVMeetingListLoader.h"

void OVGatherMeetingPages(const OVMeetingListLoad& load) {
    load.fetch(*load.list, [load](const std::vector<Orvane::MeetingStatus>& page, bool last) {
        if (!load.stillCurrent()) return;
        auto& list = *load.list;
        std::size_t added = 0;
        for (const auto& m : page) {
            bool present = false;
            if (load.skipDuplicates)
                for (const auto& have : list) present = present || have.SerializeAsString() == m.SerializeAsString();
            if (present) continue;
            list.push_back(m);
            ++added;
        }
        if (load.pageAdded) load.pageAdded();
        if (!last && added > 0) OVGatherMeetingPages(load);
    });
}
