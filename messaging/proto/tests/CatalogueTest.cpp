// Wire facts of the messaging catalogue that the client and the test peer
// depend on: field numbers, packed number lists and open enumerations.
//
// Further down: the messages the client reads and the requests it sends,
// decoded from bytes that this file writes itself from the field tables:
// field number, wire type and value, with no help from the generated code. A field with the
// wrong number, type or name shows in the decoded text form: every int64
// holds a value below -2^32 (an unsigned, zig-zag or 32-bit reading prints
// another number), every uint64 one above 2^63 (a signed reading prints a
// negative one), every int32 a negative one, and a number the schema does not
// know prints as an unknown field. Each case also encodes back to the same
// bytes, as the client would send it.

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "messaging/proto/PRLPB.h"

namespace {
std::string hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string o;
    for (unsigned char c : s) {
        o += d[c >> 4];
        o += d[c & 15];
    }
    return o;
}
}  // namespace

TEST(MessagingCatalogue, SetUserTagsCarriesOneFieldPerTag) {
    PRLPBSetUserTagsRequest r;
    r.set_log_id(1);
    r.set_app_id(2);
    r.set_self_uid(3);
    EXPECT_EQ(hex(r.SerializeAsString()), "080110021803");
    r.add_user_tags("a");
    r.add_user_tags("b");
    EXPECT_EQ(hex(r.SerializeAsString()),
              "0801100218032201612201"
              "62");
}

TEST(MessagingCatalogue, NumberListsArePackedAndEnumsStayOpen) {
    cim::proto::BatchCheckOsPushRequest b;
    b.add_uids(1);
    b.add_uids(2);
    EXPECT_EQ(hex(b.SerializeAsString()), "1a020102");
    PRLPBNotifyUinfoChange n;
    ASSERT_TRUE(n.ParseFromString(std::string("\x18\x05", 2)));
    EXPECT_EQ(int(n.op_type()), 5);
    EXPECT_FALSE(cim::proto::NotifyUinfoChange_OpType_IsValid(n.op_type()));
}

TEST(MessagingCatalogue, QueueEnvelopeAndPushFieldNumbers) {
    PRLPBMsg m;
    m.set_seq_id(7);
    m.set_action(cim::proto::KP2Pchat);
    m.set_content("x");
    m.set_timestamp(2500);
    EXPECT_EQ(hex(m.SerializeAsString()), "080710b8171a017820c413");
    PRLPBIMPushGroupSysMsgRequest p;
    p.set_prev_seq_id(9);
    *p.mutable_msg() = m;
    EXPECT_EQ(hex(p.SerializeAsString()).substr(0, 4), "4009");
    EXPECT_EQ(int(cim::proto::KNotifySignalMessage), 1000000);
    EXPECT_EQ(int(cim::proto::KCustomErrorStart), 10000);
}

