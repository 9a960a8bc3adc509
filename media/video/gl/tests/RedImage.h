#pragma once
// A 4x4 all-red PPM in a fresh temporary directory named by tag and pid; the
// caller removes the directory (path.parent_path()).
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

inline std::filesystem::path writeRedImage(const std::string& tag) {
    const auto dir = std::filesystem::temp_directory_path() / (tag + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto ppm = dir / "red.ppm";
    std::FILE* f = std::fopen(ppm.c_str(), "wb");
    std::fputs("P6\n4 4\n255\n", f);
    const unsigned char red[3] = {255, 0, 0};
    for (int i = 0; i < 16; ++i) std::fwrite(red, 1, 3, f);
    std::fclose(f);
    return ppm;
}
