#include "app/kit/OVImageLoader.h"

#include <QUrl>

#include "shared/OVSettings.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/HttpClient.h"

bool OVImageLoader::mayLoad(const std::string& url) {
    const QUrl u(QString::fromStdString(url));
    if (!u.isValid() || u.host().isEmpty()) return false;
    if (u.scheme() == QLatin1String("https")) return true;
    // Names under "localhost." are this machine's own too (the resolver
    // answers them with the loopback address, never asking the network):
    // the local storage service gives its pictures such addresses.
    const QString host = u.host();
    const bool loopback =
        host == "127.0.0.1" || host == "localhost" || (host.endsWith(".localhost") && host.size() > 10);
    return u.scheme() == QLatin1String("http") && loopback && OVSettings::current().allowLoopbackHttp;
}

void OVImageLoader::load(const std::string& url, std::function<void(const QImage&)> done) {
    if (!mayLoad(url)) {
        platform::DispatchQueue::main()->async([done] { done(QImage()); });
        return;
    }
    static auto* client = new platform::HttpClient;  // lives as long as the process
    platform::HttpRequest r;
    r.url = url;
    r.timeout = std::chrono::milliseconds(20000);
    r.followRedirects = false;   // a redirect could leave https
    r.maxBodyBytes = kMaxBytes;  // a longer picture is refused while it comes
    client->send(std::move(r), [done](platform::HttpResponse response) {
        QByteArray bytes;
        if (response.ok() && response.status == 200 && response.body.size() <= kMaxBytes)
            bytes = QByteArray(reinterpret_cast<const char*>(response.body.data()),
                               static_cast<qsizetype>(response.body.size()));
        platform::DispatchQueue::main()->async([done, bytes] {
            QImage image;
            if (!bytes.isEmpty()) image.loadFromData(bytes);
            done(image);
        });
    });
}
