#pragma once
// Targets that a 64-bit id identifies: users (and the signed-in user), groups,
// application sessions and chat rooms. Each kind has a fixed class text that
// names it in stored records and target keys.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class PRLIdentifiable {
public:
    explicit PRLIdentifiable(std::uint64_t id = 0) : id_(id) {}
    virtual ~PRLIdentifiable() = default;
    std::uint64_t ID() const { return id_; }
    void setID(std::uint64_t id) { id_ = id; }
    // "PRLUser", "PRLMe", "PRLGroup", "PRLAppSession_<type>", "PRLChatRoom".
    virtual std::string clsString() const = 0;
    virtual bool isEqual(const PRLIdentifiable& other) const = 0;
    virtual std::size_t hash() const = 0;
    virtual std::shared_ptr<PRLIdentifiable> copy() const = 0;
    virtual std::string description() const = 0;

private:
    std::uint64_t id_;
};
using PRLIdentifiablePtr = std::shared_ptr<PRLIdentifiable>;

bool PRLIsEqual(const PRLIdentifiablePtr& a, const PRLIdentifiablePtr& b);

class PRLMe;

class PRLUser : public PRLIdentifiable {
public:
    explicit PRLUser(std::uint64_t id = 0) : PRLIdentifiable(id) {}
    // The signed-in user object itself for its id, else a new user; with no
    // signed-in user the id 0 gives none.
    static std::shared_ptr<PRLUser> userWithID(std::uint64_t id);
    static std::shared_ptr<PRLMe> getMe();
    // Stores a new PRLMe with the user's id (its tags are not carried over),
    // or clears the signed-in user.
    static void setMe(const std::shared_ptr<PRLUser>& user);

    std::string clsString() const override { return "PRLUser"; }
    bool isEqual(const PRLIdentifiable& other) const override;
    std::size_t hash() const override;
    std::shared_ptr<PRLIdentifiable> copy() const override { return std::make_shared<PRLUser>(ID()); }
    std::string description() const override;
};
using PRLUserPtr = std::shared_ptr<PRLUser>;

class PRLMe : public PRLUser {
public:
    explicit PRLMe(std::uint64_t id = 0) : PRLUser(id) {}
    static std::shared_ptr<PRLMe> meWithID(std::uint64_t id) { return std::make_shared<PRLMe>(id); }
    bool isAnonymous() const { return ID() == 0; }
    const std::set<std::string>& tags() const { return tags_; }
    void setTags(std::set<std::string> t) { tags_ = std::move(t); }
    std::string clsString() const override { return "PRLMe"; }
    std::string description() const override;

private:
    std::set<std::string> tags_;
};

class PRLGroup : public PRLIdentifiable {
public:
    explicit PRLGroup(std::uint64_t id = 0) : PRLIdentifiable(id) {}
    static std::shared_ptr<PRLGroup> groupWithID(std::uint64_t id) { return std::make_shared<PRLGroup>(id); }
    std::string clsString() const override { return "PRLGroup"; }
    bool isEqual(const PRLIdentifiable& other) const override;
    std::size_t hash() const override;
    std::shared_ptr<PRLIdentifiable> copy() const override { return std::make_shared<PRLGroup>(ID()); }
    std::string description() const override;
};

class PRLAppSession : public PRLIdentifiable {
public:
    explicit PRLAppSession(std::uint64_t id = 0) : PRLIdentifiable(id) {}
    PRLAppSession(std::optional<std::string> type, std::uint64_t id)
        : PRLIdentifiable(id), type_(type ? std::move(type) : std::string()) {}
    static std::shared_ptr<PRLAppSession> appSessionWithType(std::optional<std::string> type, std::uint64_t id) {
        return std::make_shared<PRLAppSession>(std::move(type), id);
    }
    const std::optional<std::string>& type() const { return type_; }
    std::string clsString() const override { return "PRLAppSession" + (type_ ? "_" + *type_ : std::string()); }
    bool isEqual(const PRLIdentifiable& other) const override;
    std::size_t hash() const override;
    // A session without a type stays without one: the typed maker would give
    // it the empty type, another class text and another chat.
    std::shared_ptr<PRLIdentifiable> copy() const override {
        return type_ ? std::make_shared<PRLAppSession>(type_, ID()) : std::make_shared<PRLAppSession>(ID());
    }
    std::string description() const override;

private:
    std::optional<std::string> type_;
};

class PRLChatRoom : public PRLIdentifiable {
public:
    explicit PRLChatRoom(std::uint64_t id = 0) : PRLIdentifiable(id) {}
    static std::shared_ptr<PRLChatRoom> chatRoomWithID(std::uint64_t id) { return std::make_shared<PRLChatRoom>(id); }
    std::string clsString() const override { return "PRLChatRoom"; }
    bool isEqual(const PRLIdentifiable& other) const override;
    std::size_t hash() const override;
    std::shared_ptr<PRLIdentifiable> copy() const override { return std::make_shared<PRLChatRoom>(ID()); }
    std::string description() const override;
};
using PRLChatRoomPtr = std::shared_ptr<PRLChatRoom>;

// Type texts of stored and server records: "user", "group", "app/<type>".
struct PRLIdentifiableHelper {
    // Case-insensitive first component; "app" needs a second one.
    static PRLIdentifiablePtr makeIdentifiable(const std::string& target, std::uint64_t id);
    static std::optional<std::string> makeTypeFromTarget(const PRLIdentifiablePtr& target);
};

// Class texts to targets and back.
struct PRLIDFactory {
    static std::string makeClsString(const PRLIdentifiable& target) { return target.clsString(); }
    static PRLIdentifiablePtr makeID(const std::string& clsString, std::uint64_t id);
};

// Users for a list of ids, in order (the signed-in user object for its id);
// none for an empty list.
std::optional<std::vector<PRLUserPtr>> prl_arrayWithStdVector(const std::vector<std::uint64_t>& ids);
