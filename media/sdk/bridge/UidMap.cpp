#include "media/sdk/bridge/UidMap.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace {
std::mutex m_dicLock;
std::map<uint64_t, std::string> m_UidToStringDic;
}  // namespace

void UidMap::addUid2String(uint64_t uid, const std::string& strUid) {
    std::lock_guard<std::mutex> lock(m_dicLock);
    m_UidToStringDic.erase(uid);
    for (auto it = m_UidToStringDic.begin(); it != m_UidToStringDic.end();) {
        it = it->second == strUid ? m_UidToStringDic.erase(it) : std::next(it);
    }
    m_UidToStringDic[uid] = strUid;
}

std::optional<std::string> UidMap::getStringUidFromMap(uint64_t uid) {
    std::lock_guard<std::mutex> lock(m_dicLock);
    const auto it = m_UidToStringDic.find(uid);
    if (it == m_UidToStringDic.end()) return std::nullopt;
    return it->second;
}

std::string UidMap::getStringUid(uint64_t uid) {
    if (auto found = getStringUidFromMap(uid)) return *found;
    return std::to_string(uid);
}

uint32_t UidMap::getIntUid(const std::string& strUid) {
    uint32_t result = 0;
    {
        std::lock_guard<std::mutex> lock(m_dicLock);
        for (const auto& [uid, text] : m_UidToStringDic) {
            if (!text.empty() && text == strUid) {
                result = static_cast<uint32_t>(uid);
                break;
            }
        }
    }
    // strtoll: leading blanks, optional sign, digits; saturates on overflow.
    if (result == 0) result = static_cast<uint32_t>(static_cast<uint64_t>(std::strtoll(strUid.c_str(), nullptr, 10)));
    return result;
}

void UidMap::removeUid2String(uint64_t uid) {
    std::lock_guard<std::mutex> lock(m_dicLock);
    m_UidToStringDic.erase(uid);
}

void UidMap::removeAllUid2String() {
    std::lock_guard<std::mutex> lock(m_dicLock);
    m_UidToStringDic.clear();
}
