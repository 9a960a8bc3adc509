#pragma once
// Small helpers shared by the network-layer tests.
#include "signalling/netmod/LogFile.h"
#include "signalling/netmod/NetSettings.h"
#include "signalling/netmod/dnstask.h"
#include "testing/WaitUntil.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace nettest {

using orvane::testing::waitUntil;

// Captures every line of a Log through its sink.
class CaptureLog : public BaseNetMod::ILog {
public:
    void Log(const std::string& line) override {
        std::lock_guard<std::mutex> g(mu);
        lines.push_back(line);
    }
    bool has(const std::string& part) {
        std::lock_guard<std::mutex> g(mu);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    size_t count(const std::string& part) {
        std::lock_guard<std::mutex> g(mu);
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
    std::mutex mu;
    std::vector<std::string> lines;
};

// A logger of its own slot with a capturing sink.
struct TestLog {
    explicit TestLog(int index = 7) : idx(index) {
        BaseNetMod::Log::deleteInstance(idx);
        log = BaseNetMod::Log::newInstance(idx);
        log->RegisterLoger(&sink);
    }
    ~TestLog() { BaseNetMod::Log::deleteInstance(idx); }
    int idx;
    BaseNetMod::Log* log;
    CaptureLog sink;
};

class TestProvider : public BaseNetMod::IBaseProvider {
public:
    std::string hdid() override { return "hdid-1"; }
    std::vector<std::string> dnsResolve(const std::string&) override { return gslb; }
    std::vector<std::string> dnsStoreLoad() override {
        std::lock_guard<std::mutex> g(mu);
        return stored;
    }
    int dnsStoreFlush(const std::vector<std::string>& v) override {
        std::lock_guard<std::mutex> g(mu);
        stored = v;
        ++flushes;
        return 0;
    }
    bool getUseTrans() override { return useTrans; }
    int getABTest() override { return abTest ? 1 : 0; }
    uint32_t getAppId() override { return 4242; }
    std::string getRegion() override { return "cn"; }

    std::mutex mu;
    std::vector<std::string> gslb;
    std::vector<std::string> stored;
    int flushes = 0;
    bool useTrans = false;
    bool abTest = false;
};

}  // namespace nettest
