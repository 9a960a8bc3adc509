#pragma once
// Facts about the machine that reports carry: the primary wired interface's
// MAC address, the hardware model, the operating system, the user's language
// and the processor and memory figures. Read once, from getifaddrs, /sys,
// /proc and /etc/os-release; only the language is read anew on each call.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/Reachability.h"

namespace statvo {

class StatvoDeviceInfoHelper {
public:
    static std::shared_ptr<StatvoDeviceInfoHelper> sharedObject();
    StatvoDeviceInfoHelper();

    const std::optional<std::string>& MAC() const { return MAC_; }
    const std::optional<std::string>& IMEI() const { return MAC_; }
    const std::optional<std::string>& machine() const { return machine_; }
    const std::optional<std::string>& machineName() const { return machineName_; }
    const std::string& system() const { return system_; }
    const std::optional<std::string>& mobileCountryCode() const { return mobileCountryCode_; }
    const std::optional<std::string>& mobileNetworkCode() const { return mobileNetworkCode_; }
    bool isJailBroken() const { return jailBroken; }

    static std::optional<std::string> currentLanguage();
    static std::uint64_t cpuCount();
    static std::uint64_t cpuFrequency();  // hertz, 0 when unknown
    static std::uint64_t sysPhysmem();    // bytes
    // A hardware figure by its table index: 3 processors, 15 clock (hertz),
    // 5 physical memory (bytes); 0 for any other index. 64 bits wide, so
    // memory above 2 GiB comes through whole.
    static std::uint64_t getSysInfo(int index);
    // A per-machine identifier that every application of the user gets alike.
    static std::string openDeviceIdentifier();

    // The MAC text of the primary wired interface in the list: empty when
    // none matches, nothing when there is no list.
    static std::optional<std::string> macFromInterfaces(
        const std::optional<std::vector<platform::NetworkInterface>>& list);
    // Display name of a hardware model identifier; the identifier itself when unknown.
    static std::string machineNameFor(const std::string& model);
    // The hardware model identifier read from the firmware tables; nothing
    // when it cannot be read or is longer than 127 bytes.
    static std::optional<std::string> readHardwareModel();

private:
    void initMachineInfo();
    void initSystemInfo();
    void initJailBroken() { jailBroken = false; }
    void initCarrierInfo() {}

    bool jailBroken = false;
    std::optional<std::string> MAC_;
    std::optional<std::string> machine_;
    std::optional<std::string> machineName_;
    std::string system_;
    std::optional<std::string> mobileCountryCode_;
    std::optional<std::string> mobileNetworkCode_;
};

}  // namespace statvo
