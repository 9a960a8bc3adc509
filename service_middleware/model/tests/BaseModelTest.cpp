// Model mapping: filling from dictionaries, nested models, back to
// dictionaries, descriptions, copies and archives.

#include <gtest/gtest.h>

#include "service_middleware/model/CSIBaseModel.h"
#include "service_middleware/model/CSIDevice.h"

namespace {

class TestUser : public CSIBaseModel {
public:
    CSIValue uid, name, nick, fixed;
    std::optional<nlohmann::json> attributeMapDictionary() const override {
        return nlohmann::json{{"uid", "user_id"}, {"name", "name"}, {"nick", "nick_name"}, {"fixed", "fixed"}};
    }
    std::optional<nlohmann::json> attributeDefaultValueMapDictionary() const override {
        return nlohmann::json{{"nick", "anonymous"}};
    }
    std::vector<CSIPropertyInfo> csi_properties() const override {
        return {csiProperty("uid", &TestUser::uid), csiProperty("name", &TestUser::name),
                csiProperty("nick", &TestUser::nick), csiProperty("fixed", &TestUser::fixed, /*withSetter=*/false)};
    }
};

class TestRoom : public CSIBaseModel {
public:
    CSIValue title, users, owner, tags;
    std::function<std::optional<CSIValue>(const CSIValue&)> hook;
    std::optional<nlohmann::json> attributeMapDictionary() const override {
        return nlohmann::json{{"title", "title"}, {"users", "users"}, {"owner", "owner"}, {"tags", "tags"}};
    }
    std::optional<nlohmann::json> attributeTypesMapDictionary() const override {
        return nlohmann::json{{"users", "TestUser"}, {"owner", "TestUser"}};
    }
    std::optional<CSIValue> handleAttributeValue(const CSIValue& v, const std::string&) override {
        if (hook) return hook(v);
        return std::nullopt;
    }
    std::vector<CSIPropertyInfo> csi_properties() const override {
        return {csiProperty("title", &TestRoom::title), csiProperty("users", &TestRoom::users),
                csiProperty("owner", &TestRoom::owner), csiProperty("tags", &TestRoom::tags)};
    }
};

// A model with a weak property: weak properties are no part of the model's
// property list.
class TestHolder : public CSIBaseModel {
public:
    CSIValue name, owner;
    std::optional<nlohmann::json> attributeMapDictionary() const override {
        return nlohmann::json{{"name", "name"}, {"owner", "owner"}};
    }
    std::vector<CSIPropertyInfo> csi_properties() const override {
        auto weak = csiProperty("owner", &TestHolder::owner);
        weak.weak = true;
        return {csiProperty("name", &TestHolder::name), weak};
    }
};

// A model that declares the root object's own properties again beside its
// data: those describe the object and are no part of its property list.
class TestDescribed : public CSIBaseModel {
public:
    CSIValue title, description, hash, superclass, debugDescription;
    std::optional<nlohmann::json> attributeMapDictionary() const override {
        return nlohmann::json{{"title", "title"}, {"description", "desc"}, {"hash", "hash"}};
    }
    std::vector<CSIPropertyInfo> csi_properties() const override {
        return {csiProperty("title", &TestDescribed::title), csiProperty("description", &TestDescribed::description),
                csiProperty("hash", &TestDescribed::hash), csiProperty("superclass", &TestDescribed::superclass),
                csiProperty("debugDescription", &TestDescribed::debugDescription)};
    }
};

class Plain : public CSIBaseModel {};

ORVANE_REGISTER_CLASS(TestUser, .name = "TestUser");
ORVANE_REGISTER_CLASS(TestRoom, .name = "TestRoom");
ORVANE_REGISTER_CLASS(TestHolder, .name = "TestHolder");
ORVANE_REGISTER_CLASS(TestDescribed, .name = "TestDescribed");
ORVANE_REGISTER_CLASS(Plain, .name = "Plain");

std::string text(const CSIValue& v) {
    return v.json() && v.json()->is_string() ? v.json()->get<std::string>() : "<none>";
}

}  // namespace

TEST(BaseModel, FillsTextsNumbersFiltersAndDefaults) {
    struct Case {
        nlohmann::json nick;
        std::string expected;
    };
    for (auto& c : {Case{"(null)", "anonymous"}, Case{nullptr, "anonymous"}, Case{"Ana", "Ana"}, Case{7, "7"},
                    Case{true, "1"}, Case{false, "0"}}) {
        auto u = CSIBaseModel::csi_objectWithDictionary<TestUser>(
            {{"user_id", 5}, {"name", "<null>"}, {"nick_name", c.nick}, {"fixed", "x"}});
        EXPECT_EQ(text(u->uid), "5");
        EXPECT_EQ(text(u->name), "<none>");  // filtered, no default
        EXPECT_EQ(text(u->nick), c.expected);
        EXPECT_TRUE(u->fixed.isNone());  // no setter: untouched
    }
}

TEST(BaseModel, NestedArraysStopAtTheFirstNonDictionary) {
    auto r = CSIBaseModel::csi_objectWithDictionary<TestRoom>({{"title", "t"},
                                                               {"users", {{{"user_id", 1}}, 7, {{"user_id", 2}}}},
                                                               {"owner", {{"user_id", 9}}},
                                                               {"tags", {1, 2}}});
    ASSERT_TRUE(r->users.array());
    ASSERT_EQ(r->users.array()->size(), 1u);
    EXPECT_EQ(text(std::static_pointer_cast<TestUser>((*r->users.array())[0].model())->uid), "1");
    ASSERT_TRUE(r->owner.model());
    auto d = r->csi_toDictionary();
    ASSERT_TRUE(d);
    EXPECT_EQ((*d)["tags"], nlohmann::json({1, 2}));
    EXPECT_EQ((*d)["owner"]["uid"], "9");
    EXPECT_EQ((*r->csi_toDataDictionary())["owner"]["user_id"], "9");

    auto refused = std::make_shared<TestRoom>();
    refused->hook = [](const CSIValue&) { return CSIValue(); };
    refused->initWithCsiDictionary({{"users", {{{"user_id", 1}}, {{"user_id", 2}}}}});
    EXPECT_TRUE(refused->users.isNone());
}

