#pragma once
// Downloads a small picture (an avatar) for a view: https only (plain http
// to a loopback host when the settings allow it), at most 2 MiB, decoded on
// the main queue. Nothing is fetched for any other address.

#include <functional>
#include <string>

#include <QImage>

class OVImageLoader {
public:
    static constexpr std::size_t kMaxBytes = 2 * 1024 * 1024;
    // Whether an address may be fetched.
    static bool mayLoad(const std::string& url);
    // `done` runs on the main queue with the picture, or a null image.
    static void load(const std::string& url, std::function<void(const QImage&)> done);
};
