#pragma once
// A signed-in user with an open per-user database and user defaults in a
// temp directory; helpers that make messages and chats.

#include <gtest/gtest.h>

#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLDatabase.h"
#include "messaging/store/PRLChatDAO.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/TempDir.h"

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The context outlives the test; the signed-in client tests of this
        // program need it back as they left it.
        savedAppId = PRLContext::sharedContext().appId();
        savedEnvironment = PRLContext::sharedContext().environment();
        platform::UserDefaults::setRootDirectory(dir.path() / "config");
        platform::UserDefaults::resetSharedInstances();
        PRLContext::sharedContext().settleDataDirectory(dir.path() / "docs", dir.path() / "caches");
        PRLContext::sharedContext().setAppId(9);
        PRLContext::sharedContext().setEnvironment(PRLEnvironment{"china", "public", "shared"});
        PRLUser::setMe(std::make_shared<PRLUser>(kMe));
        reopen();
    }
    void TearDown() override {
        PRLDatabase::instance().closeService();
        PRLUser::setMe(nullptr);
        platform::UserDefaults::resetSharedInstances();
        PRLContext::sharedContext().setAppId(savedAppId);
        PRLContext::sharedContext().setEnvironment(savedEnvironment);
    }
    void reopen() {
        PRLDatabase::instance().closeService();
        PRLError err = prl_errorWithCode(1);
        PRLDatabase::instance().openServiceWithCompletionHandler([&](const PRLError& e) { err = e; });
        ASSERT_FALSE(err);
    }
    static PRLMessagePtr text(PRLIdentifiablePtr from, PRLIdentifiablePtr to, const std::string& uuid, double t,
                              const std::string& body = "hi") {
        auto m = PRLMessage::messageWithContent(PRLTextContent::contentWithText(body), std::move(to));
        m->setSender(std::move(from));
        m->setUuid(uuid);
        m->setTimestamp(t);
        m->setState(PRLMessageState::make(PRLMessageStateKind::Archived));
        return m;
    }
    PRLDBConnection& db() { return PRLDatabase::instance().dbQueue()->database(); }
    std::int64_t count(const std::string& sql, const std::vector<PRLDBValue>& args = {}) {
        auto rows = db().executeQuery(sql, args);
        if (!rows || rows->empty()) return -1;
        return std::get<std::int64_t>(rows->front().begin()->second);
    }

    static constexpr std::uint64_t kMe = 1001;
    std::uint64_t savedAppId = 0;
    std::optional<PRLEnvironment> savedEnvironment;
    orvane::testing::TempDir dir{"prl-store"};
};
