#include "framework/logging/ATHLogFileInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "framework/logging/ATHLogDiagnostics.h"

namespace fs = std::filesystem;

namespace {
ATHLogFileInfo::TimePoint fromTimespec(const struct statx_timestamp& ts) {
    return ATHLogFileInfo::TimePoint(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

std::string dateText(ATHLogFileInfo::TimePoint t) { return ATHLogDateText(t); }
}  // namespace

std::shared_ptr<ATHLogFileInfo> ATHLogFileInfo::logFileWithPath(const std::string& path) {
    return std::make_shared<ATHLogFileInfo>(path);
}

ATHLogFileInfo::ATHLogFileInfo(std::string path) : path_(std::move(path)) {}

std::string ATHLogFileInfo::filePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return path_;
}

std::string ATHLogFileInfo::fileName() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!name_) name_ = fs::path(path_).filename().string();
    return *name_;
}

void ATHLogFileInfo::loadAttributes() {
    if (attributesLoaded_) return;
    attributesLoaded_ = true;
    struct statx st {};
    if (::statx(AT_FDCWD, path_.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
        // Gone or unreadable now: no attributes and no dates, not the ones
        // read before a reset.
        attributesValid_ = false;
        creation_.reset();
        modification_.reset();
        return;
    }
    attributesValid_ = true;
    modification_ = fromTimespec(st.stx_mtime);
    // Not every file system records a birth time; the change time is the
    // closest stand-in then.
    creation_ = (st.stx_mask & STATX_BTIME) ? fromTimespec(st.stx_btime) : fromTimespec(st.stx_ctime);
    if (size_ == 0) size_ = st.stx_size;
    const char* type = S_ISREG(st.stx_mode) ? "regular" : S_ISDIR(st.stx_mode) ? "directory" : "other";
    attributesText_ = "{fileSize = " + std::to_string(st.stx_size) +
                      "; filePosixPermissions = " + std::to_string(st.stx_mode & 07777) +
                      "; fileOwnerAccountID = " + std::to_string(st.stx_uid) +
                      "; fileGroupOwnerAccountID = " + std::to_string(st.stx_gid) +
                      "; fileCreationDate = " + dateText(*creation_) +
                      "; fileModificationDate = " + dateText(*modification_) + "; fileType = " + type + "}";
}

std::string ATHLogFileInfo::fileAttributesText() {
    std::lock_guard<std::mutex> lock(mutex_);
    loadAttributes();
    return attributesValid_ ? attributesText_ : std::string();
}

bool ATHLogFileInfo::exists() {
    std::lock_guard<std::mutex> lock(mutex_);
    loadAttributes();
    return attributesValid_;
}

std::optional<ATHLogFileInfo::TimePoint> ATHLogFileInfo::creationDate() {
    std::lock_guard<std::mutex> lock(mutex_);
    loadAttributes();
    return creation_;
}

std::optional<ATHLogFileInfo::TimePoint> ATHLogFileInfo::modificationDate() {
    std::lock_guard<std::mutex> lock(mutex_);
    loadAttributes();
    return modification_;
}

uint64_t ATHLogFileInfo::fileSize() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (size_ == 0) {
        attributesLoaded_ = false;  // size is cached only once it is not 0
        loadAttributes();
    }
    return size_;
}

double ATHLogFileInfo::age() {
    auto created = creationDate();
    if (!created) return 0;
    return std::chrono::duration<double>(std::chrono::system_clock::now() - *created).count();
}

bool ATHLogFileInfo::isArchived() { return hasExtendedAttributeWithName(kArchivedAttribute); }

void ATHLogFileInfo::setIsArchived(bool archived) {
    if (archived)
        addExtendedAttributeWithName(kArchivedAttribute);
    else
        removeExtendedAttributeWithName(kArchivedAttribute);
}

