#pragma once
// The meeting room's logic modules: classes registered by name, made and
// activated together when a meeting room opens and destroyed together when
// it closes. Activating a class that is live destroys the old instance
// first, so an instance never survives a second activation.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class OVMeetingRoomLogicProtocol {
public:
    virtual ~OVMeetingRoomLogicProtocol() = default;
    virtual void initLogic() = 0;
    virtual void activeLogic() = 0;
    virtual void destoryLogic() = 0;
};

// The base of every logic module; the three steps do nothing.
class OVMeetingRoomBaseLogic : public OVMeetingRoomLogicProtocol {
public:
    void initLogic() override {}
    void activeLogic() override {}
    void destoryLogic() override {}
};

// The meeting's channel facts; nothing fills them yet.
class OVChannelLogic : public OVMeetingRoomBaseLogic {
public:
    static constexpr const char* kClassName = "OVChannelLogic";
    std::uint64_t meetingID = 0;
    std::uint64_t roomID = 0;
    std::string meetingTopic;
    std::string meetingUrl;
    bool isAllAudioEnabled = false;
    bool isAllVideoEnabled = false;
};

class OVMediaLiveLogic : public OVMeetingRoomBaseLogic {
public:
    static constexpr const char* kClassName = "OVMediaLiveLogic";
};
class OVMediaVideoLogic : public OVMeetingRoomBaseLogic {
public:
    static constexpr const char* kClassName = "OVMediaVideoLogic";
};
class OVMediaAudioLogic : public OVMeetingRoomBaseLogic {
public:
    static constexpr const char* kClassName = "OVMediaAudioLogic";
};
class OVChatLogic : public OVMeetingRoomBaseLogic {
public:
    static constexpr const char* kClassName = "OVChatLogic";
};

// A logic class as the hub knows it: its name and how to make one.
struct OVLogicClass {
    std::string name;
    std::function<std::shared_ptr<OVMeetingRoomBaseLogic>()> make;

    template <class T>
    static OVLogicClass of() {
        return {T::kClassName, [] { return std::make_shared<T>(); }};
    }
};

class OVMeetingRoomLogicHub {
public:
    static OVMeetingRoomLogicHub& sharedHub();

    // Registering a name again replaces its entry.
    void registerLogicClass(const OVLogicClass& cls);
    void activeLogicWithClass(const OVLogicClass& cls);
    void destoryLogicWithClass(const std::string& className);
    void activeAllLogic();
    void destoryAllLogic();
    std::shared_ptr<OVMeetingRoomBaseLogic> getLogicWithClass(const std::string& className) const;
    std::shared_ptr<OVChannelLogic> getChannelLogic() const;

    std::map<std::string, OVLogicClass> mapLogicCls() const;

private:
    OVMeetingRoomLogicHub() = default;
    mutable std::mutex mu_;
    std::map<std::string, OVLogicClass> mapLogicCls_;
    std::map<std::string, std::shared_ptr<OVMeetingRoomBaseLogic>> mapLogicIns_;
};

class OVMeetingRoomUtil {
public:
    // Registers the channel, live-media and video logic, in this order, and
    // activates every registered class.
    static void initializeLogicHub();
};
