#pragma once
// The operations every messaging service offers, and the registry that
// prepares services once, opens them in dependency order for each signed-in
// user, undoes a partial open and closes them in reverse order.
//
// Services are registered under a key: the channel under PRLChannelServiceKey,
// every other service under its own type name. A service that never becomes
// ready (it is part of a cycle, or needs a key that no service registered) is
// left out of the order: it is never prepared, opened or closed, and the rest
// open as usual. The diagrams in the log show such a graph.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "messaging/core/PRLError.h"

// The one registry key of the service channel.
inline constexpr const char* PRLChannelServiceKey = "_PRLChannel";

class PRLService {
public:
    virtual ~PRLService() = default;
    virtual void prepareService() {}
    virtual void openServiceWithCompletionHandler(PRLCompletionHandler completion) { completion(std::nullopt); }
    virtual void closeService() {}
    virtual std::set<std::string> staticDependencies() const { return {}; }
    virtual std::set<std::string> inherentDynamicDependencies() const { return {}; }
    virtual std::set<std::string> plantingDynamicDependencies() const { return {}; }
    // The type name of the service, for keys and log lines.
    virtual std::string serviceName() const = 0;
};

class PRLServiceProvider {
public:
    static PRLServiceProvider& instance();
    // A registry of its own (tests); the SDK uses instance().
    PRLServiceProvider() = default;

    void registerService(std::shared_ptr<PRLService> service);
    void registerService(std::shared_ptr<PRLService> service, const std::string& key);

    // Once per process.
    void prepareServices();
    // Completes on the main queue.
    void openServicesWithCompletionHandler(PRLCompletionHandler completion);
    // On the work queue, synchronously; must not be called from it.
    void closeServicesWithCompletionHandler(PRLCompletionHandler completion);

    // Kahn's order of the keys' services; keys that never become ready are
    // left out.
    std::vector<std::shared_ptr<PRLService>> topologicalSort(
        const std::map<std::string, std::set<std::string>>& graph) const;
    static std::string dependencyDiagram(const std::map<std::string, std::set<std::string>>& graph);
    // Writes the diagram to the log under the graph's name.
    static void logDependencies(const std::map<std::string, std::set<std::string>>& graph, const std::string& name);

    std::map<std::string, std::set<std::string>> staticGraph() const;
    std::map<std::string, std::set<std::string>> dynamicGraph() const;
    std::shared_ptr<PRLService> serviceForKey(const std::string& key) const;
    bool isPrepared() const;

private:
    void openAt(std::shared_ptr<std::vector<std::shared_ptr<PRLService>>> order, std::size_t i,
                PRLCompletionHandler done);

    // Not locked: services register at load and at start, before any
    // preparation, open or close reads the maps.
    std::map<std::string, std::shared_ptr<PRLService>> clsNameToInstance;
    std::map<std::string, std::set<std::string>> clsNameToStaticDependencies;
    std::map<std::string, std::set<std::string>> clsNameToDynamicDependencies;
    bool prepared_ = false;
};

// Registers a service once when its library is loaded.
#define PRL_REGISTER_SERVICE(Type)                                           \
    namespace {                                                              \
    const bool Type##_registered = [] {                                      \
        PRLServiceProvider::instance().registerService(Type::instancePtr()); \
        return true;                                                         \
    }();                                                                     \
    }
