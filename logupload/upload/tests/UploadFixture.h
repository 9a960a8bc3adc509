#pragma once
// The whole road of a log upload on loopback: signalling peer with the log
// service's side, TLS object-storage peer, the real service core bound to a
// uid, and a fresh upload machine over a fresh channel service, compressor and
// registry. Retries are collected instead of waiting 30 s; fireRetries() runs
// the due ones (the settable clock of the machine).

#include "logupload/log/tests/LogFixture.h"

#include "logupload/log/CWLogUtil.h"
#include "logupload/log/CWLogger.h"
#include "logupload/upload/CWLogUploadService.h"
#include "logupload/upload/tests/ClientStack.h"
#include "testing/log_peer/LogPeer.h"
#include "testing/log_peer/ZipReader.h"
#include "testing/object_storage_peer/ObjectStoragePeer.h"
#include "testing/signalling_peer/ServicePeer.h"
#include "testing/signalling_peer/SignallingPeer.h"

namespace logupload_test {

inline constexpr std::uint64_t kUid = 900001;

// Every transition the machine reports, in order.
class Transitions : public CWLogUploadServiceProtocol {
public:
    void cwLogUploadStateChangedFrom(unsigned from, unsigned to) override {
        std::lock_guard<std::mutex> l(mu);
        seen.emplace_back(from, to);
    }
    void cwLogUploadSuccessed(const std::string& url) override {
        std::lock_guard<std::mutex> l(mu);
        successes.push_back(url);
    }
    void cwLogUploadFailed(const std::optional<platform::Error>& e) override {
        std::lock_guard<std::mutex> l(mu);
        failures.push_back(e ? e->code : 0);
    }
    std::vector<std::pair<unsigned, unsigned>> all() {
        std::lock_guard<std::mutex> l(mu);
        return seen;
    }
    std::mutex mu;
    std::vector<std::pair<unsigned, unsigned>> seen;
    std::vector<std::string> successes;
    std::vector<std::int64_t> failures;
};

class UploadFixture : public cwlog_test::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        logPeer.install(service);
        ASSERT_TRUE(signalling.start());
        ASSERT_TRUE(storage.start());
        storage.addCredentials("AK-test", "SK-test", "TOKEN-test");
        logPeer.setCredentials(credentials());
        CWAliyunService::setTrustedCertificateFile(cert.writeCertificate((dir / "ca.pem").string()));
        CWAliyunService::setTokenWaitMarginMs(1000);

        auto& log = CWLog::sharedInstance();
        log.addLogger(CWLogger::fileLoggerWithModule(CWLogModule::moduleWithName("Parlen")));
        log.addLogger(CWLogger::fileLoggerWithModule(CWLogModule::moduleWithName("ZQServiceSDK")));

        if (!inProcessClient()) return;
        ASSERT_TRUE(ClientStack::startCore(signalling.lookupPorts(), signalling.accessPointPorts().at(0)));
        CWLogChannelService::setCallTimeoutMs(3000);  // after the core's start, which resets it
        makeMachine();
        ASSERT_TRUE(ClientStack::bind(channel, kUid));
        log.setAppId(4242);
        log.setUid(kUid);
    }
    // False: the client runs in other processes; only the peers run here.
    virtual bool inProcessClient() const { return true; }
    void TearDown() override {
        // Let work already queued finish before the parts go away.
        if (machine) drainUntil([&] { return !machine->isDoingTask(); }, std::chrono::seconds(5));
        if (channel) channel->close();  // the channel holds its receivers
        if (inProcessClient()) ClientStack::stopCore();
        machine.reset();
        channel.reset();
        storage.stop();
        signalling.stop();
        CWAliyunService::setTrustedCertificateFile("");
        CWLogChannelService::setCallTimeoutMs(10000);
        CWAliyunService::setTokenWaitMarginMs(2000);
        LogFixture::TearDown();
    }
    // A machine over a channel service, registry and uploader of its own, as
    // a new run of the process makes them.
    void makeMachine() {
        if (channel) channel->close();
        channel = std::make_shared<CWLogChannelService>();
        CWLogUploadService::Parts parts;
        parts.channel = channel;
        parts.compressor = &compressor;
        parts.uploads = std::make_shared<CWUploadUtil>();
        parts.uploads->registerUploader(std::make_shared<CWAliyunUploader>(channel));
        parts.scheduleRetry = [this](std::chrono::milliseconds delay, std::function<void()> work) {
            std::lock_guard<std::mutex> l(retryMu);
            EXPECT_EQ(delay, std::chrono::milliseconds(30000));
            retries.push_back(std::move(work));
        };
        machine = CWLogUploadService::create(parts);
        machine->setDelegate(transitions);
    }
    nlohmann::json credentials() const {
        return {{"code", 0},
                {"msg", "succ"},
                {"accessKeyId", "AK-test"},
                {"accessKeySecret", "SK-test"},
                {"securityToken", "TOKEN-test"},
                {"bucketName", "logs"},
                {"bucketDns", "logs.storage.invalid"},
                {"endpoint", storage.endpointHost()},
                {"expiration", 0}};
    }
    static bool drainUntil(const std::function<bool()>& p, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        return platform::drainMainQueueUntil(p, bound);
    }
    // Runs the retries scheduled so far on the working queue; returns how many.
    std::size_t fireRetries() {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard<std::mutex> l(retryMu);
            due.swap(retries);
        }
        for (auto& r : due) CWLogUtil::workingQueue()->async(r);
        return due.size();
    }
    std::size_t pendingRetries() {
        std::lock_guard<std::mutex> l(retryMu);
        return retries.size();
    }
    void writeModuleLines() {
        auto& log = CWLog::sharedInstance();
        log.log(CWLogFlagInfo, "Parlen", "", __FILE__, "", 0, "parlen joined room %d", 77);
        log.log(CWLogFlagInfo, "ZQServiceSDK", "", __FILE__, "", 0, "service channel up");
        ASSERT_TRUE(waitForText(root() / "Parlen", "parlen joined room 77"));
        ASSERT_TRUE(waitForText(root() / "ZQServiceSDK", "service channel up"));
    }

    orvane::testing::SignallingPeer signalling{orvane::testing::SignallingPeer::Options{1, 0, 1, 0}};
    orvane::testing::ServicePeer service{signalling};
    orvane::testing::LogPeer logPeer;
    orvane::testing::TestCertificate cert = orvane::testing::TestCertificate::generate();
    orvane::testing::ObjectStoragePeer storage{cert};
    CWLogCompressor compressor{(dir / "caches" / "CWLogs-Zip-Temp").string()};
    std::shared_ptr<CWLogChannelService> channel;
    std::shared_ptr<CWLogUploadService> machine;
    std::shared_ptr<Transitions> transitions = std::make_shared<Transitions>();
    std::mutex retryMu;
    std::vector<std::function<void()>> retries;
};

}  // namespace logupload_test