TEST(BaseModel, DescriptionKeepsChineseAndShowsNil) {
    auto u = CSIBaseModel::csi_objectWithDictionary<TestUser>({{"name", "张三"}});
    const auto d = u->csi_description();
    EXPECT_NE(d.find("张三"), std::string::npos);
    EXPECT_EQ(d.find("\\u"), std::string::npos);
    EXPECT_NE(d.find("\"nil\""), std::string::npos);
    EXPECT_EQ(std::make_shared<Plain>()->csi_description().rfind("{<Plain: ", 0), 0u);
    EXPECT_FALSE(std::make_shared<Plain>()->csi_toDictionary());
}

TEST(BaseModel, CopyAndArchiveRoundTrip) {
    auto u = CSIBaseModel::csi_objectWithDictionary<TestUser>({{"user_id", 3}, {"name", "Bo"}});
    auto copy = std::static_pointer_cast<TestUser>(u->csi_copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(text(copy->name), "Bo");
    nlohmann::json coder;
    u->csi_encodeWithCoder(coder);
    TestUser back;
    back.csi_decodeWithCoder(coder);
    EXPECT_EQ(text(back.uid), "3");
    EXPECT_TRUE(u->csi_archivedData().has_value());
}

// An archived model comes back whole: nested models and arrays of models are
// models again, with the values they were archived with.
TEST(BaseModel, AnArchivedModelComesBackWithItsNestedModels) {
    auto r = CSIBaseModel::csi_objectWithDictionary<TestRoom>(
        {{"title", "t"}, {"users", {{{"user_id", 1}, {"name", "Al"}}}}, {"owner", {{"user_id", 9}}}, {"tags", {1, 2}}});
    nlohmann::json coder;
    r->csi_encodeWithCoder(coder);
    TestRoom back;
    back.csi_decodeWithCoder(coder);
    EXPECT_EQ(text(back.title), "t");
    ASSERT_TRUE(back.owner.model());
    EXPECT_EQ(text(std::static_pointer_cast<TestUser>(back.owner.model())->uid), "9");
    ASSERT_TRUE(back.users.array());
    ASSERT_EQ(back.users.array()->size(), 1u);
    auto user = std::static_pointer_cast<TestUser>((*back.users.array())[0].model());
    ASSERT_TRUE(user);
    EXPECT_EQ(text(user->uid), "1");
    EXPECT_EQ(text(user->name), "Al");
    ASSERT_TRUE(back.tags.json());
    EXPECT_EQ(*back.tags.json(), nlohmann::json({1, 2}));
}

// Filling and the data dictionary go by the attribute map, which names the
// weak property; the steps that walk the property list leave it out.
TEST(BaseModel, AWeakPropertyIsMappedButNotListed) {
    auto h = CSIBaseModel::csi_objectWithDictionary<TestHolder>({{"name", "n"}, {"owner", "o"}});
    EXPECT_EQ(text(h->name), "n");
    EXPECT_EQ(text(h->owner), "o");  // filled through its setter
    EXPECT_EQ(*h->csi_toDataDictionary(), nlohmann::json({{"name", "n"}, {"owner", "o"}}));
    EXPECT_FALSE(h->csi_toDictionary()->contains("owner"));
    auto copy = std::static_pointer_cast<TestHolder>(h->csi_copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(text(copy->name), "n");
    EXPECT_TRUE(copy->owner.isNone());  // not copied
    nlohmann::json coder;
    h->csi_encodeWithCoder(coder);
    EXPECT_FALSE(coder.contains("owner"));  // not archived
    TestHolder back;
    back.owner = nlohmann::json("mine");
    back.csi_decodeWithCoder({{"name", "b"}, {"owner", "theirs"}});
    EXPECT_EQ(text(back.owner), "mine");  // not decoded
}

TEST(BaseModel, TheRootObjectsOwnPropertiesAreNoPartOfTheList) {
    auto m = CSIBaseModel::csi_objectWithDictionary<TestDescribed>({{"title", "t"}, {"desc", "d"}, {"hash", "h"}});
    EXPECT_EQ(text(m->title), "t");
    // Attribute-mapped, they are filled and mapped by data key like any other.
    EXPECT_EQ(text(m->description), "d");
    EXPECT_EQ(text(m->hash), "h");
    EXPECT_EQ(*m->csi_toDataDictionary(), nlohmann::json({{"title", "t"}, {"desc", "d"}, {"hash", "h"}}));
    m->superclass = nlohmann::json("s");
    m->debugDescription = nlohmann::json("dd");
    EXPECT_EQ(*m->csi_toDictionary(), nlohmann::json({{"title", "t"}}));
    auto copy = std::static_pointer_cast<TestDescribed>(m->csi_copy());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->description.isNone());
    nlohmann::json coder;
    m->csi_encodeWithCoder(coder);
    EXPECT_EQ(coder, nlohmann::json({{"title", "t"}}));
}

TEST(Device, FactsAreThoseOfTheDeviceInformation) {
    EXPECT_FALSE(CSIDevice::modelName().empty());
    EXPECT_EQ(CSIDevice::languageCode().find('-'), std::string::npos);
}
