#pragma once
// Image, audio and video contents (types 1, 3 and 4). Made from local files
// by the application, they upload their files when the message is prepared
// for sending and then carry the remote addresses; read from a body they hold
// remote addresses and need nothing.
//
// Addresses are URL texts; a file address has the "file" scheme. Progress of
// an image or audio upload is a fraction 0..1; a video reports each file's
// share of the whole in percent (0..100 over both files).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "messaging/chat/PRLMessage.h"
#include "messaging/core/PRLError.h"

using PRLPreparationStateHandler = std::function<void(float progress)>;

// A content that must do work (uploads) before its message can be sent.
class PRLContentPreparable {
public:
    virtual ~PRLContentPreparable() = default;
    // The completion is called exactly once.
    virtual void prepareWithStateChangeHandler(PRLPreparationStateHandler stateChange,
                                               PRLCompletionHandler completion) = 0;
};

// Pixel size of the first image of a file (its header only); 0 x 0 when it
// cannot be read.
std::pair<float, float> PRLSizeOfImageAtURL(const std::string& url);

class PRLImageContent : public PRLContent,
                        public PRLContentPreparable,
                        public std::enable_shared_from_this<PRLImageContent> {
public:
    PRLImageContent() = default;
    // Measures the file at once.
    static std::shared_ptr<PRLImageContent> contentWithURL(const std::string& url);
    static std::shared_ptr<PRLImageContent> contentWithEncodeData(const PRLData& data);
    static std::pair<float, float> sizeOfImageAtURL(const std::string& url) { return PRLSizeOfImageAtURL(url); }

    std::optional<PRLData> encodeData() const override;
    std::string kind() const override { return "PRLImageContent"; }
    std::optional<std::int32_t> msgType() const override { return 1; }
    std::string description() const override;
    void prepareWithStateChangeHandler(PRLPreparationStateHandler stateChange,
                                       PRLCompletionHandler completion) override;

    std::int32_t width() const;
    std::int32_t height() const;
    std::optional<std::string> URL() const;
    std::optional<std::string> thumbnailURL() const;

private:
    mutable std::mutex mu_;  // upload threads replace the addresses
    std::int32_t width_ = 0, height_ = 0;
    std::optional<std::string> url_, thumbnailURL_;
};

class PRLAudioContent : public PRLContent,
                        public PRLContentPreparable,
                        public std::enable_shared_from_this<PRLAudioContent> {
public:
    PRLAudioContent() = default;
    static std::shared_ptr<PRLAudioContent> contentWithURL(const std::string& url, std::int32_t duration);
    static std::shared_ptr<PRLAudioContent> contentWithEncodeData(const PRLData& data);

    std::optional<PRLData> encodeData() const override;
    std::string kind() const override { return "PRLAudioContent"; }
    std::optional<std::int32_t> msgType() const override { return 3; }
    std::string description() const override;
    void prepareWithStateChangeHandler(PRLPreparationStateHandler stateChange,
                                       PRLCompletionHandler completion) override;

    std::int32_t duraiotn() const;
    void setDuraiotn(std::int32_t d);
    std::optional<std::string> URL() const;
    void setURL(std::optional<std::string> url);

private:
    mutable std::mutex mu_;
    std::int32_t duraiotn_ = 0;
    std::optional<std::string> url_;
};

class PRLVideoContent : public PRLContent,
                        public PRLContentPreparable,
                        public std::enable_shared_from_this<PRLVideoContent> {
public:
    PRLVideoContent() = default;
    // None when the video address is empty. Local files are measured: the
    // cover's pixel size, the video's first track size, duration and bytes.
    static std::shared_ptr<PRLVideoContent> contentWithURL(const std::string& url,
                                                           const std::optional<std::string>& coverURL);
    static std::shared_ptr<PRLVideoContent> contentWithEncodeData(const PRLData& data);
    static std::pair<float, float> sizeOfImageAtURL(const std::string& url) { return PRLSizeOfImageAtURL(url); }

    std::optional<PRLData> encodeData() const override;
    std::string kind() const override { return "PRLVideoContent"; }
    std::optional<std::int32_t> msgType() const override { return 4; }
    std::string description() const override;
    void prepareWithStateChangeHandler(PRLPreparationStateHandler stateChange,
                                       PRLCompletionHandler completion) override;

    std::int32_t duration() const;
    std::int32_t fileSize() const;
    std::int32_t width() const;
    std::int32_t height() const;
    std::int32_t coverWidth() const;
    std::int32_t coverHeight() const;
    std::optional<std::string> URL() const;
    std::optional<std::string> coverURL() const;
    std::optional<std::string> coverThumbnailURL() const;

private:
    mutable std::mutex mu_;
    std::int32_t duration_ = 0, fileSize_ = 0, width_ = 0, height_ = 0, coverWidth_ = 0, coverHeight_ = 0;
    std::optional<std::string> url_, coverURL_, coverThumbnailURL_;
};
