#include "analytics/delivery/PersistencePipeHelper.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "analytics/base/StatvoBaseEvent.h"
#include "analytics/base/StatvoLocker.h"
#include "analytics/base/StatvoLogger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonFile.h"

namespace statvo {

namespace {

std::mutex& g_shareMutex = *new std::mutex;
std::shared_ptr<PersistencePipeHelper>& g_share = *new std::shared_ptr<PersistencePipeHelper>;

double nowSeconds() { return static_cast<double>(platform::nowWallMs()) / 1000.0; }

std::string idKey(double id) { return nlohmann::json(id).dump(); }

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::mutex& PersistencePipeHelper::getShareLock() {
    static std::mutex& lock = *new std::mutex;
    return lock;
}

std::shared_ptr<PersistencePipeHelper> PersistencePipeHelper::share() {
    std::lock_guard<std::mutex> guard(g_shareMutex);
    if (!g_share) {
        g_share =
            std::make_shared<PersistencePipeHelper>(platform::Bundle::documentsDirectory(), kQueueName, getShareLock());
    }
    return g_share;
}

void PersistencePipeHelper::resetShare() {
    std::lock_guard<std::mutex> guard(g_shareMutex);
    g_share.reset();
}

PersistencePipeHelper::PersistencePipeHelper(std::filesystem::path directory, std::string name, std::mutex& lock)
    : dir_(std::move(directory)), pipeLock(lock) {
    readSavedObjsByName(name);
}

std::filesystem::path PersistencePipeHelper::getindexfileFullPathByName(const std::string& name) const {
    return getFullPathByName(name + ".indexfile");
}

std::filesystem::path PersistencePipeHelper::getfiledictFullPathByName(const std::string& name) const {
    return getFullPathByName(name + ".filedict");
}

bool PersistencePipeHelper::isRecordFileName(const std::string& file) const {
    return endsWith(file, recordFileSuffix());
}

// ---- file forms ----

nlohmann::json PersistencePipeHelper::encodeRecords(const std::map<double, PersistencePipeObject>& records) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [id, r] : records) {
        j[idKey(id)] = {{"$class", "PersistencePipeObject"},
                        {"Key", r.persistenceObjId},
                        {"Value", r.persistenceString},
                        {"RetryCount", r.retry_count}};
    }
    return j;
}

std::optional<std::map<double, PersistencePipeObject>> PersistencePipeHelper::decodeRecords(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    std::map<double, PersistencePipeObject> out;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const auto& v = it.value();
        if (!v.is_object()) return std::nullopt;
        auto key = v.find("Key");
        auto value = v.find("Value");
        if (key == v.end() || !key->is_number() || value == v.end() || !value->is_string()) return std::nullopt;
        PersistencePipeObject r;
        r.persistenceObjId = key->get<double>();
        r.persistenceString = value->get<std::string>();
        auto retry = v.find("RetryCount");
        if (retry != v.end()) {
            if (!retry->is_number_integer()) return std::nullopt;
            r.retry_count = retry->get<std::int32_t>();
        }
        out[r.persistenceObjId] = r;
    }
    return out;
}

std::optional<std::vector<PersistencePipeIndex>> PersistencePipeHelper::decodeIndex(const nlohmann::json& j) {
    if (!j.is_array()) return std::nullopt;
    std::vector<PersistencePipeIndex> out;
    for (const auto& e : j) {
        if (!e.is_object()) return std::nullopt;
        auto key = e.find("Key");
        auto file = e.find("Filename");
        if (key == e.end() || !key->is_number() || file == e.end() || !file->is_string()) return std::nullopt;
        out.push_back({key->get<double>(), file->get<std::string>()});
    }
    return out;
}

