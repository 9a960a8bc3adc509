#pragma once
// Avatar upload to the file-storage service: the image as PNG, sent with a
// signed HTTP PUT (HMAC-SHA1 over method, bucket, file name and expiry with
// the signing key of the settings). Only https, except plain http to a
// loopback host when the settings allow it (test servers).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QByteArray>
#include <QImage>

#include "platform/foundation/Error.h"

class OVBX4UploadImage {
public:
    static constexpr const char* kBucket = "orvane";
    using Progress = std::function<void(double fractionCompleted)>;
    using Status = std::function<void(bool ok, std::optional<std::string> url, std::optional<platform::Error> error)>;

    // Starts the upload; progress and status arrive on the main queue.
    static void uploadImage(const QImage& image, const std::string& fileName, Progress progress, Status status);
    static void uploadImageWithPath(const std::string& path, const std::string& fileName, Progress progress,
                                    Status status);
    // The image as PNG; nullopt when there is no image or it cannot be encoded.
    static std::optional<QByteArray> getImageData(const QImage& image);
    // "<access id>:<signature>:<expires>" for this method and file, expiring
    // at `expires` (seconds since 1970; now when not given).
    static std::string getAuthorization(const std::string& method, const std::string& fileName,
                                        std::optional<std::int64_t> expires = std::nullopt);
    // Base64 of HMAC-SHA1(key, text), "+" and "/" replaced by "-" and "_".
    static std::string B64encodeHmacSha1(const std::string& key, const std::string& text);
    // Where the file lives once uploaded.
    static std::string objectAddress(const std::string& fileName);
};
