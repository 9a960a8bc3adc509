#pragma once
// The persistent report queue: every report's query text is stored on disk
// before it is sent and stays until it is delivered or given up. Three kinds
// of JSON file in the documents folder, named after the queue:
//
//   <name>.indexfile                      ordered list of {Key, Filename}
//   <name>.filedict                       {file name: {Filename, Count}}
//   <T>.<name>.persistencepipefile        {record id: {Key, Value, RetryCount}},
//                                         at most ten records added per file
//
// Record ids are creation times in seconds since 1970, made unique within
// the queue (two reports in one clock tick never share an id). A file that
// cannot be read as what it should be is moved aside ("<file>.damaged") and
// only what it held is lost: a damaged index is rebuilt from the record
// files, a damaged record file drops its own records.
//
// One lock serialises every public operation; one queue ("persistencepipe")
// exists per process (share()), made over the documents folder.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace statvo {

struct PersistencePipeObject {
    double persistenceObjId = 0;
    std::string persistenceString;
    std::int32_t retry_count = 0;
};

struct PersistencePipeIndex {
    double persistenceObjId = 0;
    std::string filename;
};

struct PersistencePipeFile {
    std::string filename;
    std::int64_t objCount = 0;
};

class PersistencePipeHelper {
public:
    static constexpr const char* kQueueName = "persistencepipe";
    static constexpr std::int64_t kMaxAgeSeconds = 432000;
    static constexpr std::int64_t kRecordsPerFile = 10;

    static std::shared_ptr<PersistencePipeHelper> share();
    static std::mutex& getShareLock();
    // Drops the process's queue so that the next share() loads it from disk
    // again (as a restart would).
    static void resetShare();

    // A queue over a folder of its own; loads what is stored there.
    PersistencePipeHelper(std::filesystem::path directory, std::string name, std::mutex& lock);

    void addOneString(const std::string& text, bool isFirst);
    std::shared_ptr<PersistencePipeObject> getOneObj();
    void updateOneObj(const std::shared_ptr<PersistencePipeObject>& obj);
    void removeOneObj(const std::shared_ptr<PersistencePipeObject>& obj, bool isSend);
    std::size_t getArrayCount();
    void readSavedObjsByName(const std::string& name);

    // For tests and tools.
    const std::filesystem::path& getDocumentDirPath() const { return dir_; }
    std::filesystem::path getFullPathByName(const std::string& name) const { return dir_ / name; }
    std::filesystem::path getindexfileFullPathByName(const std::string& name) const;
    std::filesystem::path getfiledictFullPathByName(const std::string& name) const;
    std::vector<PersistencePipeIndex> indexSnapshot();
    std::map<std::string, PersistencePipeFile> fileDictionarySnapshot();

    // File forms.
    static nlohmann::json encodeRecords(const std::map<double, PersistencePipeObject>& records);
    static std::optional<std::map<double, PersistencePipeObject>> decodeRecords(const nlohmann::json& j);
    static std::optional<std::vector<PersistencePipeIndex>> decodeIndex(const nlohmann::json& j);
    static std::optional<std::map<std::string, PersistencePipeFile>> decodeFileDictionary(const nlohmann::json& j);

private:
    enum class Read { Missing, Damaged, Ok };
    Read readRecordFile(const std::string& filename, std::map<double, PersistencePipeObject>& out);
    void writeRecordFile(const std::string& filename, const std::map<double, PersistencePipeObject>& records);
    void writeIndex();
    void writeFileDictionary();
    void quarantine(const std::filesystem::path& path);
    void dropDamagedRecordFile(const std::string& filename);
    double uniqueId(double candidate);

    void addOneByName(const std::string& name, const std::string& text, bool isFirst);
    std::shared_ptr<PersistencePipeObject> getOnePipeObject();
    void updateOneByName(const std::string& name, const PersistencePipeObject& obj);
    void removeOneObjByName(const std::string& name, const PersistencePipeObject& obj, bool isSend);
    void removeOneByName(const std::string& name, const PersistencePipeIndex& entry);
    void updatefileDictionary(const std::string& name);
    void clearupFileDirectoryByName(const std::string& name);
    void rebuildIndexFromRecordFiles();
    std::string recordFileSuffix() const { return name_ + ".persistencepipefile"; }
    bool isRecordFileName(const std::string& file) const;

    std::filesystem::path dir_;
    std::string name_;
    std::vector<PersistencePipeIndex> objArray;
    std::map<std::string, PersistencePipeFile> fileDictionary;
    std::mutex& pipeLock;
    double lastId_ = 0;
};

}  // namespace statvo
