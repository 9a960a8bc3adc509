#include "media/sdk/facade/LiveTranscoding.h"

#include <cstdio>

#include <nlohmann/json.hpp>

std::string TranscodingUserObj::description() const {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  " layoutX:%d layoutY:%d layoutW:%d layoutH:%d zOrder:%d bCrop:%d cropX:%d cropY:%d cropW:%d cropH:%d "
                  "alpha:%f",
                  layoutX, layoutY, layoutW, layoutH, zOrder, bCrop ? 1 : 0, cropX, cropY, cropW, cropH,
                  static_cast<double>(alpha));
    return "uid:" + uid + " roomId:" + roomId + buf;
}

int32_t LiveTranscoding::addUser(std::shared_ptr<TranscodingUserObj> user) {
    m_users.push_back(std::move(user));
    return 0;
}

void LiveTranscoding::setUsers(const Users& users) { m_users = users; }

int32_t LiveTranscoding::removeUserWithUid(const std::string& uid) {
    for (auto it = m_users.rbegin(); it != m_users.rend(); ++it) {
        if (*it && (*it)->uid == uid) {
            m_users.erase(std::next(it).base());
            break;
        }
    }
    return 0;
}

int32_t LiveTranscoding::removeAllUsers() {
    m_users.clear();
    return 0;
}

int32_t LiveTranscoding::setAudioOnlyStandardSreamUrl(const std::string& audioUrl, const std::string& lyricUrl) {
    // Addresses come from the application and may hold quotes or
    // backslashes: they are written as JSON strings, never pasted.
    auto quoted = [](const std::string& text) {
        return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    m_extendInfo["exinput"] = "[{\"type\":\"audio\", \"url\":" + quoted(audioUrl) +
                              "},{\"type\":\"subtitle\", \"url\":" + quoted(lyricUrl) + "}]";
    return 0;
}
