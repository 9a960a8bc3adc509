#include "messaging/chat/PRLMediaContent.h"

#include <string_view>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "messaging/core/PRLLog.h"
#include "messaging/proto/PRLPB.h"
#include "messaging/upload/PRLAliyunService.h"
#include "messaging/upload/PRLUploadService.h"
#include "platform/dispatch/DispatchQueue.h"

namespace {
constexpr const char* kTag = "PRLContent";
constexpr std::uint32_t kThumbnailSide = 300;

template <class M>
PRLData serialized(const M& m) {
    PRLData out(m.ByteSizeLong());
    if (!out.empty()) m.SerializeToArray(out.data(), int(out.size()));
    return out;
}

std::optional<std::string> nonEmpty(const std::string& s) {
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

// The thumbnail address exists only with the object-storage uploader.
std::optional<std::string> thumbnailFor(const std::string& remote) {
    if (!std::dynamic_pointer_cast<PRLAliyunUploader>(PRLUploadService::instance().uploader())) return std::nullopt;
    return PRLAliyunUploader::thumbnailUrl(remote, kThumbnailSide, kThumbnailSide);
}

// What the container says of the first stream of a kind at an address (a
// local file, or a remote one when `remoteToo`), without decoding more than
// the probe needs.
struct Probe {
    int width = 0, height = 0;
    double seconds = 0;
    bool ok = false;
};
Probe probeFile(const std::string& url, AVMediaType kind, bool remoteToo = false) {
    Probe p;
    const bool local = PRLIsFileURL(url);
    if (!local && (!remoteToo || url.empty())) return p;
    const std::string path = local ? PRLFilePathFromURL(url) : url;
    // A file is read as a file, a remote address only over the web's own
    // protocols and with a bound on each read: a playlist or a scheme of
    // FFmpeg's own must not make the probe open other files or addresses,
    // and a server that stops answering must not hold the caller.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", local ? "file" : "http,https,tls,tcp", 0);
    if (!local) av_dict_set(&options, "rw_timeout", "10000000", 0);
    AVFormatContext* fmt = nullptr;
    const int opened = avformat_open_input(&fmt, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return p;
    if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            auto* par = fmt->streams[i]->codecpar;
            if (par->codec_type != kind) continue;
            p.width = par->width;
            p.height = par->height;
            p.ok = true;
            break;
        }
        if (fmt->duration > 0) p.seconds = double(fmt->duration) / AV_TIME_BASE;
    }
    avformat_close_input(&fmt);
    return p;
}
// An image or audio: a local file is uploaded, its progress handed on as a
// fraction; a remote one needs nothing. A failed upload leaves the content
// as it was, so a later send uploads again.
void prepareOneFile(const std::optional<std::string>& local, const char* what, PRLPreparationStateHandler stateChange,
                    PRLCompletionHandler completion, std::function<void(const std::string&)> takeRemote) {
    if (!local || !PRLIsFileURL(*local)) {
        if (completion) completion(std::nullopt);
        return;
    }
    PRLUploadService::instance().uploadFile(
        *local,
        [stateChange, what](float p) {
            // The image's progress is a debug line, the audio's an info line.
            if (std::string_view(what) == "audio")
                PRLLogi(kTag, "upload audio percent: {:.2f}", p);
            else
                PRLLogd(kTag, "upload image percent: {:.2f}", p);
            if (stateChange) stateChange(p / 100.0f);
        },
        [completion, takeRemote](const std::optional<std::string>& remote, const PRLError& error) {
            if (!error && remote) takeRemote(*remote);
            if (completion) completion(error);
        });
}
}  // namespace

std::pair<float, float> PRLSizeOfImageAtURL(const std::string& url) {
    // Still pictures are video streams of one frame. An image is measured
    // wherever it lies; only a video's own file is measured locally alone.
    auto p = probeFile(url, AVMEDIA_TYPE_VIDEO, true);
    if (!p.ok) return {0.0f, 0.0f};
    return {float(p.width), float(p.height)};
}

// ---- image ----

