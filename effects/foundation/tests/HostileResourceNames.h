#pragma once
// Names an effect document or script might use to reach files outside its
// package. The layout they assume: the package folder `pkg/` beside a folder
// `outside/` holding `file`; `pkg/link` is a link to `outside/` and
// `pkg/alias` a link to `outside/<file>` (links exist in folder packages
// only).

#include <filesystem>
#include <string>
#include <vector>

namespace effects_test {

struct HostileName {
    std::string what;
    std::string name;
    bool folderOnly;
};

inline std::vector<HostileName> HostileResourceNames(const std::filesystem::path& parent, const std::string& file) {
    return {
        {"absolute", (parent / "outside" / file).string(), false},
        {"absolute, system", "/etc/passwd", false},
        {"parent", "../outside/" + file, false},
        {"down and up past the root", "sub/../../outside/" + file, false},
        {"backslashes", "..\\outside\\" + file, false},
        {"doubled slashes", "sub//..//..//outside/" + file, false},
        {"link to a folder outside", "link/" + file, true},
        {"link to a file outside", "alias", true},
    };
}

// Makes `outside/<file>` with the content and the two links of the package.
inline void MakeOutsideAndLinks(const std::filesystem::path& parent, const std::string& file,
                                const std::string& content) {
    std::filesystem::create_directories(parent / "outside");
    std::filesystem::create_directories(parent / "pkg");
    FILE* f = fopen((parent / "outside" / file).c_str(), "wb");
    if (f != nullptr) {
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }
    std::filesystem::create_directory_symlink(parent / "outside", parent / "pkg" / "link");
    std::filesystem::create_symlink(parent / "outside" / file, parent / "pkg" / "alias");
}

}  // namespace effects_test
