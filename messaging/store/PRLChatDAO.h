#pragma once
// The chat store's tables in the per-user database: "conversation" (one row
// per chat) and 64 message shards chat_message_0..63. A chat's shard is fixed
// by a hash of its target id's decimal text; that hash may never change, or
// stored chats would lose their messages.
//
// A chat's messages are the rows of its shard whose receiver or sender is the
// target, of the target's kind: a user and a group with the same id share a
// shard but not messages. Ids are stored as 64-bit integers. A message is
// found, rewritten and revoked by its chat and its uuid together. Every uuid
// and id in a condition is a bound value.
//
// Operations run on the caller's thread on the database's one connection;
// the store calls them from its work queue or inside a transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "messaging/store/PRLChat.h"

class PRLChatDAO {
public:
    // Layout version of the whole database (user defaults) and of a chat's
    // message rows (its msg_db_ver column).
    static constexpr std::int64_t kDBVersion = 10;
    static constexpr std::uint64_t kMessageVersion = 6;
    static constexpr unsigned kShardCount = 64;

    static std::string conversationDBVersionKey();
    static std::int64_t storedDBVersion();

    // Brings any earlier layout to the current one; runs once per open of
    // the store before anything else.
    static void createOrUpdateTables();
    static void updateTablesFromVersion(std::int64_t version);
    static void updateMessageTableFromChat(const PRLChatPtr& chat);

    static bool createConversationTable();
    static std::string createConversationMessageTable(const std::string& table);
    static std::string createConversationMessageSql(const PRLChat& chat);
    static bool createMessageTableForChat(const PRLChatPtr& chat);

    // Chats by priority then time, newest first; none when there is none.
    static std::optional<std::vector<PRLChatPtr>> selectAllChats();
    static bool insertChat(const PRLChat& chat);
    static bool checkChatExists(const PRLChat& chat);
    static bool updateChat(const PRLChat& chat);
    static bool updateExtra(const std::optional<std::string>& extra, const PRLChat& chat);
    static bool deleteChat(const PRLChat& chat);

    static bool dropMessageForChat(const PRLChat& chat);
    static bool checkMessageExists(const PRLMessage& message, const PRLChat& chat);
    static bool insertMessage(const PRLMessage& message, const PRLChat& chat);
    static bool updateMessage(const PRLMessage& message, const PRLChat& chat);
    // Marks the selected messages removed; rows stay.
    static bool deleteMessageByClauses(const PRLMessageRemoveClauses& clauses, const PRLChat& chat);
    static PRLMessagePtr selectLatestMessageForChat(const PRLChat& chat);
    static std::optional<std::vector<PRLMessagePtr>> selectPenddingMessageForChat(const PRLChat& chat);
    // A page, oldest first.
    static std::optional<std::vector<PRLMessagePtr>> selectMessageByClauses(const PRLDBFetchClauses& clauses,
                                                                            const PRLChat& chat);
    static std::optional<std::vector<PRLMessagePtr>> selectMessageForChat(const PRLChat& chat,
                                                                          const std::optional<PRLWhere>& where,
                                                                          const std::optional<std::string>& order,
                                                                          std::uint32_t size);

    // The fixed hash of the id's decimal text, and the shard it picks.
    static std::uint32_t dbHash(std::uint64_t targetId);
    static unsigned dbTable(std::uint64_t targetId);
    static std::string messageTableNameForChat(const PRLChat& chat);
    static std::string messageTableNameForIndex(unsigned index);
    // Rows of our own message tables: ids, class texts and uuid bound.
    static PRLWhere primaryWhereClauseForChat(const PRLChat& chat);
    static PRLWhere primaryWhereClauseForChatMessages(const PRLChat& chat);
    // One message of the chat: a uuid names a message only within its chat.
    static PRLWhere primaryWhereClauseForChatMessage(const std::string& uuid, const PRLChat& chat);

    static PRLMessagePtr messageFromDic(const PRLDBRow& row);
    static PRLMessagePtr messageFromData(const std::optional<PRLData>& data);
    static bool checkIsPenddingForMessage(const PRLMessage& message);
    static PRLDBColumns mappingValuesFromMessage(const PRLMessage& message);
};