std::optional<std::map<std::string, PersistencePipeFile>> PersistencePipeHelper::decodeFileDictionary(
    const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    std::map<std::string, PersistencePipeFile> out;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const auto& v = it.value();
        if (!v.is_object()) return std::nullopt;
        auto file = v.find("Filename");
        auto count = v.find("Count");
        if (file == v.end() || !file->is_string() || count == v.end() || !count->is_number_integer())
            return std::nullopt;
        out[it.key()] = {file->get<std::string>(), count->get<std::int64_t>()};
    }
    return out;
}

// ---- files ----

void PersistencePipeHelper::quarantine(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::rename(path, path.string() + ".damaged", ec);
    if (ec) std::filesystem::remove(path, ec);
    STATVO_LOG_ERROR("add Event Into Queue Exception!%s",
                     ("damaged file set aside: " + path.filename().string()).c_str());
}

PersistencePipeHelper::Read PersistencePipeHelper::readRecordFile(const std::string& filename,
                                                                  std::map<double, PersistencePipeObject>& out) {
    auto path = getFullPathByName(filename);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return Read::Missing;
    auto text = platform::JsonFile::readFile(path);
    if (!text) return Read::Missing;
    auto j = nlohmann::json::parse(*text, nullptr, false);
    auto records = j.is_discarded() ? std::nullopt : decodeRecords(j);
    if (!records) {
        dropDamagedRecordFile(filename);
        return Read::Damaged;
    }
    out = std::move(*records);
    return Read::Ok;
}

void PersistencePipeHelper::dropDamagedRecordFile(const std::string& filename) {
    quarantine(getFullPathByName(filename));
    fileDictionary.erase(filename);
    objArray.erase(std::remove_if(objArray.begin(), objArray.end(),
                                  [&](const PersistencePipeIndex& e) { return e.filename == filename; }),
                   objArray.end());
    writeFileDictionary();
    writeIndex();
}

void PersistencePipeHelper::writeRecordFile(const std::string& filename,
                                            const std::map<double, PersistencePipeObject>& records) {
    platform::JsonFile::writeFileAtomically(getFullPathByName(filename), encodeRecords(records).dump());
}

void PersistencePipeHelper::writeIndex() {
    nlohmann::json j = nlohmann::json::array();
    for (const auto& e : objArray) {
        j.push_back({{"$class", "PersistencePipeIndex"}, {"Key", e.persistenceObjId}, {"Filename", e.filename}});
    }
    platform::JsonFile::writeFileAtomically(getindexfileFullPathByName(name_), j.dump());
}

void PersistencePipeHelper::writeFileDictionary() {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [name, f] : fileDictionary) {
        j[name] = {{"$class", "PersistencePipeFile"}, {"Filename", f.filename}, {"Count", f.objCount}};
    }
    platform::JsonFile::writeFileAtomically(getfiledictFullPathByName(name_), j.dump());
}

double PersistencePipeHelper::uniqueId(double candidate) {
    // Ids are keys: a second report in the same clock tick must not replace the first.
    if (candidate <= lastId_) candidate = lastId_ + 1e-6;
    lastId_ = candidate;
    return candidate;
}

// ---- operations ----

void PersistencePipeHelper::addOneString(const std::string& text, bool isFirst) {
    StatvoLocker locker(pipeLock);
    locker.log();
    addOneByName(name_, text, isFirst);
}

void PersistencePipeHelper::addOneByName(const std::string&, const std::string& text, bool isFirst) {
    PersistencePipeObject r;
    r.persistenceObjId = uniqueId(nowSeconds());
    r.persistenceString = text;

    std::map<double, PersistencePipeObject> records;
    std::string filename;
    for (auto& [name, f] : fileDictionary) {
        if (f.objCount < kRecordsPerFile) {
            filename = name;
            break;
        }
    }
    if (!filename.empty()) {
        if (readRecordFile(filename, records) == Read::Damaged) {
            records.clear();
            filename.clear();
        }
    }
    if (filename.empty()) {
        filename = statvoNumberText(nowSeconds(), 6, true) + "." + recordFileSuffix();
        while (fileDictionary.count(filename) || std::filesystem::exists(getFullPathByName(filename))) {
            filename = "0" + filename;  // two files in one microsecond
        }
        fileDictionary[filename] = {filename, 0};
    }
    records[r.persistenceObjId] = r;
    writeRecordFile(filename, records);
    fileDictionary[filename].objCount = static_cast<std::int64_t>(records.size());
    writeFileDictionary();
    PersistencePipeIndex entry{r.persistenceObjId, filename};
    if (isFirst)
        objArray.insert(objArray.begin(), entry);
    else
        objArray.push_back(entry);
    writeIndex();
}

