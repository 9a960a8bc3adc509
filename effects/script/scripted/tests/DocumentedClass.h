#pragma once
// What a documentation collector recorded of one script class of the
// scripted filter or game, both documented at since-version 3.6.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/script/core/DocGen.h"

namespace scripted_test {

// The class's documented method names in registration order, having checked
// that the class (which has methods, none of them static) and each method
// carry since-version 3.6, empty texts and no parameters, and that the
// constructor is there as asked and only under "new"; empty (with a failure)
// when the class was not recorded.
inline std::vector<std::string> methodsDocumentedAt36(const SaffraFilter::LuaCpp::DocGen& gen,
                                                      const std::string& className, bool hasConstructor) {
    const SaffraFilter::LuaCpp::DocGen::Class* own = nullptr;
    for (const SaffraFilter::LuaCpp::DocGen::Class& c : gen.classes())
        if (c.name == className) own = &c;
    if (own == nullptr) {
        ADD_FAILURE() << className << " is not documented";
        return {};
    }
    EXPECT_EQ(own->since, "3.6");
    EXPECT_EQ(own->hasConstructor, hasConstructor);
    EXPECT_TRUE(own->hasMethod);
    EXPECT_FALSE(own->hasStaticMethod);
    std::vector<std::string> names;
    for (const SaffraFilter::LuaCpp::DocGen::Method& m : own->methods) {
        names.push_back(m.name);
        EXPECT_EQ(m.since, "3.6") << m.name;
        EXPECT_EQ(m.description, "") << m.name;
        EXPECT_EQ(m.returnType, "") << m.name;
        EXPECT_TRUE(m.params.empty()) << m.name;
        EXPECT_FALSE(m.isStatic) << m.name;
        EXPECT_EQ(m.isConstructor, m.name == "new") << m.name;
    }
    return names;
}

}  // namespace scripted_test
