#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// One log file on disk, with its "archived" mark kept as an extended
// attribute. Name, dates and size are read once and cached.
class ATHLogFileInfo {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // Linux keeps unprivileged attributes in the "user." namespace.
    static constexpr const char* kArchivedAttribute = "user.athlog.log.archived";

    static std::shared_ptr<ATHLogFileInfo> logFileWithPath(const std::string& path);
    explicit ATHLogFileInfo(std::string path);

    std::string filePath() const;
    std::string fileName();
    bool exists();
    std::optional<TimePoint> creationDate();
    std::optional<TimePoint> modificationDate();
    uint64_t fileSize();
    // The file system attributes in their textual form, "" when the file
    // cannot be read.
    std::string fileAttributesText();
    double age();  // seconds since creationDate (0 when unknown)

    bool isArchived();
    void setIsArchived(bool archived);

    // Same directory, new name. The record takes the new path in any case.
    void renameFile(const std::string& newFileName);

    bool hasExtendedAttributeWithName(const std::string& name);
    void addExtendedAttributeWithName(const std::string& name);
    void removeExtendedAttributeWithName(const std::string& name);

    // The reverse of comparing the two dates (-1, 0, 1, as a comparison
    // result): sorting by them puts the newest first. An unknown date
    // compares as equal.
    int reverseCompareByCreationDate(ATHLogFileInfo& other);
    int reverseCompareByModificationDate(ATHLogFileInfo& other);

    // Forgets cached name and attributes (not the size).
    void reset();
    std::string description();

    // Compression helpers.
    bool ath_isCompressed();
    std::string ath_tempFilePathByAppendingPathExtension(const std::string& ext);
    std::string ath_fileNameByAppendingPathExtension(const std::string& ext);

    bool operator==(const ATHLogFileInfo& other) const { return filePath() == other.filePath(); }

private:
    void loadAttributes();

    mutable std::mutex mutex_;
    std::string path_;
    std::optional<std::string> name_;
    bool attributesLoaded_ = false;
    bool attributesValid_ = false;
    std::optional<TimePoint> creation_;
    std::optional<TimePoint> modification_;
    uint64_t size_ = 0;
    // The attributes as read, in their textual form ("" when unreadable).
    std::string attributesText_;
};

using ATHLogFileInfoPtr = std::shared_ptr<ATHLogFileInfo>;