std::shared_ptr<PersistencePipeObject> PersistencePipeHelper::getOneObj() {
    StatvoLocker locker(pipeLock);
    locker.log();
    return getOnePipeObject();
}

std::shared_ptr<PersistencePipeObject> PersistencePipeHelper::getOnePipeObject() {
    if (objArray.empty()) return nullptr;
    auto now = static_cast<std::int64_t>(nowSeconds());
    while (!objArray.empty()) {
        PersistencePipeIndex e = objArray.front();
        if (now - static_cast<std::int64_t>(e.persistenceObjId) >= kMaxAgeSeconds) {
            removeOneByName(name_, e);
            continue;
        }
        std::map<double, PersistencePipeObject> records;
        bool known = fileDictionary.count(e.filename) != 0;
        Read read = known ? readRecordFile(e.filename, records) : Read::Missing;
        if (read == Read::Damaged) continue;  // its entries are gone already
        auto it = records.find(e.persistenceObjId);
        if (read != Read::Ok || it == records.end()) {
            objArray.erase(objArray.begin());  // in memory only
            continue;
        }
        return std::make_shared<PersistencePipeObject>(it->second);
    }
    return nullptr;
}

void PersistencePipeHelper::updateOneObj(const std::shared_ptr<PersistencePipeObject>& obj) {
    if (!obj) return;
    StatvoLocker locker(pipeLock);
    locker.log();
    updateOneByName(name_, *obj);
}

void PersistencePipeHelper::updateOneByName(const std::string&, const PersistencePipeObject& obj) {
    auto e = std::find_if(objArray.begin(), objArray.end(),
                          [&](const PersistencePipeIndex& i) { return i.persistenceObjId == obj.persistenceObjId; });
    if (e == objArray.end()) return;
    std::string filename = e->filename;
    std::map<double, PersistencePipeObject> records;
    if (readRecordFile(filename, records) != Read::Ok) return;
    records[obj.persistenceObjId] = obj;
    writeRecordFile(filename, records);
    auto& f = fileDictionary[filename];
    f.filename = filename;
    f.objCount = static_cast<std::int64_t>(records.size());
    writeFileDictionary();
}

void PersistencePipeHelper::removeOneObj(const std::shared_ptr<PersistencePipeObject>& obj, bool isSend) {
    if (!obj) return;
    StatvoLocker locker(pipeLock);
    locker.log();
    removeOneObjByName(name_, *obj, isSend);
}

void PersistencePipeHelper::removeOneObjByName(const std::string& name, const PersistencePipeObject& obj, bool) {
    auto e = std::find_if(objArray.begin(), objArray.end(),
                          [&](const PersistencePipeIndex& i) { return i.persistenceObjId == obj.persistenceObjId; });
    if (e == objArray.end()) return;
    removeOneByName(name, *e);
}

