#include "app/preferences/OVBX4UploadImage.h"

#include <ctime>
#include <memory>

#include <QBuffer>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "shared/OVLoggerSetup.h"
#include "shared/OVSettings.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/HttpClient.h"

namespace {
bool isLoopbackHost(const std::string& host) {
    const std::string name = host.substr(0, host.find(':'));
    return name == "127.0.0.1" || name == "localhost" || name == "::1" ||
           (name.size() > 10 && name.compare(name.size() - 10, 10, ".localhost") == 0);
}

platform::HttpClient& client() {
    static auto* c = new platform::HttpClient;  // lives as long as the process
    return *c;
}

void mainAsync(std::function<void()> f) { platform::DispatchQueue::main()->async(std::move(f)); }
}  // namespace

std::optional<QByteArray> OVBX4UploadImage::getImageData(const QImage& image) {
    if (image.isNull()) {
        OVLogInfo("Setting", "图片打开失败");
        return std::nullopt;
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        OVLogInfo("Setting", "图片data打开失败");
        return std::nullopt;
    }
    return data;
}

std::string OVBX4UploadImage::B64encodeHmacSha1(const std::string& key, const std::string& text) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), mac, &macLength);
    std::string out(4 * ((macLength + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), mac, static_cast<int>(macLength));
    out.resize(static_cast<std::size_t>(n));
    for (char& c : out) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return out;
}

std::string OVBX4UploadImage::getAuthorization(const std::string& method, const std::string& fileName,
                                               std::optional<std::int64_t> expires) {
    const auto& s = OVSettings::current();
    const std::string exp = std::to_string(expires.value_or(static_cast<std::int64_t>(std::time(nullptr))));
    const std::string toSign = method + "\n" + kBucket + "\n" + fileName + "\n" + exp + "\n";
    return s.avatarAccessId + ":" + B64encodeHmacSha1(s.avatarSigningKey, toSign) + ":" + exp;
}

std::string OVBX4UploadImage::objectAddress(const std::string& fileName) {
    const auto& s = OVSettings::current();
    const bool plain = s.allowLoopbackHttp && isLoopbackHost(s.avatarStorageHost);
    return std::string(plain ? "http" : "https") + "://" + kBucket + "." + s.avatarStorageHost + "/" + fileName;
}

void OVBX4UploadImage::uploadImageWithPath(const std::string& path, const std::string& fileName, Progress progress,
                                           Status status) {
    uploadImage(QImage(QString::fromStdString(path)), fileName, std::move(progress), std::move(status));
}

void OVBX4UploadImage::uploadImage(const QImage& image, const std::string& fileName, Progress progress, Status status) {
    auto fail = [status](std::string message) {
        mainAsync([status, message] {
            if (status) status(false, std::nullopt, platform::Error("com.orvane.avatar", -1, message));
        });
    };
    const auto data = getImageData(image);
    if (!data) return fail("图片data打开失败");
    const auto& s = OVSettings::current();
    platform::HttpRequest request;
    request.method = "PUT";
    request.url = objectAddress(fileName);
    request.headers = {{"Content-Type", "image/png"}, {"Authorization", getAuthorization("PUT", fileName)}};
    request.body.assign(data->begin(), data->end());
    request.caFile = s.avatarCaFile;
    request.followRedirects = false;
    if (progress)
        request.onUploadProgress = [progress](std::uint64_t sent, std::uint64_t total) {
            const double fraction = static_cast<double>(sent) / static_cast<double>(total);
            mainAsync([progress, fraction] { progress(fraction); });
        };
    const std::string url = request.url;
    client().send(std::move(request), [url, status](platform::HttpResponse r) {
        const bool ok = r.ok() && r.status >= 200 && r.status <= 299;
        std::optional<platform::Error> error;
        if (!ok)
            error = platform::Error("com.orvane.avatar", r.ok() ? r.status : static_cast<std::int64_t>(r.error),
                                    r.ok() ? "HTTP " + std::to_string(r.status) : r.errorMessage);
        OVLogInfo("Setting",
                  "图片上传完成 url:" + url + " error:" + (error ? error->localizedDescription() : "(null)"));
        mainAsync([ok, url, error, status] {
            if (status) status(ok, ok ? std::optional<std::string>(url) : std::nullopt, error);
        });
    });
}