std::shared_ptr<PRLImageContent> PRLImageContent::contentWithURL(const std::string& url) {
    auto c = std::make_shared<PRLImageContent>();
    c->url_ = url;
    auto [w, h] = PRLSizeOfImageAtURL(url);
    c->width_ = std::int32_t(w);
    c->height_ = std::int32_t(h);
    return c;
}

std::shared_ptr<PRLImageContent> PRLImageContent::contentWithEncodeData(const PRLData& d) {
    cim::proto::ImageMsg m;
    if (!m.ParseFromArray(d.data(), int(d.size()))) {
        PRLLoge(kTag, "Parse ImageMsg error, data: {}", PRLDataDescription(d));
        return nullptr;
    }
    auto c = std::make_shared<PRLImageContent>();
    c->url_ = nonEmpty(m.original_url());
    c->thumbnailURL_ = nonEmpty(m.thumbnail_url());
    c->width_ = m.original_width();
    c->height_ = m.original_height();
    return c;
}

std::optional<PRLData> PRLImageContent::encodeData() const {
    std::lock_guard<std::mutex> g(mu_);
    cim::proto::ImageMsg m;
    m.set_original_url(url_.value_or(""));
    m.set_thumbnail_url(thumbnailURL_.value_or(""));
    m.set_original_width(width_);
    m.set_original_height(height_);
    return serialized(m);
}

std::string PRLImageContent::description() const {
    std::lock_guard<std::mutex> g(mu_);
    return PRLFormat("ImageContent{url: '{}', width: {}, height: {}, thumbnailURL: '{}'}", url_.value_or("(null)"),
                     width_, height_, thumbnailURL_.value_or("(null)"));
}

std::int32_t PRLImageContent::width() const {
    std::lock_guard<std::mutex> g(mu_);
    return width_;
}
std::int32_t PRLImageContent::height() const {
    std::lock_guard<std::mutex> g(mu_);
    return height_;
}
std::optional<std::string> PRLImageContent::URL() const {
    std::lock_guard<std::mutex> g(mu_);
    return url_;
}
std::optional<std::string> PRLImageContent::thumbnailURL() const {
    std::lock_guard<std::mutex> g(mu_);
    return thumbnailURL_;
}

void PRLImageContent::prepareWithStateChangeHandler(PRLPreparationStateHandler stateChange,
                                                    PRLCompletionHandler completion) {
    auto self = shared_from_this();
    prepareOneFile(URL(), "image", std::move(stateChange), std::move(completion), [self](const std::string& remote) {
        std::lock_guard<std::mutex> g(self->mu_);
        self->url_ = remote;
        if (auto t = thumbnailFor(remote)) self->thumbnailURL_ = t;
    });
}

// ---- audio ----

std::shared_ptr<PRLAudioContent> PRLAudioContent::contentWithURL(const std::string& url, std::int32_t duration) {
    auto c = std::make_shared<PRLAudioContent>();
    c->url_ = url;
    c->duraiotn_ = duration;
    return c;
}

std::shared_ptr<PRLAudioContent> PRLAudioContent::contentWithEncodeData(const PRLData& d) {
    cim::proto::AudioMsg m;
    if (!m.ParseFromArray(d.data(), int(d.size()))) {
        PRLLoge(kTag, "Parse AudioMsg error, data: {}", PRLDataDescription(d));
        return nullptr;
    }
    return contentWithURL(m.url(), m.duration());
}

std::optional<PRLData> PRLAudioContent::encodeData() const {
    std::lock_guard<std::mutex> g(mu_);
    cim::proto::AudioMsg m;
    m.set_url(url_.value_or(""));
    m.set_duration(duraiotn_);
    return serialized(m);
}

std::string PRLAudioContent::description() const {
    std::lock_guard<std::mutex> g(mu_);
    return PRLFormat("AudioContent{url: '{}', duration: {}}", url_.value_or("(null)"), duraiotn_);
}

std::int32_t PRLAudioContent::duraiotn() const {
    std::lock_guard<std::mutex> g(mu_);
    return duraiotn_;
}
void PRLAudioContent::setDuraiotn(std::int32_t d) {
    std::lock_guard<std::mutex> g(mu_);
    duraiotn_ = d;
}
std::optional<std::string> PRLAudioContent::URL() const {
    std::lock_guard<std::mutex> g(mu_);
    return url_;
}
void PRLAudioContent::setURL(std::optional<std::string> u) {
    std::lock_guard<std::mutex> g(mu_);
    url_ = std::move(u);
}

