#pragma once
// Turns the content of a queued message (or a history record) into one chat
// message by its action: chat, revoke, modify, batch, multicast, broadcast,
// insert-history and notification requests. Other actions give nothing.

#include <cstdint>
#include <string>

#include "messaging/chat/PRLMessage.h"

struct PRLMessageParser {
    static PRLMessagePtr parseContent(const std::string& content, double timestamp, std::int32_t action);
    // Case-sensitive typed party: "user", "group", "app[/type]".
    static PRLIdentifiablePtr makeIdentifiable(const std::string& type, std::uint64_t id);
};
