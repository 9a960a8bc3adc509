#include "app/home/OVMeetingListLoader.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "shared/OVLoggerSetup.h"

namespace {

// One load's progress, shared by the completions of its pages.
struct Gathering {
    OVMeetingListLoad load;
    std::size_t pages = 0;
    // The pages seen so far, by their meetings' ids in order.
    std::set<std::vector<std::uint64_t>> seen;
    // With skipDuplicates, the records the list holds.
    std::set<std::string> held;
};

// A page is known by the meetings it names, not by their records: a server
// that answers the same page again may well have moved a field of a meeting
// in between (its time, its state), and such a page must still be taken for
// the repeat it is, or the list would show every meeting of it twice.
std::vector<std::uint64_t> pageKey(const std::vector<Orvane::MeetingStatus>& page) {
    std::vector<std::uint64_t> ids;
    ids.reserve(page.size());
    for (const auto& m : page) ids.push_back(m.meetingid());
    return ids;
}

void askForNextPage(const std::shared_ptr<Gathering>& g) {
    ++g->pages;
    g->load.fetch(
        *g->load.list,
        [g](const std::vector<Orvane::MeetingStatus>& page, bool last) {
            const auto& load = g->load;
            if (!load.stillCurrent()) return;
            auto& list = *load.list;
            if (!page.empty() && !g->seen.insert(pageKey(page)).second) {
                OVLogInfo("Meeting", "page " + std::to_string(g->pages) +
                                         " repeats an earlier page of the list; the list ends with " +
                                         std::to_string(list.size()) + " meetings");
                if (load.pageAdded) load.pageAdded();
                return;
            }
            std::size_t added = 0;
            bool full = false;
            for (const auto& m : page) {
                if (list.size() >= OVMeetingListMaxMeetings) {
                    full = true;
                    break;
                }
                if (load.skipDuplicates && !g->held.insert(m.SerializeAsString()).second) continue;
                list.push_back(m);
                ++added;
            }
            if (load.pageAdded) load.pageAdded();
            if (!full && (last || added == 0)) return;
            if (full || list.size() >= OVMeetingListMaxMeetings || g->pages >= OVMeetingListMaxPages) {
                OVLogInfo("Meeting", "the list stops at " + std::to_string(list.size()) + " meetings after " +
                                         std::to_string(g->pages) +
                                         " pages; the server's further meetings are left out");
                return;
            }
            askForNextPage(g);
        },
        [g] {
            const auto& load = g->load;
            if (!load.stillCurrent()) return;
            if (load.failed)
                load.failed();
            else if (load.pageAdded)
                load.pageAdded();
        });
}

}  // namespace

void OVGatherMeetingPages(const OVMeetingListLoad& load) {
    auto g = std::make_shared<Gathering>(Gathering{load, 0, {}, {}});
    if (load.skipDuplicates)
        for (const auto& m : *load.list) g->held.insert(m.SerializeAsString());
    askForNextPage(g);
}

void OVReloadMeetingList(OVMeetingListState& list, QObject* owner, OVMeetingPageFetch fetch, bool skipDuplicates,
                         std::function<void()> shown) {
    QPointer<QObject> alive(owner);
    const unsigned generation = ++list.generation;
    list.failed = false;
    auto gathered = std::make_shared<std::vector<Orvane::MeetingStatus>>();
    // `list` is the owner's: it is touched only after `alive` said the
    // owner is still there.
    OVGatherMeetingPages({fetch, gathered,
                          [alive, &list, generation] { return alive && generation == list.generation; }, skipDuplicates,
                          [&list, gathered, shown] {
                              *list.meetings = *gathered;
                              if (shown) shown();
                          },
                          [&list, shown] {
                              list.failed = true;
                              if (shown) shown();
                          }});
}