void PRLAudioContent::prepareWithStateChangeHandler(PRLPreparationStateHandler stateChange,
                                                    PRLCompletionHandler completion) {
    auto self = shared_from_this();
    prepareOneFile(URL(), "audio", std::move(stateChange), std::move(completion),
                   [self](const std::string& remote) { self->setURL(remote); });
}

// ---- video ----

std::shared_ptr<PRLVideoContent> PRLVideoContent::contentWithURL(const std::string& url,
                                                                 const std::optional<std::string>& coverURL) {
    if (url.empty()) return nullptr;
    auto c = std::make_shared<PRLVideoContent>();
    c->url_ = url;
    c->coverURL_ = coverURL;
    if (coverURL && PRLIsFileURL(*coverURL)) {
        auto [w, h] = PRLSizeOfImageAtURL(*coverURL);
        c->coverWidth_ = std::int32_t(w);
        c->coverHeight_ = std::int32_t(h);
    }
    if (PRLIsFileURL(url)) {
        auto p = probeFile(url, AVMEDIA_TYPE_VIDEO);
        c->width_ = p.width;
        c->height_ = p.height;
        c->duration_ = std::int32_t(p.seconds);
        c->fileSize_ = std::int32_t(PRLFileSizeAtPath(url));
    }
    return c;
}

std::shared_ptr<PRLVideoContent> PRLVideoContent::contentWithEncodeData(const PRLData& d) {
    cim::proto::VideoMsg m;
    if (!m.ParseFromArray(d.data(), int(d.size()))) {
        PRLLoge(kTag, "Parse VideoMsg error, data: {}", PRLDataDescription(d));
        return nullptr;
    }
    auto c = std::make_shared<PRLVideoContent>();
    c->url_ = nonEmpty(m.video_url());
    c->coverURL_ = nonEmpty(m.cover_url());
    c->coverThumbnailURL_ = nonEmpty(m.cover_thumbnail_url());
    c->width_ = m.video_width();
    c->height_ = m.video_height();
    c->fileSize_ = m.video_size();
    c->duration_ = m.video_duration();
    c->coverWidth_ = m.cover_width();
    c->coverHeight_ = m.cover_height();
    return c;
}

std::optional<PRLData> PRLVideoContent::encodeData() const {
    std::lock_guard<std::mutex> g(mu_);
    cim::proto::VideoMsg m;
    m.set_video_url(url_.value_or(""));
    m.set_video_width(width_);
    m.set_video_height(height_);
    m.set_video_size(fileSize_);
    m.set_video_duration(duration_);
    m.set_cover_url(coverURL_.value_or(""));
    m.set_cover_width(coverWidth_);
    m.set_cover_height(coverHeight_);
    m.set_cover_thumbnail_url(coverThumbnailURL_.value_or(""));
    return serialized(m);
}

std::string PRLVideoContent::description() const {
    std::lock_guard<std::mutex> g(mu_);
    return PRLFormat("VideoContent{url: '{}', width: {}, height: {}, duration: {}, fileSize: {}",
                     url_.value_or("(null)"), width_, height_, duration_, fileSize_);
}

std::int32_t PRLVideoContent::duration() const {
    std::lock_guard<std::mutex> g(mu_);
    return duration_;
}
std::int32_t PRLVideoContent::fileSize() const {
    std::lock_guard<std::mutex> g(mu_);
    return fileSize_;
}
std::int32_t PRLVideoContent::width() const {
    std::lock_guard<std::mutex> g(mu_);
    return width_;
}
std::int32_t PRLVideoContent::height() const {
    std::lock_guard<std::mutex> g(mu_);
    return height_;
}
std::int32_t PRLVideoContent::coverWidth() const {
    std::lock_guard<std::mutex> g(mu_);
    return coverWidth_;
}
std::int32_t PRLVideoContent::coverHeight() const {
    std::lock_guard<std::mutex> g(mu_);
    return coverHeight_;
}
std::optional<std::string> PRLVideoContent::URL() const {
    std::lock_guard<std::mutex> g(mu_);
    return url_;
}
std::optional<std::string> PRLVideoContent::coverURL() const {
    std::lock_guard<std::mutex> g(mu_);
    return coverURL_;
}
std::optional<std::string> PRLVideoContent::coverThumbnailURL() const {
    std::lock_guard<std::mutex> g(mu_);
    return coverThumbnailURL_;
}