namespace {

enum class K { I64, U64, I32, Bool, Str, Bytes, I64s, U64s, Strs, Map, Msg, Msgs, Enum };

struct F {
    int no;
    std::string name;
    K kind;
    std::vector<F> sub = {};    // Msg, Msgs
    int enumNo = 0;             // Enum: the number on the wire...
    std::string enumName = {};  // ...and the name the schema gives it
};

// The values, from the field number: distinct per field and sign-sensitive.
std::int64_t i64(int no) { return -(std::int64_t(5'000'000'000) + no); }
std::uint64_t u64(int no) { return (std::uint64_t(1) << 63) + std::uint64_t(no); }
std::int32_t i32(int no) { return -(100 + no); }
std::string str(int no, const char* tail = "") { return "s" + std::to_string(no) + tail; }

void varint(std::string& o, std::uint64_t v) {
    while (v >= 0x80) {
        o += char((v & 0x7f) | 0x80);
        v >>= 7;
    }
    o += char(v);
}
void tag(std::string& o, int no, int wireType) { varint(o, (std::uint64_t(no) << 3) | std::uint64_t(wireType)); }
void lenField(std::string& o, int no, const std::string& payload) {
    tag(o, no, 2);
    varint(o, payload.size());
    o += payload;
}

std::string encode(const std::vector<F>& fields);
std::string text(const std::vector<F>& fields);

void encodeOne(std::string& o, const F& f) {
    switch (f.kind) {
        case K::I64:
            tag(o, f.no, 0);
            varint(o, std::uint64_t(i64(f.no)));
            break;
        case K::U64:
            tag(o, f.no, 0);
            varint(o, u64(f.no));
            break;
        case K::I32:
            tag(o, f.no, 0);
            varint(o, std::uint64_t(std::int64_t(i32(f.no))));
            break;  // sign-extended
        case K::Bool:
            tag(o, f.no, 0);
            varint(o, 1);
            break;
        case K::Enum:
            tag(o, f.no, 0);
            varint(o, std::uint64_t(f.enumNo));
            break;
        case K::Str:
            lenField(o, f.no, str(f.no));
            break;
        case K::Bytes:
            lenField(o, f.no, "b" + std::to_string(f.no));
            break;
        case K::I64s:
        case K::U64s: {
            std::string packed;
            for (int k = 0; k < 2; ++k)
                varint(packed, f.kind == K::I64s ? std::uint64_t(i64(f.no + k)) : u64(f.no + k));
            lenField(o, f.no, packed);
            break;
        }
        case K::Strs:
            lenField(o, f.no, str(f.no, "a"));
            lenField(o, f.no, str(f.no, "b"));
            break;
        case K::Map: {
            std::string entry;
            lenField(entry, 1, "k" + std::to_string(f.no));
            lenField(entry, 2, "v" + std::to_string(f.no));
            lenField(o, f.no, entry);
            break;
        }
        case K::Msg:
        case K::Msgs:
            lenField(o, f.no, encode(f.sub));
            break;
    }
}

std::string encode(const std::vector<F>& fields) {
    std::string o;
    for (const F& f : fields) encodeOne(o, f);
    return o;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string textOne(const F& f) {
    const std::string& n = f.name;
    switch (f.kind) {
        case K::I64:
            return n + ": " + std::to_string(i64(f.no));
        case K::U64:
            return n + ": " + std::to_string(u64(f.no));
        case K::I32:
            return n + ": " + std::to_string(i32(f.no));
        case K::Bool:
            return n + ": true";
        case K::Enum:
            return n + ": " + f.enumName;
        case K::Str:
            return n + ": " + quoted(str(f.no));
        case K::Bytes:
            return n + ": " + quoted("b" + std::to_string(f.no));
        case K::I64s:
            return n + ": " + std::to_string(i64(f.no)) + " " + n + ": " + std::to_string(i64(f.no + 1));
        case K::U64s:
            return n + ": " + std::to_string(u64(f.no)) + " " + n + ": " + std::to_string(u64(f.no + 1));
        case K::Strs:
            return n + ": " + quoted(str(f.no, "a")) + " " + n + ": " + quoted(str(f.no, "b"));
        case K::Map:
            return n + " { key: " + quoted("k" + std::to_string(f.no)) +
                   " value: " + quoted("v" + std::to_string(f.no)) + " }";
        case K::Msg:
        case K::Msgs: {
            const std::string inner = text(f.sub);
            return n + " {" + (inner.empty() ? "" : " " + inner) + " }";
        }
    }
    return {};
}

std::string text(const std::vector<F>& fields) {
    std::string o;
    for (const F& f : fields) o += (o.empty() ? "" : " ") + textOne(f);
    return o;
}

std::unique_ptr<google::protobuf::Message> newMessage(const std::string& type) {
    const auto* d = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName("cim.proto." + type);
    if (!d) return nullptr;
    const auto* proto = google::protobuf::MessageFactory::generated_factory()->GetPrototype(d);
    return std::unique_ptr<google::protobuf::Message>(proto ? proto->New() : nullptr);
}

// Recurring shapes, written once.
F logId() { return {1, "log_id", K::I64}; }
F appId() { return {2, "app_id", K::I64}; }
std::vector<F> response(std::vector<F> more = {}) {
    std::vector<F> f = {logId(), {2, "code", K::I32}, {3, "msg", K::Str}};
    f.insert(f.end(), more.begin(), more.end());
    return f;
}
// The chat-list and signal answers have no log id: code comes first.
std::vector<F> codeFirst(std::vector<F> more = {}) {
    std::vector<F> f = {{1, "code", K::I32}, {2, "msg", K::Str}};
    f.insert(f.end(), more.begin(), more.end());
    return f;
}
const std::vector<F> kId = {{1, "id_type", K::Str}, {2, "id", K::I64}};
const std::vector<F> kOsPushMsg = {{1, "title", K::Str},      {2, "content", K::Str},          {3, "payload", K::Bytes},
                                   {4, "icon", K::Str},       {5, "disable_os_push", K::Bool}, {6, "push_id", K::U64},
                                   {7, "stats_tags", K::Strs}};
const std::vector<F> kOsPushOptions = {
    {1, "enable_ospush_limit", K::Bool}, {6, "send_condition", K::I32}, {7, "extensions", K::Map}};
const std::vector<F> kMsg = {{1, "seq_id", K::I64},
                             {2, "action", K::I32},
                             {3, "content", K::Bytes},
                             {4, "timestamp", K::I64},
                             {5, "uri", K::Str}};
const std::vector<F> kUnreliableMsg = {{1, "action", K::Enum, {}, 1000000, "kNotifySignalMessage"},
                                       {2, "content", K::Bytes},
                                       {3, "timestamp", K::I64},
                                       {4, "uri", K::Str}};
// Friend requests: 3 is the user's own id or the applier's, 7 the token.
std::vector<F> buddyRequest(const char* three, bool token) {
    std::vector<F> f = {
        logId(), appId(), {3, three, K::I64}, {4, "buddy_uid", K::I64}, {5, "extension", K::Str}, {6, "words", K::Str}};
    if (token) f.push_back({7, "token", K::Bytes});
    return f;
}
// Typed parties of the MP requests, fields 3 to 6.
std::vector<F> parties(std::vector<F> more) {
    std::vector<F> f = {logId(),
                        appId(),
                        {3, "from_id_type", K::Str},
                        {4, "from_id", K::I64},
                        {5, "to_id_type", K::Str},
                        {6, "to_id", K::I64}};
    f.insert(f.end(), more.begin(), more.end());
    return f;
}
// The batch and fan-out requests between typed parties share their table.
const std::vector<F> kBatchMP = parties({{7, "to_uids", K::I64s},
                                         {8, "partition_id", K::Str},
                                         {9, "topic", K::Str},
                                         {10, "msg_type", K::I32},
                                         {11, "content", K::Bytes},
                                         {12, "os_push_msg", K::Msg, kOsPushMsg},
                                         {13, "uuid", K::Str},
                                         {14, "retention_period", K::I64},
                                         {15, "disable_ospush_uids", K::I64s},
                                         {16, "store_history", K::Str},
                                         {17, "custom_timestamp", K::I64},
                                         {18, "extension", K::Str},
                                         {19, "ospush_options", K::Msg, kOsPushOptions},
                                         {20, "extensions", K::Map}});

struct Case {
    std::string type;
    std::vector<F> fields;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        // Envelopes and pushes.
        {"Msg", kMsg},
        {"UnreliableMsg", kUnreliableMsg},
        {"IMPushMsgRequest",
         {logId(),
          {2, "uid", K::I64},
          {3, "seq_id", K::I64},
          {4, "group_id", K::I64},
          {5, "region", K::Str},
          {6, "env_type", K::Str},
          {7, "env_name", K::Str},
          {8, "topic", K::Str},
          {9, "queue_id", K::I32}}},
        {"IMPushGroupSysMsgRequest",
         {logId(),
          {2, "group_id", K::I64},
          {3, "seq_id", K::I64},
          {4, "region", K::Str},
          {5, "env_type", K::Str},
          {6, "env_name", K::Str},
          {7, "topic", K::Str},
          {8, "prev_seq_id", K::I64},
          {9, "msg", K::Msg, kMsg},
          {10, "target_user_tags", K::Strs},
          {11, "queue_id", K::I32}}},
        {"UnreliableIMPushMsgRequest",
         {logId(),
          {2, "region", K::Str},
          {3, "env_type", K::Str},
          {4, "env_name", K::Str},
          {5, "msg", K::Msg, kUnreliableMsg}}},
        {"UnreliableIMPushGroupSysMsgRequest",
         {logId(),
          {2, "group_id", K::I64},
          {3, "topic", K::Str},
          {4, "region", K::Str},
          {5, "env_type", K::Str},
          {6, "env_name", K::Str},
          {7, "msg", K::Msg, kUnreliableMsg},
          {8, "target_user_tags", K::Strs}}},
        // Content bodies.
        {"TextMsg", {{1, "text", K::Str}}},
        {"ImageMsg",
         {{1, "original_width", K::I32},
          {2, "original_height", K::I32},
          {3, "thumbnail_url", K::Str},
          {4, "original_url", K::Str},
          {5, "storage_provider", K::I32}}},
        {"AudioMsg", {{1, "duration", K::I32}, {2, "url", K::Str}}},
        {"VideoMsg",
         {{1, "video_url", K::Str},
          {2, "video_size", K::I32},
          {3, "video_duration", K::I32},
          {4, "video_media_format", K::Str},
          {5, "video_width", K::I32},
          {6, "video_height", K::I32},
          {7, "cover_width", K::I32},
          {8, "cover_height", K::I32},
          {9, "cover_thumbnail_url", K::Str},
          {10, "cover_url", K::Str},
          {11, "storage_provider", K::I32}}},
        {"OsPushMsg", kOsPushMsg},
        // Chat messages, as queued content and (the first three) as sent.
        {"P2PChatRequest",
         {logId(),
          appId(),
          {3, "from_uid", K::I64},
          {4, "to_uid", K::I64},
          {5, "msg_type", K::I32},
          {6, "content", K::Bytes},
          {7, "os_push_msg", K::Msg, kOsPushMsg},
          {8, "uuid", K::Str},
          {9, "extension", K::Str},
          {10, "extensions", K::Map}}},
        {"AppSessionChatRequest",
         {logId(),
          appId(),
          {3, "from_uid", K::I64},
          {4, "to_id_type", K::Str},
          {5, "to_id", K::I64},
          {6, "msg_type", K::I32},
          {7, "content", K::Bytes},
          {8, "uuid", K::Str},
          {9, "extension", K::Str},
          {10, "extensions", K::Map}}},
        {"RevokeP2PChatRequest",
         {logId(),
          appId(),
          {3, "from_uid", K::I64},
          {4, "to_uid", K::I64},
          {5, "uuid", K::Str},
          {6, "timestamp", K::I64},
          {7, "extension", K::Str},
          {8, "extensions", K::Map}}},
        {"GroupChatRequest",
         {logId(),
          appId(),
          {3, "from_uid", K::I64},
          {4, "group_id", K::I64},
          {5, "msg_type", K::I32},
          {6, "content", K::Bytes},
          {7, "os_push_msg", K::Msg, kOsPushMsg},
          {8, "uuid", K::Str},
          {9, "extension", K::Str},
          {10, "extensions", K::Map}}},
        {"BatchP2PChatRequest",
         {logId(),
          appId(),
          {3, "from_uid", K::I64},
          {4, "to_uids", K::I64s},
          {5, "partition_id", K::Str},
          {6, "topic", K::Str},
          {7, "msg_type", K::I32},
          {8, "content", K::Bytes},
          {9, "os_push_msg", K::Msg, kOsPushMsg},
          {10, "uuid", K::Str},
          {11, "retention_period", K::I64},
          {12, "disable_ospush_uids", K::I64s},
          {13, "store_history", K::Str},
          {14, "custom_timestamp", K::I64},
          {15, "extension", K::Str},
          {16, "ospush_options", K::Msg, kOsPushOptions},
          {17, "extensions", K::Map}}},
        {"BatchMPChatRequest", kBatchMP},
        {"FanoutMPChatRequest", kBatchMP},
        // The Structured twin: no msg_type, a typed body at 10, uuid at 12.
        {"StructuredBatchMPChatRequest", parties({{7, "to_uids", K::I64s},
                                                  {8, "partition_id", K::Str},
                                                  {9, "topic", K::Str},
                                                  {10, "content", K::Msg, {{1, "text", K::Msg, {{1, "text", K::Str}}}}},
                                                  {11, "os_push_msg", K::Msg, kOsPushMsg},
                                                  {12, "uuid", K::Str},
                                                  {13, "retention_period", K::I64}})},
        {"MultiCastP2PChatRequest",
         {logId(),
          appId(),
          {3, "from_uid", K::I64},
          {4, "group_id", K::I64},
          {5, "topic", K::Str},
          {6, "partition_id", K::Str},
          {7, "msg_type", K::I32},
          {8, "content", K::Bytes},
          {9, "ospush_uids", K::I64s},
          {10, "os_push_msg", K::Msg, kOsPushMsg},
          {11, "uuid", K::Str},
          {12, "retention_period", K::I64},
          {13, "store_history", K::Str},
          {14, "custom_timestamp", K::I64},
          {15, "extension", K::Str},
          {16, "target_user_tags", K::Strs},
          {17, "extensions", K::Map}}},
        {"MultiCastMPChatRequest",
         parties({{7, "group_id", K::I64},
                  {8, "topic", K::Str},
                  {9, "partition_id", K::Str},
                  {10, "msg_type", K::I32},
                  {11, "content", K::Bytes},
                  {12, "ospush_uids", K::I64s},
                  {13, "os_push_msg", K::Msg, kOsPushMsg},
                  {14, "uuid", K::Str},
                  {15, "retention_period", K::I64},
                  {16, "store_history", K::Str},
                  {17, "custom_timestamp", K::I64},
                  {18, "extension", K::Str},
                  {19, "target_user_tags", K::Strs},
                  {20, "chat_changed_aggregate_notify", K::Msg, {{1, "group_id", K::I64}, {2, "topic", K::Str}}},
                  {21, "ospush_options", K::Msg, kOsPushOptions},
                  {22, "extensions", K::Map}})},
        {"BroadCastMPChatRequest", parties({{7, "partition_id", K::Str},
                                            {8, "msg_type", K::I32},
                                            {9, "content", K::Bytes},
                                            {10, "uuid", K::Str},
                                            {11, "retention_period", K::I64},
                                            {12, "store_history", K::Str},
                                            {13, "custom_timestamp", K::I64},
                                            {14, "extension", K::Str},
                                            {15, "target_user_tags", K::Strs},
                                            {16, "extensions", K::Map}})},
        {"ModifyMPChatRequest", parties({{7, "to_uids", K::I64s},
                                         {8, "group_id", K::I64},
                                         {9, "msg_type", K::I32},
                                         {10, "content", K::Bytes},
                                         {11, "uuid", K::Str},
                                         {12, "timestamp", K::I64},
                                         {13, "topic", K::Str},
                                         {14, "extension", K::Str},
                                         {15, "extensions", K::Map}})},
        {"RevokeMPChatRequest", parties({{7, "to_uids", K::I64s},
                                         {8, "extra", K::Str},
                                         {9, "uuid", K::Str},
                                         {10, "timestamp", K::I64},
                                         {11, "group_id", K::I64},
                                         {12, "topic", K::Str}})},
        {"ChatMessageModifiedRequest",
         parties({{7, "msg_type", K::I32}, {8, "content", K::Bytes}, {9, "uuid", K::Str}})},
        {"InsertChatHistoryRequest", parties({{7, "msg_type", K::I32},
                                              {8, "content", K::Bytes},
                                              {9, "uuid", K::Str},
                                              {10, "custom_timestamp", K::I64}})},
        {"BatchNotifyRequest",
         {logId(),
          appId(),
          {3, "from_uid", K::I64},
          {4, "to_uids", K::I64s},
          {5, "content", K::Bytes},
          {6, "os_push_msg", K::Msg, kOsPushMsg},
          {7, "target_user_tags", K::Strs},
          {8, "uuid", K::Str}}},
        {"GroupNotifyRequest",
         {logId(),
          appId(),
          {3, "from_uid", K::I64},
          {4, "group_id", K::I64},
          {5, "content", K::Bytes},
          {6, "target_user_tags", K::Strs},
          {7, "uuid", K::Str}}},
        // Answers to the client's calls.
        {"P2PChatResponse", response({{4, "timestamp", K::I64}})},
        {"AppSessionChatResponse", response({{4, "timestamp", K::I64}})},
        {"RevokeP2PChatResponse", response()},
        {"PullMsgResponse",
         response({{4, "msgs", K::Msgs, kMsg}, {5, "max_seq_id", K::I64}, {6, "has_more", K::Bool}})},
        {"PullGroupSysMsgResponse",
         response({{4, "msgs", K::Msgs, kMsg}, {5, "max_seq_id", K::I64}, {6, "has_more", K::Bool}})},
        {"GetMaxSeqIdResponse", response({{4, "max_seq_id", K::I64}})},
        {"GetGrpSysMaxSeqIdResponse", response({{4, "max_seq_id", K::I64}})},
        {"GetMaxAcquiredSeqIDResponse", response({{4, "seq_id", K::I64}})},
        {"GetMaxAcquiredGroupSeqIDResponse", response({{4, "seq_id", K::I64}})},
        {"SetMaxAcquiredSeqIDResponse", response()},
        {"SetMaxAcquiredGroupSeqIDResponse", response()},
        {"ReverseListChatHistoryResponse", response({{4,
                                                      "msgs",
                                                      K::Msgs,
                                                      {{1, "action", K::Enum, {}, 3015, "kRevokeP2PChat"},
                                                       {2, "content", K::Bytes},
                                                       {3, "timestamp", K::I64},
                                                       {4, "uuid", K::Str},
                                                       {5, "owner", K::Str}}},
                                                     {5, "next_timestamp", K::I64},
                                                     {6, "has_more", K::Bool},
                                                     {7, "next_from_colddata", K::Bool}})},
        {"ReverseCountChatHistoryResponse", response({{4, "count", K::I32},
                                                      {5, "next_timestamp", K::I64},
                                                      {6, "has_more", K::Bool},
                                                      {7, "next_from_colddata", K::Bool}})},
        {"GetChatListResponse",
         codeFirst({{3, "chat_list", K::Msgs, {{1, "chat_id", K::Msg, kId}, {2, "last_read_timestamp", K::I64}}}})},
        {"GetChatAttrResponse", codeFirst({{3,
                                            "chat_attr",
                                            K::Msgs,
                                            {{1, "chat_id", K::Msg, kId},
                                             {2,
                                              "last_msg",
                                              K::Msg,
                                              {{1, "action", K::Enum, {}, 3000, "kP2PChat"},
                                               {2, "content", K::Bytes},
                                               {3, "timestamp", K::I64},
                                               {4, "uuid", K::Str},
                                               {5, "msg_id", K::Str}}},
                                             {3, "unread_count", K::I32}}}})},
        {"AddChatResponse", codeFirst()},
        {"DeleteChatResponse", codeFirst()},
        {"GetOssTokenResponse",
         response({{4, "ak", K::Str}, {5, "sk", K::Str}, {6, "token", K::Str}, {7, "expiration", K::I64}})},
        {"NotifyChatAttrChangedRequest", {logId(), appId(), {3, "self_uid", K::I64}, {4, "chat_id", K::Msgs, kId}}},
        // Friends and the blacklist.
        {"ListBuddyResponse", response({{4, "buddies", K::Msgs, {{2, "buddy_uid", K::I64}}}})},
        {"AddBuddyRequest", buddyRequest("self_uid", false)},
        {"NotifyAddBuddyRequest", buddyRequest("self_uid", true)},
        {"AcceptAddBuddyRequest", buddyRequest("self_uid", true)},
        {"RejectAddBuddyRequest", buddyRequest("self_uid", true)},
        {"NotifyAcceptAddBuddyRequest", buddyRequest("applier_uid", false)},
        {"NotifyRejectAddBuddyRequest", buddyRequest("applier_uid", false)},
        {"NotifyBuddyAddedRequest", {logId(), appId(), {3, "self_uid", K::I64}, {4, "buddy_uid", K::I64}}},
        {"NotifyBuddyDeletedRequest", {logId(), appId(), {3, "self_uid", K::I64}, {4, "buddy_uid", K::I64}}},
        {"AcceptAddBuddyResponse", response({{4, "extension", K::Str}})},
        {"DeleteBuddyResponse", response({{4, "extension", K::Str}})},
        {"RejectAddBuddyResponse", response()},
        {"GetBlacklistResponse", response({{4, "uids", K::I64s}})},
        {"AddBlacklistResponse", response()},
        {"RemoveBlacklistResponse", response()},
        {"NotifyBlacklistAddedRequest", {logId(), appId(), {3, "initiate_uid", K::I64}, {4, "added_uid", K::I64}}},
        {"NotifyBlacklistRemovedRequest", {logId(), appId(), {3, "initiate_uid", K::I64}, {4, "removed_uid", K::I64}}},
        // Signals and channels.
        {"SignalMessage",
         {logId(),
          appId(),
          {3, "from_uid", K::I64},
          {4, "type", K::Str},
          {5, "content", K::Bytes},
          {6, "uuid", K::Str},
          {7, "extension", K::Str},
          {8, "extensions", K::Map}}},
        {"P2PSignalResponse", codeFirst({{3, "timestamp", K::I64}})},
        {"CheckUserIsOnlineResponse", codeFirst({{3, "is_online", K::Bool}})},
        {"NotifyUinfoChange",
         {logId(),
          appId(),
          {3, "op_type", K::Enum, {}, 2, "kOpUpdate"},
          {4, "uid", K::I64},
          {5, "group_id", K::Str},
          {6, "timestamp", K::I64},
          {7, "infos", K::Map}}},
        {"NotifyUserStatusChange",
         {logId(), appId(), {3, "group_id", K::Str}, {4, "joinuids", K::U64s}, {5, "leaveuids", K::U64s}}},
        {"SetUserTagsResponse", response()},
        // Requests the client sends: the same bytes must come out of it.
        {"PullMsgRequest",
         {logId(),
          appId(),
          {3, "self_uid", K::I64},
          {4, "exclusive_start_seq_id", K::I64},
          {5, "limit", K::I32},
          {6, "user_tags", K::Strs},
          {7, "statis_delivery_delay", K::Bool},
          {8, "topic", K::Str}}},
        {"PullGroupSysMsgRequest",
         {logId(),
          appId(),
          {3, "self_uid", K::I64},
          {4, "group_id", K::I64},
          {5, "exclusive_start_seq_id", K::I64},
          {6, "limit", K::I32},
          {7, "user_tags", K::Strs},
          {8, "statis_delivery_delay", K::Bool},
          {9, "topic", K::Str}}},
        {"GetMaxSeqIdRequest", {logId(), appId(), {3, "self_uid", K::I64}, {4, "topic", K::Str}}},
        {"GetMaxAcquiredSeqIDRequest", {logId(), appId(), {3, "self_uid", K::I64}, {4, "topic", K::Str}}},
        {"SetMaxAcquiredSeqIDRequest",
         {logId(), appId(), {3, "self_uid", K::I64}, {4, "seq_id", K::I64}, {5, "topic", K::Str}}},
        {"GetGrpSysMaxSeqIdRequest",
         {logId(), appId(), {3, "self_uid", K::I64}, {4, "group_id", K::I64}, {5, "topic", K::Str}}},
        {"GetMaxAcquiredGroupSeqIDRequest",
         {logId(), appId(), {3, "self_uid", K::I64}, {4, "group_id", K::I64}, {5, "topic", K::Str}}},
        {"SetMaxAcquiredGroupSeqIDRequest",
         {logId(),
          appId(),
          {3, "self_uid", K::I64},
          {4, "group_id", K::I64},
          {5, "seq_id", K::I64},
          {6, "topic", K::Str}}},
        {"ReverseListChatHistoryRequest",
         {logId(),
          appId(),
          {3, "self_uid", K::I64},
          {4, "to_id_type", K::Str},
          {5, "to_id", K::I64},
          {6, "begin_timestamp", K::I64},
          {7, "end_timestamp", K::I64},
          {8, "limit", K::I32},
          {9, "from_ids", K::Msgs, kId},
          {11, "from_colddata", K::Bool},
          {12, "exclusive_uuid", K::Str},
          {13, "exclude_end_timestamp", K::Bool}}},
        {"ReverseCountChatHistoryRequest",
         {logId(),
          appId(),
          {3, "self_uid", K::I64},
          {4, "to_id_type", K::Str},
          {5, "to_id", K::I64},
          {6, "begin_timestamp", K::I64},
          {7, "end_timestamp", K::I64},
          {8, "limit", K::I32},
          {9, "from_colddata", K::Bool},
          {10, "exclusive_uuid", K::Str},
          {11, "exclude_end_timestamp", K::Bool}}},
        {"GetChatListRequest", {logId(), appId(), {3, "self_uid", K::I64}}},
        {"GetChatAttrRequest",
         {logId(),
          appId(),
          {3, "self_uid", K::I64},
          {4, "chat_status", K::Msgs, {{1, "chat_id", K::Msg, kId}, {2, "last_read_timestamp", K::I64}}}}},
        {"AddChatRequest", {logId(), appId(), {3, "self_uid", K::I64}, {4, "chat_id", K::Msg, kId}}},
        {"DeleteChatRequest", {logId(), appId(), {3, "self_uid", K::I64}, {4, "chat_id", K::Msg, kId}}},
        {"GetOssTokenRequest", {logId(), appId(), {3, "self_uid", K::I64}, {4, "bucket_prefix", K::Str}}},
        {"ListBuddyRequest", {logId(), appId(), {3, "self_uid", K::I64}}},
        {"DeleteBuddyRequest",
         {logId(), appId(), {3, "self_uid", K::I64}, {4, "buddy_uid", K::I64}, {5, "extension", K::Str}}},
        {"AddBlacklistRequest", {logId(), appId(), {3, "self_uid", K::I64}, {4, "uid", K::I64}}},
        {"RemoveBlacklistRequest", {logId(), appId(), {3, "self_uid", K::I64}, {4, "uid", K::I64}}},
        {"GetBlacklistRequest", {logId(), appId(), {3, "self_uid", K::I64}}},
        {"CheckUserIsOnlineRequest", {logId(), appId(), {3, "self_uid", K::I64}, {4, "uid", K::I64}}},
        {"P2PSignalRequest",
         {logId(),
          appId(),
          {3, "from_uid", K::I64},
          {4, "to_uid", K::I64},
          {5, "type", K::Str},
          {6, "content", K::Bytes},
          {7, "option", K::Msg, {{1, "reliable", K::Str}}},
          {8, "uuid", K::Str},
          {9, "extension", K::Str},
          {10, "extensions", K::Map}}},
        // Groups: the property keys of a deletion are field 5, there is no 4.
        {"NotifyGroupPropertiesDeleted",
         {logId(), appId(), {3, "group_id", K::I64}, {5, "group_property_keys", K::Strs}}},
    };
    return all;
}

TEST(MessagingWire, HandWrittenBytesDecodeToTheTablesFieldsAndEncodeBack) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<google::protobuf::Message> m = newMessage(c.type);
        ASSERT_TRUE(m) << "no message " << c.type;
        const std::string bytes = encode(c.fields);
        ASSERT_TRUE(m->ParseFromString(bytes));
        EXPECT_EQ(m->ShortDebugString(), text(c.fields));
        EXPECT_EQ(hex(m->SerializeAsString()), hex(bytes));
    }
}

TEST(MessagingWire, EdgeCasesOfTheTables) {
    // A friend entry that carries a field 1 has it skipped: the id is field 2.
    std::string buddy;
    tag(buddy, 1, 0);
    varint(buddy, 7);
    tag(buddy, 2, 0);
    varint(buddy, std::uint64_t(i64(2)));
    PRLPBBuddy b;
    ASSERT_TRUE(b.ParseFromString(buddy));
    EXPECT_EQ(b.buddy_uid(), i64(2));

    // Blacklisted ids sent one tag per value decode like the packed list.
    std::string unpacked = std::string("\x08\x01", 2);
    for (int k = 0; k < 2; ++k) {
        tag(unpacked, 4, 0);
        varint(unpacked, std::uint64_t(i64(4 + k)));
    }
    PRLPBGetBlacklistResponse black;
    ASSERT_TRUE(black.ParseFromString(unpacked));
    ASSERT_EQ(black.uids_size(), 2);
    EXPECT_EQ(black.uids(0), i64(4));
    EXPECT_EQ(black.uids(1), i64(5));

    // A chat-list answer has its code at field 1: a reader expecting a log
    // id there would see no failure.
    PRLPBGetChatListResponse list;
    ASSERT_TRUE(list.ParseFromString(std::string("\x08\x05\x12\x01x", 5)));
    EXPECT_EQ(list.code(), 5);
    EXPECT_EQ(list.msg(), "x");

    // The plain batch request's uuid (13) is not the Structured twin's (12).
    std::string uuid13;
    lenField(uuid13, 13, "u");
    PRLPBBatchMPChatRequest plain;
    ASSERT_TRUE(plain.ParseFromString(uuid13));
    EXPECT_EQ(plain.uuid(), "u");
    cim::proto::StructuredBatchMPChatRequest structured;
    ASSERT_TRUE(structured.ParseFromString(uuid13));
    EXPECT_EQ(structured.uuid(), "");

    // A group-properties deletion knows no field 4.
    std::string four;
    lenField(four, 4, "k");
    cim::proto::NotifyGroupPropertiesDeleted deleted;
    ASSERT_TRUE(deleted.ParseFromString(four));
    EXPECT_EQ(deleted.group_property_keys_size(), 0);
    EXPECT_EQ(deleted.ShortDebugString(), "4: \"k\"");
}

// The enumerations' names as the schema spells them: the text and JSON forms
// carry them. The numbers are the wire's.
TEST(MessagingWire, EnumerationNamesAreTheSchemasSpellings) {
    struct Name {
        const char* enumeration;
        int number;
        const char* name;
    };
    const Name names[] = {
        {"Action", 0, "kLogin"},
        {"Action", 1001, "kReversePullMsg"},
        {"Action", 3000, "kP2PChat"},
        {"Action", 3015, "kRevokeP2PChat"},
        {"Action", 7001, "kNotifyChatAttrChanged"},
        {"Action", 1000000, "kNotifySignalMessage"},
        {"Code", 0, "kOk"},
        {"Code", 1003, "kIOError"},
        {"Code", 2008, "kCORS"},
        {"Code", 10000, "kCustomErrorStart"},
        {"MsgType", 2, "kUrl"},
        {"MsgType", 10000, "kCustomStart"},
        {"ApplyingStatus", 2, "kAutoReject"},
        {"StorageProvider", 0, "kOss"},
        {"NotifyTagType", 2, "kNot"},
        {"OsPushSendCondition", 3, "kWhenAlways"},
        {"HistoryAction", 2, "kRevokeHistory"},
        {"ChatListActionType", 1, "kChatListAggregateNotifyChatChanged"},
        {"GroupFlags", 1, "kLargeMemberCapacity"},
        {"GroupRole", 0, "kGroupRoleOwner"},
        {"NotifyUinfoChange.OpType", 1, "kOpDel"},
        {"ZPushUriType", 0, "UriUnknown"},
        {"ZPushUriType", 1, "URI_TYPE_IMPushMsgRequest"},
        {"ZPushUriType", 2, "URI_TYPE_IMPushGroupSysMsgRequest"},
        {"ChannelAction", 0, "kUnknown"},
        {"ChannelAction", 1000004, "kNotifyUserOnlineStatusChange"},
    };
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    for (const Name& n : names) {
        SCOPED_TRACE(std::string(n.enumeration) + " " + std::to_string(n.number));
        const auto* e = pool->FindEnumTypeByName(std::string("cim.proto.") + n.enumeration);
        ASSERT_NE(e, nullptr);
        const auto* v = e->FindValueByNumber(n.number);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->name(), n.name);
    }
    const struct {
        const char* enumeration;
        int count;
    } counts[] = {{"Action", 73}, {"Code", 42}, {"ChannelAction", 2}};
    for (const auto& c : counts)
        EXPECT_EQ(pool->FindEnumTypeByName(std::string("cim.proto.") + c.enumeration)->value_count(), c.count)
            << c.enumeration;
}

}  // namespace
