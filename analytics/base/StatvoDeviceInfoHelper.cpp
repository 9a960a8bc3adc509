#include "analytics/base/StatvoDeviceInfoHelper.h"

#include <net/if_arp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

#include "analytics/base/EcryptHelper.h"
#include "platform/foundation/JsonFile.h"
#include "platform/foundation/ProcessInfo.h"

namespace statvo {

namespace {

// Hardware model identifiers and their display names, tried in order.
const std::pair<const char*, const char*> kModelTable[] = {
    {"iMac15,1", "iMac (21.5-inch, Mid 2014)"},
    {"iMac14,1", "iMac (21.5-inch, Late 2013)"},
    {"iMac14,2", "iMac (27-inch, Late 2013)"},
    {"iMac13,1", "iMac (21.5-inch, Late 2012)"},
    {"iMac13,2", "iMac (27-inch, Late 2012)"},
    {"iMac12,1", "iMac (21.5-inch, Mid 2011)"},
    {"iMac12,2", "iMac (27-inch, Mid 2011)"},
    {"iMac11,2", "iMac (21.5-inch, Mid 2010)"},
    {"iMac11,3", "iMac (27-inch, Mid 2010)"},
    {"iMac10,1", "iMac (Late 2009)"},
    {"iMac11,1", "iMac (27-inch, Late 2009)"},
    {"iMac9,1", "iMac (Early 2009)"},
    {"iMac8,1", "iMac (Early 2008)"},
    {"iMac7,1", "iMac (Mid 2007)"},
    {"iMac5,1", "iMac (Late 2006)"},
    {"iMac5,2", "iMac (17-inch, Late 2006 CD)"},
    {"iMac4,2", "iMac (17-inch, Mid 2006)"},
    {"iMac4,1", "iMac (Early 2006)"},
    {"MacPro6,1", "Mac Pro (Late 2013)"},
    {"MacPro5,1", "Mac Pro (Mid 2010)"},
    {"MacPro4,1", "Mac Pro (Early 2009)"},
    {"MacPro3,1", "Mac Pro (Early 2008)"},
    {"MacPro2,1", "Mac Pro (Mid 2007)"},
    {"MacPro1,1", "Mac Pro (Mid 2006)"},
    {"MacBook7,1", "MacBook (13-inch, Mid 2010)"},
    {"MacBook6,1", "MacBook (13-inch, Late 2009)"},
    {"MacBook5,2", "MacBook (13-inch, Mid 2009)"},
    {"MacBook5,1", "MacBook (13-inch, Aluminum, Late 2008)"},
    {"MacBook4,1", "MacBook (13-inch, Early 2008)"},
    {"MacBook3,1", "MacBook (13-inch, Late 2007)"},
    {"MacBook2,1", "MacBook (13-inch, Late 2006)"},
    {"MacBook1,1", "MacBook (13-inch)"},
    {"MacBookPro11,1", "MacBook Pro (Retina, 13-inch, Late 2013/Mid 2014)"},
    {"MacBookPro10,2", "MacBook Pro (Retina, 13-inch, Late 2012)"},
    {"MacBookPro9,2", "MacBook Pro (13-inch, Mid 2012)"},
    {"MacBookPro8,1", "MacBook Pro (13-inch, Early 2011)"},
    {"MacBookPro7,1", "MacBook Pro (13-inch, Mid 2010)"},
    {"MacBookPro5,5", "MacBook Pro (13-inch, Mid 2009)"},
    {"MacBookPro11,2", "MacBook Pro (Retina, 15-inch, Late 2013/Mid 2014)"},
    {"MacBookPro11,3", "MacBook Pro (Retina, 15-inch, Late 2013/Mid 2014)"},
    {"MacBookPro10,1", "MacBook Pro (Retina, 15-inch, Mid 2012)"},
    {"MacBookPro9,1", "MacBook Pro (15-inch, Mid 2012)"},
    {"MacBookPro8,2", "MacBook Pro (15-inch, Early 2011)"},
    {"MacBookPro6,2", "MacBook Pro (15-inch, Mid 2010)"},
    {"MacBookPro5,3", "MacBook Pro (15-inch, Mid 2009)"},
    {"MacBookPro5,1", "MacBook Pro (15-inch, Late 2008)"},
    {"MacBookPro4,1", "MacBook Pro (15-inch, Early 2008)"},
    {"MacBookPro3,1", "MacBook Pro (15-inch, 2.4/2.2GHz)"},
    {"MacBookPro2,2", "MacBook Pro (15-inch Core 2 Duo)"},
    {"MacBookPro1,1", "MacBook Pro (15-inch)"},
    {"MacBookPro8,3", "MacBook Pro (17-inch, Early 2011)"},
    {"MacBookPro6,1", "MacBook Pro (17-inch, Mid 2010)"},
    {"MacBookPro5,2", "MacBook Pro (17-inch, Mid 2009)"},
    {"MacBookPro2,1", "MacBook Pro (17-inch Core 2 Duo)"},
    {"MacBookPro1,2", "MacBook Pro (17-inch)"},
    {"PowerMac6,3", "iMac G4 (20-inch)"},
    {"PowerMac6,4", "iMac (USB 2.0)"},
    {"PowerMac7,2", "Power Macintosh G5"},
    {"PowerMac7,3", "Power Macintosh G5"},
    {"PowerMac8,1", "iMac G5"},
    {"PowerMac8,2", "iMac G5 (Ambient Light Sensor)"},
    {"PowerMac9,1", "Power Macintosh G5 (Late 2005)"},
    {"PowerMac6,1", "iMac (USB 2.0)"},
    {"PowerMac5,1", "Power Macintosh G4 Cube"},
    {"PowerMac4,5", "iMac G4 (17-inch Flat Panel)"},
    {"PowerMac4,4", "eMac"},
    {"PowerMac4,2", "iMac G4 (Flat Panel)"},
    {"PowerMac4,1", "iMac G3 (2001)"},
    {"PowerMac3,6", "Power Macintosh G4 (Mirrored Drive Doors 2003)"},
    {"PowerMac3,5", "Power Macintosh G4 (Quicksilver)"},
    {"PowerMac3,4", "Power Macintosh G4 (Digital Audio)"},
    {"PowerMac3,3", "Power Macintosh G4 (Gigabit Ethernet)"},
    {"PowerMac3,2", "Power Macintosh G4 (AGP-Graphics)"},
    {"PowerMac3,1", "Power Macintosh G4 (AGP-Graphics)"},
    {"PowerMac2,2", "iMac G3 (Summer 2000)"},
    {"PowerMac2,1", "iMac G3 (Slot-loading CD-ROM)"},
    {"PowerMac12,1", "iMac G5 (iSight)"},
    {"PowerMac11,2", "Power Macintosh G5 (PCIe)"},
    {"PowerMac10,2", "Mac mini"},
    {"PowerMac10,1", "Mac mini"},
    {"PowerMac1,2", "Power Macintosh G4 (PCI-Graphics)"},
    {"PowerMac1,1", "Power Macintosh G3 (Blue & White)"},
    {"PowerBook6,8", "PowerBook G4 (12-inch, DVI)"},
    {"PowerBook6,7", "iBook G4"},
    {"PowerBook6,5", "iBook G4"},
    {"PowerBook6,4", "PowerBook G4 (12-inch, 1.33GHz)"},
    {"PowerBook6,3", "iBook G4"},
    {"PowerBook6,2", "PowerBook G4 (12-inch)"},
    {"PowerBook6,1", "PowerBook G4 (12-inch, Early 2003)"},
    {"PowerBook5,9", "PowerBook G4 (17-inch, Double-Layer SD)"},
    {"PowerBook5,8", "PowerBook G4 (15-inch, Double-Layer SD)"},
    {"PowerBook5,7", "PowerBook G4 (17-inch, 1.67GHz)"},
    {"PowerBook5,6", "PowerBook G4 (15-inch, 1.67/1.5GHz)"},
    {"PowerBook5,5", "PowerBook G4 (17-inch, Early 2005)"},
    {"PowerBook5,4", "PowerBook G4 (15-inch, Early 2005)"},
    {"PowerBook5,3", "PowerBook G4 (17-inch, 1.33GHz)"},
    {"PowerBook5,2", "PowerBook G4 (15-inch, FW 800)"},
    {"PowerBook5,1", "PowerBook G4 (17-inch)"},
    {"PowerBook4,3", "iBook G3"},
    {"PowerBook4,2", "iBook G3"},
    {"PowerBook4,1", "iBook G3"},
    {"PowerBook3,5", "PowerBook G4 (1GHz/867MHz)"},
    {"PowerBook3,4", "PowerBook G4 (DVI)"},
    {"PowerBook3,3", "PowerBook G4 (Gigabit Ethernet)"},
    {"PowerBook3,2", "PowerBook G4 (Titanium)"},
    {"PowerBook3,1", "PowerBook G3 (FireWire)"},
    {"PowerBook2,2", "iBook (FireWire)"},
    {"PowerBook2,1", "iBook"},
    {"PowerBook1,1", "PowerBook G3 (Lombard)"},
    {"MacBookAir6,1", "MacBook Air (11-inch, Mid 2013/Early 2014)"},
    {"MacBookAir6,2", "MacBook Air (13-inch, Mid 2013/Early 2014)"},
    {"MacBookAir5,2", "MacBook Air (13-inch, Mid 2012)"},
    {"MacBookAir5,1", "MacBook Air (11-inch, Mid 2012)"},
    {"MacBookAir4,2", "MacBook Air (13-inch, Mid 2011)"},
    {"MacBookAir4,1", "MacBook Air (11-inch, Mid 2011)"},
    {"MacBookAir3,2", "MacBook Air (13-inch, Late 2010)"},
    {"MacBookAir3,1", "MacBook AIr (11-Inch, Late 2010)"},
    {"MacBookAir2,1", "MacBook Air (Mid 2009)"},
    {"MacBookAir1,1", "MacBook Air (Original)"},
    {"Macmini1,1", "Mac mini (Early 2006)"},
    {"M43ADP1,1", "Development Mac Pro"},
    {"ADP2,1", "Developer Transition Kit"},
    {"RackMac1,1", "Xserve G4"},
    {"RackMac1,2", "Xserve G4 (slot-loading, cluster node)"},
    {"RackMac3,1", "Xserve G5"},
    {"XServe1,1", "Xserve Xeon"},
    {"XServe2,1", "Xserve Xeon"},
};

std::optional<std::string> readTrimmed(const char* path) {
    auto text = platform::JsonFile::readFile(path);
    if (!text) return std::nullopt;
    std::string s = *text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\0' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

std::shared_ptr<StatvoDeviceInfoHelper> StatvoDeviceInfoHelper::sharedObject() {
    static std::mutex& classLock = *new std::mutex;
    static std::shared_ptr<StatvoDeviceInfoHelper>& instance = *new std::shared_ptr<StatvoDeviceInfoHelper>;
    std::lock_guard<std::mutex> lock(classLock);
    if (!instance) instance = std::make_shared<StatvoDeviceInfoHelper>();
    return instance;
}

StatvoDeviceInfoHelper::StatvoDeviceInfoHelper() {
    initMachineInfo();
    initSystemInfo();
    initJailBroken();
    initCarrierInfo();
}

std::optional<std::string> StatvoDeviceInfoHelper::readHardwareModel() {
    // The firmware's product name stands in for the hardware model; boards
    // without DMI tables name themselves in the device tree.
    for (const char* path : {"/sys/devices/virtual/dmi/id/product_name", "/proc/device-tree/model"}) {
        auto v = readTrimmed(path);
        if (!v || v->empty()) continue;
        if (v->size() >= 128) return std::nullopt;
        return v;
    }
    return std::nullopt;
}

std::string StatvoDeviceInfoHelper::machineNameFor(const std::string& model) {
    for (const auto& [id, name] : kModelTable) {
        if (model == id) return name;
    }
    return model;
}

void StatvoDeviceInfoHelper::initMachineInfo() {
    auto model = readHardwareModel();
    if (!model) return;
    machine_ = model;
    machineName_ = machineNameFor(*model);
}

std::optional<std::string> StatvoDeviceInfoHelper::macFromInterfaces(
    const std::optional<std::vector<platform::NetworkInterface>>& list) {
    if (!list) return std::nullopt;
    // The first link-layer record of an Ethernet interface named like a
    // wired one ("en…" by predictable naming, "eth…" by the old kernel names).
    std::string mac;
    for (const auto& itf : *list) {
        if (itf.family != AF_PACKET || itf.loopback || itf.hardwareType != ARPHRD_ETHER) continue;
        if (itf.name.rfind("en", 0) != 0 && itf.name.rfind("eth", 0) != 0) continue;
        char hex[3];
        for (unsigned char b : itf.hardwareAddress) {
            std::snprintf(hex, sizeof hex, "%02x", b);
            mac += hex;
        }
        break;
    }
    return mac;
}

void StatvoDeviceInfoHelper::initSystemInfo() {
    MAC_ = macFromInterfaces(platform::listNetworkInterfaces());
    std::string name;
    if (auto text = platform::JsonFile::readFile("/etc/os-release"))
        name = platform::ProcessInfo::osReleaseValue(*text, "NAME");
    system_ = name + " " + platform::ProcessInfo::operatingSystemVersion();
}

std::optional<std::string> StatvoDeviceInfoHelper::currentLanguage() {
    auto langs = platform::ProcessInfo::preferredLanguages();
    if (langs.empty()) return std::nullopt;
    return langs.front();
}

std::uint64_t StatvoDeviceInfoHelper::cpuCount() {
    long n = ::sysconf(_SC_NPROCESSORS_CONF);
    return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

std::uint64_t StatvoDeviceInfoHelper::cpuFrequency() {
    if (auto khz = readTrimmed("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")) {
        try {
            return std::stoull(*khz) * 1000ull;
        } catch (...) {}
    }
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("cpu MHz", 0) != 0) continue;
        auto colon = line.find(':');
        if (colon == std::string::npos) break;
        // The kernel writes a point, whatever the C locale says.
        std::size_t at = line.find_first_not_of(" \t", colon + 1);
        if (at == std::string::npos) break;
        double mhz = 0;
        auto [end, ec] = std::from_chars(line.data() + at, line.data() + line.size(), mhz);
        if (ec != std::errc()) break;
        return static_cast<std::uint64_t>(mhz * 1e6);
    }
    return 0;
}

std::uint64_t StatvoDeviceInfoHelper::sysPhysmem() {
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long size = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

std::uint64_t StatvoDeviceInfoHelper::getSysInfo(int index) {
    switch (index) {
        case 3:
            return cpuCount();
        case 15:
            return cpuFrequency();
        case 5:
            return sysPhysmem();
        default:
            return 0;
    }
}

std::string StatvoDeviceInfoHelper::openDeviceIdentifier() {
    // Derived from the machine id rather than the id itself, which is meant
    // to stay on the machine.
    static const std::string id = [] {
        auto machineId = readTrimmed("/etc/machine-id");
        if (!machineId || machineId->empty()) machineId = readTrimmed("/var/lib/dbus/machine-id");
        std::string base = machineId && !machineId->empty() ? *machineId : platform::ProcessInfo::hostName();
        std::string digest = EcryptHelper::md5String("statvo-open-device:" + base);
        std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
        return digest;
    }();
    return id;
}

}  // namespace statvo