void PRLVideoContent::prepareWithStateChangeHandler(PRLPreparationStateHandler stateChange,
                                                    PRLCompletionHandler completion) {
    const auto video = URL(), cover = coverURL();
    const bool videoLocal = video && PRLIsFileURL(*video), coverLocal = cover && PRLIsFileURL(*cover);
    if (!videoLocal && !coverLocal) {
        if (completion) completion(std::nullopt);
        return;
    }
    const std::int64_t videoSize = fileSize();
    const std::int64_t coverSize = coverLocal ? PRLFileSizeAtPath(*cover) : 0;
    // A local file that cannot be read (or is empty) fails the preparation:
    // sending its local address would deliver a message nobody can open.
    if ((videoLocal && videoSize <= 0) || (coverLocal && coverSize <= 0)) {
        const std::string which = (videoLocal && videoSize <= 0) ? *video : *cover;
        PRLLoge(kTag, "The video or cover file can not be read: {}", which);
        if (completion)
            completion(
                prl_errorWithCode(PRLInvalidParameterErrorCode, PRLFormat("The file can not be read: {}", which)));
        return;
    }
    const double total = double((videoLocal ? videoSize : 0) + coverSize);

    // Both transfers report here; the error reported is that of the upload
    // that ended last with one (a failure cancels the other, which then ends
    // with its cancellation). An upload that ends well after another failed
    // does not clear that failure: the file that failed is still local. The
    // preparation completes on a background queue, off the transfers'.
    struct Join {
        std::mutex mu;
        int pending = 0;
        PRLError error;
    };
    auto join = std::make_shared<Join>();
    join->pending = (coverLocal ? 1 : 0) + (videoLocal ? 1 : 0);
    auto finishOne = [join, completion](const PRLError& e) {
        PRLError result;
        {
            std::lock_guard<std::mutex> g(join->mu);
            if (e) join->error = e;
            if (--join->pending > 0) return;
            result = join->error;
        }
        if (completion) platform::DispatchQueue::global()->async([completion, result] { completion(result); });
    };
    auto self = shared_from_this();
    auto& uploads = PRLUploadService::instance();
    if (coverLocal) {
        uploads.uploadFile(
            *cover,
            [stateChange, coverSize, total](float p) {
                const float share = float(double(coverSize) * p / total);
                PRLLogd(kTag, "upload image percent: {:.2f}, total percent: {:.2f}", p, share);
                if (stateChange) stateChange(share);
            },
            [self, video, videoLocal, finishOne](const std::optional<std::string>& remote, const PRLError& error) {
                if (error) {
                    if (videoLocal) PRLUploadService::instance().cancelUploadFile(*video);
                } else if (remote) {
                    std::lock_guard<std::mutex> g(self->mu_);
                    self->coverURL_ = remote;
                    if (auto t = thumbnailFor(*remote)) self->coverThumbnailURL_ = t;
                }
                finishOne(error);
            });
    }
    if (videoLocal) {
        uploads.uploadFile(
            *video,
            [stateChange, videoSize, total](float p) {
                const float share = float(double(videoSize) * p / total);
                PRLLogd(kTag, "upload video percent: {:.2f}, total percent: {:.2f}", p, share);
                if (stateChange) stateChange(share);
            },
            [self, cover, coverLocal, finishOne](const std::optional<std::string>& remote, const PRLError& error) {
                if (error) {
                    if (coverLocal) PRLUploadService::instance().cancelUploadFile(*cover);
                } else if (remote) {
                    std::lock_guard<std::mutex> g(self->mu_);
                    self->url_ = remote;
                }
                finishOne(error);
            });
    }
}
