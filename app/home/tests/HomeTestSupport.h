#pragma once
// Offscreen application and a fresh user-defaults root for the home tests.
#include <gtest/gtest.h>

#include <QApplication>

#include "client/account/OVLoginManager.h"
#include "app/kit/tests/QtTestSupport.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/TempDir.h"

class HomeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ovEnsureOffscreenApplication(); }
    void SetUp() override {
        platform::UserDefaults::setRootDirectory(dir.path() / "defaults");
        OVLoginManager::resetSharedInstance();
    }
    void TearDown() override { platform::UserDefaults::resetSharedInstances(); }
    orvane::testing::TempDir dir;
};
