#pragma once
// Persistent user settings: a JSON object per suite, kept in memory and saved
// as <root>/<suite>.json. The root is $XDG_CONFIG_HOME/orvane (or
// ~/.config/orvane); tests point it elsewhere with setRootDirectory().
//
// - Every change is saved soon after on a background queue; synchronize()
//   saves at once. An instance opened to save only on synchronize() saves
//   then and when it goes. A save writes a temporary file beside the target, flushes
//   it to disk and renames it over the target, so the file on disk is always
//   either the old or the new complete content.
// - Several processes (the application and its capture helper) may share a
//   suite: a save re-reads the file and applies only the keys this instance
//   changed, so changes of others to other keys are kept, and the instance
//   then sees their values too. synchronize() with nothing to save re-reads
//   the file.
// - A file that cannot be read as a JSON object is renamed aside to
//   "<suite>.json.corrupt-<unix time ms>" and the suite starts empty.
// - Byte strings are stored as {"$data": "<base64>"}.
// - All operations are thread-safe. One shared instance exists per suite in
//   the process (standardUserDefaults(), suite()); open() makes a separate
//   instance over a file for tools and tests.
// - Typed getters convert between kinds: numbers, booleans and
//   numeric strings convert to each other; a missing or unconvertible value
//   reads as 0, 0.0, false, std::nullopt or null.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

class DispatchQueue;

class UserDefaults : public std::enable_shared_from_this<UserDefaults> {
public:
    static constexpr const char* kStandardSuiteName = "standard";

    // The shared instance of the standard suite.
    static std::shared_ptr<UserDefaults> standardUserDefaults();
    // The shared instance of a named suite. Names may hold letters, digits,
    // '.', '-' and '_' only; any other character is replaced by '_'.
    static std::shared_ptr<UserDefaults> suite(const std::string& name);
    // When an instance saves its changes: soon after each change, as the
    // shared instances do, or only on synchronize() and when it goes (for a
    // tool or a test that reads a file, changes it and says when to save; it
    // then keeps no save queue and leaves no delayed save behind).
    enum class Saving { SoonAfterChanges, OnSynchronize };
    // A separate instance over the given file.
    static std::shared_ptr<UserDefaults> open(const std::filesystem::path& file,
                                              Saving saving = Saving::SoonAfterChanges);

    // Root directory of the suite files. Changing it saves and forgets the
    // shared instances, so later calls open files under the new root.
    static void setRootDirectory(const std::filesystem::path& root);
    static std::filesystem::path rootDirectory();
    // Saves and forgets the shared instances (the next call reloads them).
    static void resetSharedInstances();

    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::filesystem::path& filePath() const { return path_; }

    // null when missing.
    nlohmann::json objectForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    std::optional<std::vector<std::uint8_t>> dataForKey(const std::string& key) const;
    bool hasKey(const std::string& key) const;

    // Setting null removes the key.
    void setObject(const nlohmann::json& value, const std::string& key);
    void setString(const std::string& value, const std::string& key);
    void setInteger(std::int64_t value, const std::string& key);
    void setDouble(double value, const std::string& key);
    void setBool(bool value, const std::string& key);
    void setData(const std::vector<std::uint8_t>& value, const std::string& key);
    void removeObjectForKey(const std::string& key);

    // A copy of every key and value.
    nlohmann::json dictionaryRepresentation() const;

    // Saves pending changes now. Returns false when the file could not be
    // written (the changes stay pending and are retried by the next save).
    bool synchronize();

private:
    UserDefaults(std::filesystem::path path, Saving saving);
    void load();
    void changed();

    const std::filesystem::path path_;
    std::mutex writeMutex_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    // Keys changed since the last save: the new value, or null when removed.
    std::map<std::string, nlohmann::json> pending_;
    // A delayed save is on its way (it will save whatever is pending then).
    bool saveScheduled_ = false;
    std::shared_ptr<DispatchQueue> saveQueue_;  // null: saved on synchronize() only
};

}  // namespace platform
