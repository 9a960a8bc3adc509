#pragma once
// A server-side mix described by the application: the users placed in the
// mixed picture and the extension entries handed to the media engine.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TranscodingUserObj {
public:
    std::string uid;
    std::string roomId;
    bool bStandard = false;
    int32_t layoutX = 0, layoutY = 0, layoutW = 0, layoutH = 0;
    int32_t zOrder = 0;
    bool bCrop = false;
    int32_t cropX = 0, cropY = 0, cropW = 0, cropH = 0;
    float alpha = 0.0f;
    int32_t audioChannel = 0;  // stored only

    // One user of one room: layout and crop do not count.
    bool isEqual(const TranscodingUserObj& other) const { return uid == other.uid && roomId == other.roomId; }
    std::string description() const;
};

class LiveTranscoding {
public:
    using Users = std::vector<std::shared_ptr<TranscodingUserObj>>;

    int32_t addUser(std::shared_ptr<TranscodingUserObj> user);
    void setUsers(const Users& users);
    // The live list: changes through it are the object's own.
    Users& getUsers() { return m_users; }
    const Users& getUsers() const { return m_users; }
    int32_t removeUserWithUid(const std::string& uid);
    int32_t removeAllUsers();
    int32_t getUserCount() const { return static_cast<int32_t>(m_users.size()); }
    void setTransCodingMode(int64_t mode) { m_mode = mode; }
    int64_t getTransCodingMode() const { return m_mode; }
    int32_t enableMixVideoExtraInfo(bool enable) {
        m_mixVideoExtraInfo = enable;
        return 0;
    }
    bool isEnableMixVideoExtraInfo() const { return m_mixVideoExtraInfo; }
    // Stores the extra-input list (the audio and the subtitle address) under
    // "exinput"; both addresses are JSON-escaped.
    int32_t setAudioOnlyStandardSreamUrl(const std::string& audioUrl, const std::string& lyricUrl);
    std::map<std::string, std::string>& mExtendInfo() { return m_extendInfo; }
    const std::map<std::string, std::string>& mExtendInfo() const { return m_extendInfo; }

private:
    int64_t m_mode = 0;
    Users m_users;
    bool m_mixVideoExtraInfo = false;
    std::map<std::string, std::string> m_extendInfo;
};
