#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// Remote configuration client: one POST per query to "/configs/httpQuery",
// the last good answer of each distinct query kept in local storage and
// used when the service fails or answers badly.
namespace nimbo {

inline constexpr const char* kVersion = "3.0.2";
inline constexpr const char* kRequestPath = "/configs/httpQuery";
inline constexpr int32_t kParseFailure = -1000;

struct kv_item {
    const char* key;
    const char* value;
};

// C-style completion, implemented by the caller. The texts and the array
// are valid only during the call.
class Completion {
public:
    virtual ~Completion() = default;
    virtual void onNimboQuery(const char* traceId, int32_t code, const char* message, const kv_item* items,
                              int32_t count) = 0;
};

// Completion of the string-map form. The client never destroys it.
class CPPCompletion {
public:
    virtual void onCPPNimboQuery(const std::string& traceId, int32_t code, const std::string& message,
                                 const std::map<std::string, std::string>& configs) = 0;

protected:
    ~CPPCompletion() = default;
};

using ResponseFunction = std::function<void(int32_t code, const std::string& text)>;

// Everything that touches the platform.
class PlatformAdapter {
public:
    virtual ~PlatformAdapter() = default;
    virtual std::string osType() = 0;
    virtual std::string clientId() = 0;
    virtual void storeConfigs(const std::string& storeKey, const std::map<std::string, std::string>& configs) = 0;
    virtual bool loadConfigs(const std::string& storeKey, std::map<std::string, std::string>& configs) = 0;
    virtual int32_t parseModule(int32_t code, std::string& response, std::map<std::string, std::string>& configs) = 0;
    virtual std::string parseRequestBody(const std::string& module,
                                         const std::map<std::string, std::string>& params) = 0;
    // Calls `response` exactly once, on the main queue.
    virtual void asyncPOST(const std::string& url, const std::map<std::string, std::string>& headers,
                           const std::string& body, ResponseFunction response) = 0;
    virtual void stop() = 0;
};

enum Environment : int { Production = 0, Test = 1 };

// The adapter, created by the first query and kept for the process.
// Like the two below it is never destroyed: the media engine may stop the
// service on another thread while the program exits.
extern std::shared_ptr<PlatformAdapter>& platform;
// They live as long as the process: the media engine may stop the service
// on another thread while the program exits.
extern std::map<std::string, CPPCompletion*>& mCompletions;
extern std::mutex& mMux;

// C-style form. `traceId` (may be null) receives at most 16 bytes.
void query(char* traceId, const char* module, const kv_item* params, int32_t count, Completion* completion);
// String-map form; returns the trace id.
std::string query(const std::string& module, const std::map<std::string, std::string>& params,
                  CPPCompletion* completion);
void stop();

std::string getTraceId();
std::string getRequestUrl(Environment environment);
std::map<std::string, std::string> getHeaders(const std::string& traceId);
std::string generateStoreKey(const std::string& module, const std::map<std::string, std::string>& params);

void addCompletion(const std::string& traceId, CPPCompletion* completion);
void removeCompletion(const std::string& traceId);
CPPCompletion* getCompletion(const std::string& traceId);
// Looks the completion up and removes it in one step: the caller then owns
// the one call of it, and a stop can no longer free it under the caller.
CPPCompletion* takeCompletion(const std::string& traceId);
void clearCompletion();

// Settings: the production service ("scheme://host[:port]", no path) and
// the test service, asked over plain HTTP at an IPv4 address and a port.
void setProductionEndpoint(std::string baseUrl);
void setTestEndpoint(std::string ipv4Address, uint16_t port);

// One client log line: on standard output with its time, or to the sink
// set below.
void log(const std::string& tag, const std::string& message);
// Where the client's log lines go instead of standard output (a program
// with its own log, or one that keeps none); an empty sink restores
// standard output.
using LogSink = std::function<void(const std::string& tag, const std::string& message)>;
void setLogSink(LogSink sink);

}  // namespace nimbo