bool ATHLogFileInfo::hasExtendedAttributeWithName(const std::string& name) {
    const std::string path = filePath();
    return ::getxattr(path.c_str(), name.c_str(), nullptr, 0) >= 0;
}

void ATHLogFileInfo::addExtendedAttributeWithName(const std::string& name) {
    const std::string path = filePath();
    if (::setxattr(path.c_str(), name.c_str(), "", 0, 0) != 0)
        ATHLogDiagnosticf("ATHLogFileInfo: setxattr(%s, %s): error = %s", name.c_str(), path.c_str(),
                          std::strerror(errno));
}

void ATHLogFileInfo::removeExtendedAttributeWithName(const std::string& name) {
    const std::string path = filePath();
    if (::removexattr(path.c_str(), name.c_str()) != 0 && errno != ENODATA)
        ATHLogDiagnosticf("ATHLogFileInfo: removexattr(%s, %s): error = %s", name.c_str(), fileName().c_str(),
                          std::strerror(errno));
}

void ATHLogFileInfo::renameFile(const std::string& newFileName) {
    if (newFileName == fileName()) return;
    const std::string oldPath = filePath();
    const std::string newPath = (fs::path(oldPath).parent_path() / newFileName).string();
    ATHLogDiagnosticf("QWLogFileInfo: Renaming file: '%s' -> '%s'", fileName().c_str(), newFileName.c_str());
    std::error_code ec;
    if (fs::exists(newPath, ec)) {
        if (!fs::remove(newPath, ec) && ec)
            ATHLogDiagnosticf("QWLogFileInfo: Error deleting archive (%s): %s", newFileName.c_str(),
                              ec.message().c_str());
    }
    fs::rename(oldPath, newPath, ec);
    if (ec) ATHLogDiagnosticf("QWLogFileInfo: Error renaming file (%s): %s", fileName().c_str(), ec.message().c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = newPath;
    name_.reset();
    attributesLoaded_ = false;
}

namespace {
int reverseCompare(const std::optional<ATHLogFileInfo::TimePoint>& us,
                   const std::optional<ATHLogFileInfo::TimePoint>& them) {
    if (!us || !them || *us == *them) return 0;
    return *us < *them ? 1 : -1;
}
}  // namespace

int ATHLogFileInfo::reverseCompareByCreationDate(ATHLogFileInfo& other) {
    return reverseCompare(creationDate(), other.creationDate());
}

int ATHLogFileInfo::reverseCompareByModificationDate(ATHLogFileInfo& other) {
    return reverseCompare(modificationDate(), other.modificationDate());
}

void ATHLogFileInfo::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    name_.reset();
    attributesLoaded_ = false;
}

std::string ATHLogFileInfo::description() {
    auto fmt = [](const std::optional<TimePoint>& t) {
        if (!t) return std::string();
        return ATHLogDateText(*t);
    };
    const std::string path = filePath(), name = fileName(), attributes = fileAttributesText();
    const std::string created = fmt(creationDate()), modified = fmt(modificationDate());
    const std::string size = std::to_string(fileSize()), ageText = std::to_string(age());
    return "{filePath = \"" + path + "\"; fileName = \"" + name + "\"; fileAttributes = \"" + attributes +
           "\"; creationDate = \"" + created + "\"; modificationDate = \"" + modified + "\"; fileSize = " + size +
           "; age = " + ageText + "; isArchived = " + (isArchived() ? "1" : "0") + "}";
}

bool ATHLogFileInfo::ath_isCompressed() { return fs::path(fileName()).extension() == ".gz"; }

std::string ATHLogFileInfo::ath_tempFilePathByAppendingPathExtension(const std::string& ext) {
    const fs::path p(filePath());
    return (p.parent_path() / ("temp-" + fileName() + "." + ext)).string();
}

std::string ATHLogFileInfo::ath_fileNameByAppendingPathExtension(const std::string& ext) {
    const std::string name = fileName();
    if (fs::path(name).extension() == "." + ext) return name;
    return name + "." + ext;
}
