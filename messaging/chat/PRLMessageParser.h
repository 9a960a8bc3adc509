#pragma once
// Turns the content of a queued message (or a history record) into one chat
// message by its action: chat, revoke, modify, batch, multicast, broadcast,
// insert-history and notification requests. Other actions give nothing.

#include <cstdint>
#include <string>

#include "messaging/chat/PRLMessage.h"

struct PRLMessageParser {
    static PRLMessagePtr parseContent(const std::string& content, double timestamp, std::int32_t action);
    // One request kind each (the action that dispatches to it in brackets);
    // the time is in seconds.
    static PRLMessagePtr parseP2PMessage(const std::string& content, double timestamp);                  // 3000
    static PRLMessagePtr parseGroupMessage(const std::string& content, double timestamp);                // 3001
    static PRLMessagePtr parseFanOutMessage(const std::string& content, double timestamp);               // 3002
    static PRLMessagePtr parseRevokeMessage(const std::string& content, double timestamp);               // 3003
    static PRLMessagePtr parseMultiCastMessage(const std::string& content, double timestamp);            // 3004
    static PRLMessagePtr parseModifyMessage(const std::string& content, double timestamp);               // 3005
    static PRLMessagePtr parseReeditMessage(const std::string& content, double timestamp);               // 3006
    static PRLMessagePtr parseBatchP2PMessage(const std::string& content, double timestamp);             // 3007
    static PRLMessagePtr parseMuticastP2PMessage(const std::string& content, double timestamp);          // 3008
    static PRLMessagePtr parseBatchAppSessionMessage(const std::string& content, double timestamp);      // 3009
    static PRLMessagePtr parseBroadcastAppSessionMessage(const std::string& content, double timestamp);  // 3010
    static PRLMessagePtr parseInsertHistoryMessage(const std::string& content, double timestamp);        // 3012
    static PRLMessagePtr parseRevokeP2PMessage(const std::string& content, double timestamp);            // 3015
    static PRLMessagePtr parseBatchNotificationMessage(const std::string& content, double timestamp);    // 6001
    static PRLMessagePtr parseGroupNotificationMessage(const std::string& content, double timestamp);    // 6002
    // Case-sensitive typed party: "user", "group", "app[/type]".
    static PRLIdentifiablePtr makeIdentifiable(const std::string& type, std::uint64_t id);
};
