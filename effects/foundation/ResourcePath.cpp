#include "effects/foundation/ResourcePath.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include "effects/foundation/Log.h"
#include "effects/foundation/PackageManager.h"

namespace SaffraFilter {

namespace {

constexpr const char* kTag = "SaffraFilter";

std::vector<std::string> steps(const std::string& path) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        std::string step = path.substr(start, end - start);
        start = end + 1;
        if (!step.empty() && step != ".") out.push_back(std::move(step));
    }
    return out;
}

bool isAbsolute(const std::string& path) { return !path.empty() && (path[0] == '/' || path[0] == '\\'); }

bool strictlyUnder(const std::string& path, const std::string& root) {
    if (root.empty() || path.size() <= root.size()) return false;
    if (path.compare(0, root.size(), root) != 0) return false;
    return root.back() == '/' || path[root.size()] == '/';
}

std::string realOf(const std::string& path) {
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer) != nullptr) return buffer;
    return std::string();
}

std::string refused(const std::string& root, const std::string& name) {
    _LogError(kTag, "resource path outside the effect refused: %s (effect: %s)", name.c_str(), root.c_str());
    return std::string();
}

}  // namespace

std::string NormalizeResourcePath(const std::string& path) {
    const bool absolute = isAbsolute(path);
    std::vector<std::string> parts;
    for (std::string& step : steps(path)) {
        if (step == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
                continue;
            }
            if (absolute) continue;  // "/.." is "/"
        }
        parts.push_back(std::move(step));
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out;
}

std::string ResourceRealPath(const std::string& path) {
    if (path.empty()) return std::string();
    if (std::string real = realOf(path); !real.empty()) return real;
    // Walk up to the longest leading part that exists; what follows it does
    // not exist, so no link can be in it, but a ".." there could lead anywhere.
    std::vector<std::string> parts = steps(path);
    const bool absolute = isAbsolute(path);
    std::vector<std::string> rest;
    while (!parts.empty()) {
        rest.insert(rest.begin(), parts.back());
        parts.pop_back();
        std::string head = absolute ? "/" : (parts.empty() ? "." : "");
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i) head += '/';
            head += parts[i];
        }
        std::string real = realOf(head);
        if (real.empty()) continue;
        for (const std::string& step : rest) {
            if (step == "..") return std::string();
            if (real.back() != '/') real += '/';
            real += step;
        }
        return real;
    }
    return std::string();
}

bool IsResourcePathInside(const std::string& path, const std::string& root) {
    if (path.empty() || root.empty()) return false;
    PackageManager* packages = PackageManager::getInstance();
    const std::string lexicalPath = NormalizeResourcePath(path);
    const std::string lexicalRoot = NormalizeResourcePath(root);
    if (packages->isPackage(lexicalPath)) return strictlyUnder(lexicalPath, lexicalRoot);
    const std::string realPath = ResourceRealPath(lexicalPath);
    const std::string realRoot = ResourceRealPath(lexicalRoot);
    return strictlyUnder(realPath, realRoot);
}

bool IsResourcePathWithin(const std::string& root, const std::string& path) {
    const std::string base = NormalizeResourcePath(root);
    const std::string normal = NormalizeResourcePath(path);
    if (base.empty()) return normal.empty() || (normal[0] != '/' && normal != ".." && normal.rfind("../", 0) != 0);
    if (normal == base) return true;
    return normal.size() > base.size() && normal.compare(0, base.size(), base) == 0 &&
           (base.back() == '/' || normal[base.size()] == '/');
}

bool ResolveResourcePath(const std::string& root, const std::string& name, std::string& out) {
    out.clear();
    if (name.empty()) return false;
    if (root.empty()) {
        refused(root, name);
        return false;
    }
    const std::string base = NormalizeResourcePath(root);
    std::string joined;
    if (isAbsolute(name)) {
        // A full path is only taken when it names something inside the effect.
        joined = NormalizeResourcePath(name);
    } else {
        const std::string relative = NormalizeResourcePath(name);
        if (relative.empty() || relative == ".." || relative.rfind("../", 0) == 0) {
            refused(root, name);
            return false;
        }
        joined = base == "/" ? "/" + relative : base + "/" + relative;
    }
    if (!IsResourcePathInside(joined, base)) {
        refused(root, name);
        return false;
    }
    out = std::move(joined);
    return true;
}

std::string ResolveResourcePath(const std::string& root, const std::string& name) {
    std::string out;
    ResolveResourcePath(root, name, out);
    return out;
}

}  // namespace SaffraFilter
