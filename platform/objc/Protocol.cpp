#include "platform/objc/Protocol.h"

#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace platform {
namespace {

struct ProtocolTable {
    std::shared_mutex mutex;
    std::map<std::string, std::unique_ptr<Protocol>, std::less<>> byName;
};

// Never destroyed: static destructors of other files may still look up
// protocols while the process exits.
ProtocolTable& table() {
    static ProtocolTable* t = new ProtocolTable;
    return *t;
}

}  // namespace

const Protocol* Protocol::registerProtocol(std::string name, std::vector<std::string> adopted) {
    auto& t = table();
    std::unique_lock lock(t.mutex);
    auto it = t.byName.find(name);
    if (it != t.byName.end()) {
        auto& existing = it->second->adopted_;
        for (auto& a : adopted)
            if (std::find(existing.begin(), existing.end(), a) == existing.end()) existing.push_back(std::move(a));
        return it->second.get();
    }
    auto p = std::make_unique<Protocol>(name, std::move(adopted));
    const Protocol* raw = p.get();
    t.byName.emplace(std::move(name), std::move(p));
    return raw;
}

const Protocol* Protocol::named(std::string_view name) {
    auto& t = table();
    std::shared_lock lock(t.mutex);
    auto it = t.byName.find(name);
    return it == t.byName.end() ? nullptr : it->second.get();
}

std::vector<std::string> Protocol::adoptedProtocols() const {
    std::shared_lock lock(table().mutex);
    return adopted_;
}

bool Protocol::conformsTo(std::string_view other) const {
    auto& t = table();
    std::shared_lock lock(t.mutex);
    // Walk the adoption graph once; cycles end because each name is visited once.
    std::vector<std::string_view> todo{name_};
    std::set<std::string_view> visited;
    while (!todo.empty()) {
        std::string_view current = todo.back();
        todo.pop_back();
        if (current == other) return true;
        if (!visited.insert(current).second) continue;
        auto it = t.byName.find(current);
        if (it == t.byName.end()) continue;
        for (const auto& a : it->second->adopted_) todo.push_back(a);
    }
    return false;
}

}  // namespace platform