void PersistencePipeHelper::removeOneByName(const std::string&, const PersistencePipeIndex& entry) {
    std::map<double, PersistencePipeObject> records;
    Read read = readRecordFile(entry.filename, records);
    if (read == Read::Damaged) return;  // the entry went with the file
    if (read == Read::Missing) {
        fileDictionary.erase(entry.filename);
        writeFileDictionary();
    } else {
        records.erase(entry.persistenceObjId);
        if (!records.empty() && objArray.size() > 1) {
            writeRecordFile(entry.filename, records);
            auto& f = fileDictionary[entry.filename];
            f.filename = entry.filename;
            f.objCount = static_cast<std::int64_t>(records.size());
            writeFileDictionary();
        } else {
            std::error_code ec;
            std::filesystem::remove(getFullPathByName(entry.filename), ec);
            fileDictionary.erase(entry.filename);
        }
    }
    auto it = std::find_if(objArray.begin(), objArray.end(),
                           [&](const PersistencePipeIndex& i) { return i.persistenceObjId == entry.persistenceObjId; });
    if (it != objArray.end()) objArray.erase(it);
    writeIndex();
}

std::size_t PersistencePipeHelper::getArrayCount() {
    StatvoLocker locker(pipeLock);
    locker.log();
    return objArray.size();
}

std::vector<PersistencePipeIndex> PersistencePipeHelper::indexSnapshot() {
    StatvoLocker locker(pipeLock);
    return objArray;
}

std::map<std::string, PersistencePipeFile> PersistencePipeHelper::fileDictionarySnapshot() {
    StatvoLocker locker(pipeLock);
    return fileDictionary;
}

// ---- loading ----

void PersistencePipeHelper::readSavedObjsByName(const std::string& name) {
    StatvoLocker locker(pipeLock);
    locker.log();
    name_ = name;
    objArray.clear();
    fileDictionary.clear();
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);

    bool indexDamaged = false;
    auto indexPath = getindexfileFullPathByName(name);
    if (auto text = platform::JsonFile::readFile(indexPath)) {
        auto j = nlohmann::json::parse(*text, nullptr, false);
        auto index = j.is_discarded() ? std::nullopt : decodeIndex(j);
        if (index) {
            objArray = std::move(*index);
        } else {
            quarantine(indexPath);
            indexDamaged = true;
        }
    }
    auto dictPath = getfiledictFullPathByName(name);
    if (auto text = platform::JsonFile::readFile(dictPath)) {
        auto j = nlohmann::json::parse(*text, nullptr, false);
        auto dict = j.is_discarded() ? std::nullopt : decodeFileDictionary(j);
        if (dict)
            fileDictionary = std::move(*dict);
        else
            quarantine(dictPath);
    }
    updatefileDictionary(name);
    clearupFileDirectoryByName(name);
    if (indexDamaged) rebuildIndexFromRecordFiles();
    for (const auto& e : objArray) lastId_ = std::max(lastId_, e.persistenceObjId);
}

void PersistencePipeHelper::updatefileDictionary(const std::string&) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
        std::string file = entry.path().filename().string();
        if (isRecordFileName(file) && !fileDictionary.count(file)) fileDictionary[file] = {file, 0};
    }
}

void PersistencePipeHelper::clearupFileDirectoryByName(const std::string&) {
    std::error_code ec;
    for (auto it = fileDictionary.begin(); it != fileDictionary.end();) {
        if (!std::filesystem::exists(getFullPathByName(it->first), ec))
            it = fileDictionary.erase(it);
        else
            ++it;
    }
    writeFileDictionary();
}

void PersistencePipeHelper::rebuildIndexFromRecordFiles() {
    // Every record still on disk goes back into the queue, oldest first.
    objArray.clear();
    auto files = fileDictionary;
    for (const auto& [file, f] : files) {
        std::map<double, PersistencePipeObject> records;
        if (readRecordFile(file, records) != Read::Ok) continue;
        for (const auto& [id, r] : records) objArray.push_back({id, file});
        fileDictionary[file].objCount = static_cast<std::int64_t>(records.size());
    }
    std::sort(objArray.begin(), objArray.end(), [](const PersistencePipeIndex& a, const PersistencePipeIndex& b) {
        return a.persistenceObjId < b.persistenceObjId;
    });
    writeIndex();
    writeFileDictionary();
}

}  // namespace statvo
