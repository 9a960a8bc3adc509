// The function a "%s %@" line names when it is logged from a lambda.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "shared/OVLoggerSetup.h"

namespace {

struct Owner {
    static std::string fromStaticHandler(const std::function<void(bool)>&) {
        std::string name;
        [&] { [&](bool) { [&] { name = OVLogFunctionName(__func__, __PRETTY_FUNCTION__); }(); }(true); }();
        return name;
    }
    std::string fromConstMember() const {
        return [this] { return OVLogFunctionName(__func__, __PRETTY_FUNCTION__); }();
    }
};

template <class T>
std::string fromTemplate(T) {
    return [] { return OVLogFunctionName(__func__, __PRETTY_FUNCTION__); }();
}

std::string plainFunction() { return OVLogFunctionName(__func__, __PRETTY_FUNCTION__); }

}  // namespace

TEST(OVLogFunctionName, ALambdaNamesTheFunctionThatMadeIt) {
    EXPECT_EQ(Owner::fromStaticHandler({}), "fromStaticHandler");
    EXPECT_EQ(Owner().fromConstMember(), "fromConstMember");
    EXPECT_EQ(fromTemplate(3), "fromTemplate");
    EXPECT_EQ(plainFunction(), "plainFunction");
    // Names the compiler might give that cannot be read keep "operator()".
    struct Case {
        const char* pretty;
        const char* name;
    } cases[] = {
        {"OVMainWindowController::OVMainWindowController(QWidget*)::<lambda()>", "OVMainWindowController"},
        {"void A::f(std::function<void(bool)>)::<lambda(int)>", "f"},
        {"A::g<int, std::vector<int> >(int)::<lambda()>", "g"},
        {"<lambda()>", "operator()"},
        {"::<lambda()>", "operator()"},
        {"()::<lambda()>", "operator()"},
    };
    for (const auto& c : cases) EXPECT_EQ(OVLogFunctionName("operator()", c.pretty), c.name) << c.pretty;
    EXPECT_EQ(OVLogFunctionName("resume", "void H::resume()"), "resume");
}
