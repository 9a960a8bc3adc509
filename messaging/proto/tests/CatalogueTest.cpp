// Wire facts of the messaging catalogue that the client and the test peer
// depend on: field numbers, packed number lists and open enumerations.

#include <gtest/gtest.h>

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
    EXPECT_EQ(hex(r.SerializeAsString()), "0801100218032201612201" "62");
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
