#include <chrono>
#include <deque>

#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLService.h"
#include "messaging/core/PRLUtil.h"

PRLServiceProvider& PRLServiceProvider::instance() {
    static PRLServiceProvider* p = new PRLServiceProvider();
    return *p;
}

void PRLServiceProvider::registerService(std::shared_ptr<PRLService> service) {
    auto key = service->serviceName();
    registerService(std::move(service), key);
}

void PRLServiceProvider::registerService(std::shared_ptr<PRLService> service, const std::string& key) {
    clsNameToStaticDependencies[key] = service->staticDependencies();
    auto& dyn = clsNameToDynamicDependencies[key];
    for (auto& d : service->inherentDynamicDependencies()) dyn.insert(d);
    for (auto& x : service->plantingDynamicDependencies()) clsNameToDynamicDependencies[x].insert(key);
    clsNameToInstance[key] = std::move(service);
}

std::map<std::string, std::set<std::string>> PRLServiceProvider::staticGraph() const {
    return clsNameToStaticDependencies;
}
std::map<std::string, std::set<std::string>> PRLServiceProvider::dynamicGraph() const {
    return clsNameToDynamicDependencies;
}
std::shared_ptr<PRLService> PRLServiceProvider::serviceForKey(const std::string& key) const {
    auto it = clsNameToInstance.find(key);
    return it == clsNameToInstance.end() ? nullptr : it->second;
}
bool PRLServiceProvider::isPrepared() const { return prepared_; }

std::vector<std::shared_ptr<PRLService>> PRLServiceProvider::topologicalSort(
    const std::map<std::string, std::set<std::string>>& input) const {
    auto graph = input;
    std::map<std::string, std::set<std::string>> dependents;
    for (auto& [k, deps] : graph)
        for (auto& d : deps) dependents[d].insert(k);
    std::deque<std::string> ready;
    for (auto& [k, deps] : graph)
        if (deps.empty()) ready.push_back(k);
    std::vector<std::shared_ptr<PRLService>> out;
    while (!ready.empty()) {
        auto key = ready.front();
        ready.pop_front();
        if (auto s = serviceForKey(key)) out.push_back(s);
        for (auto& g : dependents[key]) {
            auto it = graph.find(g);
            if (it == graph.end()) continue;
            it->second.erase(key);
            if (it->second.empty()) ready.push_back(g);
        }
    }
    return out;
}

std::string PRLServiceProvider::dependencyDiagram(const std::map<std::string, std::set<std::string>>& graph) {
    std::string s = "```mermaid\ngraph TD\n";
    for (auto& [k, deps] : graph) {
        if (deps.empty()) s += k + "\n";
        for (auto& d : deps) s += k + "-->" + d + "\n";
    }
    return s + "```";
}

void PRLServiceProvider::logDependencies(const std::map<std::string, std::set<std::string>>& graph,
                                         const std::string& name) {
    PRLLogi("PRLServiceProvider", "{}\n{}", name, dependencyDiagram(graph));
}

void PRLServiceProvider::prepareServices() {
    if (prepared_) return;
    prepared_ = true;
    logDependencies(clsNameToStaticDependencies, "Static");
    for (auto& s : topologicalSort(clsNameToStaticDependencies)) s->prepareService();
}

void PRLServiceProvider::openServicesWithCompletionHandler(PRLCompletionHandler completion) {
    auto user = PRLOrDefault(std::move(completion));
    PRLCompletionHandler done = [user](const PRLError& e) { PRLExecuteOnMainQueue([user, e] { user(e); }); };
    PRLWorkQueue()->async([this, done] {
        auto graph = dynamicGraph();
        auto order = std::make_shared<std::vector<std::shared_ptr<PRLService>>>(topologicalSort(graph));
        logDependencies(graph, "Dynamic");
        openAt(order, 0, done);
    });
}

void PRLServiceProvider::openAt(std::shared_ptr<std::vector<std::shared_ptr<PRLService>>> order, std::size_t i,
                                PRLCompletionHandler done) {
    if (i >= order->size()) {
        done(std::nullopt);
        return;
    }
    auto service = (*order)[i];
    double start = PRLMonotonicNow();
    service->openServiceWithCompletionHandler([this, order, i, done, service, start](const PRLError& e) {
        if (e) {
            PRLLoge("PRLServiceProvider", "Open service({}) failed, error: {}", service->serviceName(), e);
            for (std::size_t k = i; k-- > 0;) (*order)[k]->closeService();
            done(e);
            return;
        }
        PRLLogi("PRLServiceProvider", "Open service({}) success, cost: {:.2f} ms", service->serviceName(),
                (PRLMonotonicNow() - start) * 1000.0);
        openAt(order, i + 1, done);
    });
}

void PRLServiceProvider::closeServicesWithCompletionHandler(PRLCompletionHandler completion) {
    PRLWorkQueue()->sync([this, &completion] {
        auto order = topologicalSort(dynamicGraph());
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            (*it)->closeService();
            PRLLogi("PRLServiceProvider", "Close service({})", (*it)->serviceName());
        }
        if (completion) completion(std::nullopt);
    });
}
