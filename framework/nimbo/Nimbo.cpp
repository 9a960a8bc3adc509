#include "framework/nimbo/Nimbo.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <set>
#include <vector>

#include "framework/nimbo/IOSAdapter.h"

namespace nimbo {

std::shared_ptr<PlatformAdapter>& platform = *new std::shared_ptr<PlatformAdapter>;
std::map<std::string, CPPCompletion*>& mCompletions = *new std::map<std::string, CPPCompletion*>;
std::mutex& mMux = *new std::mutex;

namespace {

std::mutex gSettingsMutex;
// No service is built in: until a deployment sets them, production is a
// reserved name that never resolves and the test service an address kept for
// documentation that no host holds, so a client on the defaults sends its ids
// to nobody.
std::string gProductionEndpoint = "https://nimbo.orvane.invalid";
std::string gTestAddress = "192.0.2.1";
uint16_t gTestPort = 80;
std::once_flag gAdapterOnce;
// Read under gSettingsMutex; the copy is called outside it, so a sink may log.
std::shared_ptr<const LogSink>& gLogSink = *new std::shared_ptr<const LogSink>;
// ForwardCompletions still registered; clearCompletion releases them.
std::set<CPPCompletion*>& gForwards = *new std::set<CPPCompletion*>;  // guarded by mMux

// Wraps a C-style completion for one query; deletes itself after its call.
class ForwardCompletion final : public CPPCompletion {
public:
    explicit ForwardCompletion(Completion* target) : target_(target) {}
    void onCPPNimboQuery(const std::string& traceId, int32_t code, const std::string& message,
                         const std::map<std::string, std::string>& configs) override {
        if (target_) {
            std::vector<kv_item> items;
            items.reserve(configs.size());
            for (const auto& [k, v] : configs) items.push_back({k.c_str(), v.c_str()});
            target_->onNimboQuery(traceId.c_str(), code, message.c_str(), items.data(),
                                  static_cast<int32_t>(items.size()));
        }
        {
            std::lock_guard<std::mutex> lock(mMux);
            gForwards.erase(this);
        }
        delete this;
    }

private:
    Completion* target_;
};

void handleResponse(const std::string& module, const std::map<std::string, std::string>& params,
                    const std::string& traceId, int32_t code, std::string text) {
    try {
        std::map<std::string, std::string> configs;
        int32_t v = code;
        bool stored = false;
        if (code == 200) {
            v = platform->parseModule(200, text, configs);
            if (v == 200) {
                platform->storeConfigs(generateStoreKey(module, params), configs);
                log("handleResponse", "store configs");
                stored = true;
            }
        }
        if (!stored) {
            std::map<std::string, std::string> loaded;
            if (platform->loadConfigs(generateStoreKey(module, params), loaded)) {
                configs = std::move(loaded);
                v = 200;
                log("handleResponse", "load configs");
            } else {
                log("handleResponse", "load configs fail");
                configs.clear();
            }
        }
        CPPCompletion* completion = takeCompletion(traceId);
        if (!completion) {
            log("handleResponse", "Completion cleared, return!");
            return;
        }
        if (v == 200)
            completion->onCPPNimboQuery(traceId, 200, std::string(), configs);
        else
            completion->onCPPNimboQuery(traceId, v, text, {});
    } catch (const std::exception&) {
        CPPCompletion* completion = takeCompletion(traceId);
        if (completion) {
            completion->onCPPNimboQuery(traceId, kParseFailure, "parse exception!", {});
        } else {
            log("PareError", "Completion cleared, return!");
        }
    }
}

}  // namespace

void log(const std::string& tag, const std::string& message) {
    std::shared_ptr<const LogSink> sink;
    {
        std::lock_guard<std::mutex> lock(gSettingsMutex);
        sink = gLogSink;
    }
    if (sink) {
        (*sink)(tag, message);
        return;
    }
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    const std::time_t secs = tv.tv_sec;
    localtime_r(&secs, &tm);
    char when[64];
    std::snprintf(when, sizeof when, "%4.4d-%.2d-%.2d %.2d:%.2d:%.2d.%06d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(tv.tv_usec));
    std::printf("%s I Nimbo_v%s/-- %s: %s\n", when, kVersion, tag.c_str(), message.c_str());
    std::fflush(stdout);
}

void setLogSink(LogSink sink) {
    auto kept = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    gLogSink = std::move(kept);
}

void setProductionEndpoint(std::string baseUrl) {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    gProductionEndpoint = std::move(baseUrl);
}

void setTestEndpoint(std::string ipv4Address, uint16_t port) {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    gTestAddress = std::move(ipv4Address);
    gTestPort = port;
}

std::string getRequestUrl(Environment environment) {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    if (environment == Production) return gProductionEndpoint + kRequestPath;
    return "http://" + gTestAddress + ":" + std::to_string(gTestPort) + kRequestPath;
}

std::string getTraceId() {
    const long r = ::random();  // 0 .. 2^31 - 1
    const long id = r | (r << 2) | (r << 17);
    char buf[24];
    std::snprintf(buf, sizeof buf, "%ld", id);
    return buf;
}

std::map<std::string, std::string> getHeaders(const std::string& traceId) {
    return {
        {"NimboLogID", traceId},
        {"Content-Type", "application/json; charset=utf-8"},
        {"NimboVersion", kVersion},
        {"NimboPlatform", platform ? platform->osType() : std::string()},
        {"NimboClientID", platform ? platform->clientId() : std::string()},
    };
}

std::string generateStoreKey(const std::string& module, const std::map<std::string, std::string>& params) {
    std::string key = module;
    try {
        for (const auto& [name, value] : params) {  // std::map: ascending byte order
            key += name;
            key += value;
        }
    } catch (const std::exception&) {
        log("generateStoreKey", "Exception!");
    }
    return key;
}

void addCompletion(const std::string& traceId, CPPCompletion* completion) {
    std::lock_guard<std::mutex> lock(mMux);
    mCompletions[traceId] = completion;
}

void removeCompletion(const std::string& traceId) {
    std::lock_guard<std::mutex> lock(mMux);
    mCompletions.erase(traceId);
}

CPPCompletion* getCompletion(const std::string& traceId) {
    std::lock_guard<std::mutex> lock(mMux);
    auto it = mCompletions.find(traceId);
    return it == mCompletions.end() ? nullptr : it->second;
}

CPPCompletion* takeCompletion(const std::string& traceId) {
    std::lock_guard<std::mutex> lock(mMux);
    auto it = mCompletions.find(traceId);
    if (it == mCompletions.end()) return nullptr;
    CPPCompletion* completion = it->second;
    mCompletions.erase(it);
    return completion;
}

void clearCompletion() {
    std::lock_guard<std::mutex> lock(mMux);
    log("Handleclear", "clear");
    for (const auto& entry : mCompletions) {
        if (gForwards.erase(entry.second)) delete static_cast<ForwardCompletion*>(entry.second);
    }
    mCompletions.clear();
    log("Handleclear", "clear Done");
}

std::string query(const std::string& module, const std::map<std::string, std::string>& params,
                  CPPCompletion* completion) {
    std::call_once(gAdapterOnce, [] {
        if (!platform) platform = std::make_shared<IOSAdapter>();
    });
    const std::string traceId = getTraceId();
    const std::string body = platform->parseRequestBody(module, params);
    addCompletion(traceId, completion);
    const std::string url = getRequestUrl(Production);
    platform->asyncPOST(url, getHeaders(traceId), body,
                        [module, params, traceId](int32_t code, const std::string& text) {
                            handleResponse(module, params, traceId, code, text);
                        });
    return traceId;
}

void query(char* traceId, const char* module, const kv_item* params, int32_t count, Completion* completion) {
    std::map<std::string, std::string> map;
    for (int32_t i = 0; params && i < count; ++i)
        if (params[i].key) map[params[i].key] = params[i].value ? params[i].value : "";  // later value wins
    auto* forward = new ForwardCompletion(completion);
    {
        std::lock_guard<std::mutex> lock(mMux);
        gForwards.insert(forward);
    }
    const std::string id = query(module ? module : "", map, forward);
    if (traceId) {
        const size_t n = std::min<size_t>(id.size(), 15);
        std::memcpy(traceId, id.data(), n);
        traceId[n] = '\0';
    }
}

void stop() {
    log("stop", "Stop nimbo!");
    clearCompletion();
    if (platform) platform->stop();
}

}  // namespace nimbo
