// Launch, activation, termination and page tracking of the facade.
#include <cmath>
#include <cstdio>

#include "analytics/base/StatvoApplication.h"
#include "analytics/base/StatvoLogger.h"
#include "analytics/sdk/OSXStatvoSDK.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonFile.h"

namespace statvo {

namespace {

constexpr double kDoCycleSeconds = 300;
constexpr double kDoMinimumSeconds = 900;
// How long termination waits for its launch report and exit time to be stored.
constexpr std::chrono::milliseconds kTerminateBound{2000};

// Whole milliseconds of a time in seconds. The times come from a millisecond
// clock, so the nearest millisecond is the exact one (cutting off would turn
// a difference such as 0.1 s into 99 ms).
std::string ms(double seconds) { return std::to_string(std::llround(seconds * 1000)); }

std::filesystem::path lastExitPath() { return platform::Bundle::documentsDirectory() / "last_exit_info.dat"; }

}  // namespace

std::optional<LastExitTimeAndVersion> OSXStatvoSDK::readLastExitInfoFromFile() {
    auto j = platform::JsonFile::read(lastExitPath());
    if (!j || !j->is_object()) return std::nullopt;
    return LastExitTimeAndVersion::initWithCoder(*j);
}

void OSXStatvoSDK::saveLastExitInfoToFile() {
    platform::JsonFile::write(lastExitPath(), last_exit_info.encodeWithCoder());
}

void OSXStatvoSDK::appStartLaunch(std::int64_t nowMs) {
    // On the SDK queue, at the end of the start's work.
    double t = static_cast<double>(nowMs) / 1000.0;
    auto record = readLastExitInfoFromFile();
    bool newInstall = false;
    bool update = false;
    std::string version = getAppInfo()->appVersion();
    if (record) {
        update = !record->last_exit_version || *record->last_exit_version != version;
        last_exit_info = *record;
    } else {
        last_exit_info = LastExitTimeAndVersion{};
        last_exit_info.last_exit_time = -1;
        newInstall = true;
    }
    last_exit_info.last_exit_version = version;
    saveLastExitInfoToFile();
    if (newInstall || update) reportInstall(newInstall);
    appa_stime = t;
}

void OSXStatvoSDK::appFinishLaunch() {
    double t = nowSeconds();
    auto self = shared_from_this();
    getOSXStatvoSDKQueue()->async([self, t] { self->appa_dtime = t - self->appa_stime; });
}

void OSXStatvoSDK::calculateFtime() {
    double last = last_exit_info.last_exit_time.value_or(-1);
    appa_ftime = last == -1 ? 0 : appa_stime - last;
}

void OSXStatvoSDK::appEnterForeground() {
    double t = nowSeconds();
    auto self = shared_from_this();
    getOSXStatvoSDKQueue()->async([self, t] {
        if (std::abs(t - self->appa_stime) >= 2) {
            self->appa_stime = t;
            self->appa_dtime = 0;
        }
        self->getAppInfo()->setSessionid(getNewSessionID());
        self->calculateFtime();
        if (self->isAutoReport()) {
            self->reportRunEvent(self->currentUid());
            self->reportDo();
        }
    });
}

void OSXStatvoSDK::appEnterBackgroundOrExit() {
    double t = nowSeconds();
    auto self = shared_from_this();
    auto done = platform::DispatchSemaphore::create(0);
    auto queue = getOSXStatvoSDKQueue();
    queue->async([self, t, done] {
        self->last_exit_info.last_exit_time = t;
        self->saveLastExitInfoToFile();
        self->appa_ltime = t - self->appa_stime;
        if (self->isAutoReport()) self->reportAppa();
        // The launch report is built by the block after this one; the
        // semaphore is signalled once it is stored.
        self->getOSXStatvoSDKQueue()->async([self, done] {
            self->uploaderInQueue->getTransport()->flush(kTerminateBound);
            done->signal();
        });
    });
    // The process is about to end: wait (bounded) for the exit time and the
    // launch report to reach the disk, unless called from the SDK queue itself.
    if (!queue->isCurrent()) done->wait(kTerminateBound);
}

void OSXStatvoSDK::reportAppa() {
    auto self = shared_from_this();
    getOSXStatvoSDKQueue()->async([self] {
        auto e = std::make_shared<StatvoAppaEvent>();
        e->uid = self->currentUid();
        e->stime = ms(self->appa_stime);
        e->ltime = ms(self->appa_ltime);
        e->dtime = ms(self->appa_dtime);
        e->ftime = ms(self->appa_ftime);
        e->parm = self->pageChangeSequence;
        self->pageChangeSequence.clear();
        STATVO_LOG_INFO("Statvo Appa s:%s f:%s l:%s d:%s", e->stime.c_str(), e->ftime.c_str(), e->ltime.c_str(),
                        e->dtime.c_str());
        self->uploaderInQueue->addEventIntoQueue(*e);
    });
}

void OSXStatvoSDK::reportDo() {
    // On the SDK queue: the do report goes ahead of everything waiting.
    auto e = std::make_shared<StatvoDoEvent>();
    e->uid = currentUid();
    lastReportDoTime = nowSeconds();
    uploaderInQueue->addEventIntoQueueAtFirstPosition(*e);
    if (!isReportDoCycleStarted) {
        isReportDoCycleStarted = true;
        startReportDoCycle();
    }
}

void OSXStatvoSDK::startReportDoCycle() {
    // On the SDK queue; one tick of the cycle, which then schedules the next.
    if (nowSeconds() - lastReportDoTime < kDoMinimumSeconds) {
        STATVO_LOG_ERROR("Report Do Too Fast.");
    } else if (StatvoApplication::isActive()) {
        reportDo();
    } else {
        STATVO_LOG_ERROR("App is not in active state");
    }
    std::weak_ptr<OSXStatvoSDK> weak = weak_from_this();
    getOSXStatvoSDKQueue()->after(std::chrono::milliseconds(static_cast<long long>(kDoCycleSeconds * 1000)), [weak] {
        if (auto self = weak.lock()) self->startReportDoCycle();
    });
}

void OSXStatvoSDK::enterPage(std::uint64_t uid, const nlohmann::json& pageId) {
    if (!pageId.is_string()) {
        STATVO_LOG_ERROR("pageId not valid");
        return;
    }
    std::string page = pageId.get<std::string>();
    double t = nowSeconds();
    auto self = shared_from_this();
    getOSXStatvoSDKQueue()->async([self, uid, page, t] {
        if (self->nextPageId && page == *self->nextPageId) {
            auto e = std::make_shared<StatvoPageEvent>();
            e->uid = uid;
            e->page = self->currentPageId.value_or("");
            e->npage = *self->nextPageId;
            e->stime = ms(self->currentPageTime);
            e->ltime = ms(self->currentPageLeaveTime - self->currentPageTime);
            e->dtime = ms(t - self->currentPageLeaveTime);
            e->parm = self->currentPageParm.value_or("");
            if (!self->pageChangeSequence.empty()) self->pageChangeSequence += ";";
            self->pageChangeSequence += e->page;
            STATVO_LOG_INFO("Statvo Page l:%s d:%s", e->ltime.c_str(), e->dtime.c_str());
            self->uploaderInQueue->addEventIntoQueue(*e);
        } else {
            STATVO_LOG_ERROR("Statvo The Page Enter No Match Leave");
        }
        self->currentPageId = page;
        self->currentPageTime = t;
        self->currentPageLeaveTime = t;
        self->nextPageId.reset();
        self->currentPageParm.reset();
    });
}

void OSXStatvoSDK::leavePageId(const nlohmann::json& pageId, const nlohmann::json& destPageId,
                               const nlohmann::json& pageParm, bool) {
    if (!pageId.is_string()) {
        STATVO_LOG_ERROR("pageId not valid");
        return;
    }
    if (!destPageId.is_string()) {
        STATVO_LOG_ERROR("destPageId not valid");
        return;
    }
    std::string page = pageId.get<std::string>();
    std::string dest = destPageId.get<std::string>();
    std::string parm = pageParm.is_string() ? pageParm.get<std::string>() : std::string();
    double t = nowSeconds();
    auto self = shared_from_this();
    getOSXStatvoSDKQueue()->async([self, page, dest, parm, t] {
        if (self->currentPageId && page == *self->currentPageId) {
            self->currentPageLeaveTime = t;
            self->nextPageId = dest;
            self->currentPageParm = parm;
        } else {
            STATVO_LOG_ERROR("Statvo The Page Leave No Match Enter");
            self->currentPageId.reset();
            self->nextPageId.reset();
            self->currentPageParm.reset();
            self->currentPageTime = self->currentPageLeaveTime = t;
        }
    });
}

OSXStatvoSDK::Snapshot OSXStatvoSDK::snapshot() {
    Snapshot s;
    auto self = shared_from_this();
    getOSXStatvoSDKQueue()->sync([&] {
        s.appa_stime = appa_stime;
        s.appa_ltime = appa_ltime;
        s.appa_dtime = appa_dtime;
        s.appa_ftime = appa_ftime;
        s.currentPageId = currentPageId.value_or("");
        s.nextPageId = nextPageId.value_or("");
        s.currentPageParm = currentPageParm.value_or("");
        s.pageChangeSequence = pageChangeSequence;
        s.isReportDoCycleStarted = isReportDoCycleStarted;
        s.lastReportDoTime = lastReportDoTime;
    });
    return s;
}

}  // namespace statvo
