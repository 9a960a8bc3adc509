#include "platform/coreaudio/AlsaDeviceList.h"

#include "platform/coreaudio/AudioHardware.h"

#include <alsa/asoundlib.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>

namespace coreaudio {

namespace {

// Hinted PCMs that are not a sound device of their own for a call: layouts
// of more channels, digital outputs, resamplers and mixers that "default"
// and the card's own default already use, raw hardware a sound server holds.
bool leftOut(const std::string& name) {
    static const char* const kPrefixes[] = {
        "null",     "hw:",     "plughw:",    "front:",    "rear:",   "center_lfe:", "side:",
        "surround", "iec958:", "spdif",      "dmix:",     "dsnoop:", "usbstream:",  "upmix",
        "vdownmix", "lavrate", "samplerate", "speexrate", "jack",    "oss",         "default"};
    for (const char* p : kPrefixes)
        if (name.rfind(p, 0) == 0) return true;
    return false;
}

AudioDeviceID systemDefault(bool input) {
    AudioObjectPropertyAddress a{
        input ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice,
        kAudioObjectPropertyScopeGlobal, 0};
    AudioDeviceID id = 0;
    UInt32 size = sizeof id;
    return AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, &size, &id) == noErr ? id : 0;
}

std::vector<AudioDeviceID> systemDevices() {
    AudioObjectPropertyAddress a{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0};
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &a, 0, nullptr, &size) != noErr) return {};
    std::vector<AudioDeviceID> ids(size / sizeof(AudioDeviceID));
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, &size, ids.data()) != noErr) return {};
    ids.resize(size / sizeof(AudioDeviceID));
    return ids;
}

void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

std::string firstLine(const char* text) {
    if (!text) return {};
    std::string s(text);
    return s.substr(0, s.find('\n'));
}

}  // namespace

AlsaDeviceList& AlsaDeviceList::shared() {
    static AlsaDeviceList* list = new AlsaDeviceList;  // lives as long as the process's devices
    return *list;
}

std::vector<AlsaDeviceList::Hint> AlsaDeviceList::hintedPcms() {
    std::vector<Hint> out;
    Hint fallback{"default", "", true, true};
    void** hints = nullptr;
    // Reads the configuration again when its files changed.
    snd_config_update();
    if (snd_device_name_hint(-1, "pcm", &hints) == 0) {
        for (void** h = hints; *h; ++h) {
            char* name = snd_device_name_get_hint(*h, "NAME");
            char* desc = snd_device_name_get_hint(*h, "DESC");
            char* ioid = snd_device_name_get_hint(*h, "IOID");
            if (name) {
                Hint hint{name, firstLine(desc), !ioid || std::string(ioid) == "Input",
                          !ioid || std::string(ioid) == "Output"};
                if (hint.pcm == "default") {
                    fallback.description = hint.description;
                } else if (!leftOut(hint.pcm) &&
                           std::none_of(out.begin(), out.end(), [&](const Hint& o) { return o.pcm == hint.pcm; })) {
                    out.push_back(hint);
                }
            }
            std::free(name);
            std::free(desc);
            std::free(ioid);
        }
        snd_device_name_free_hint(hints);
    }
    out.insert(out.begin(), fallback);
    return out;
}

int AlsaDeviceList::open(const AlsaDeviceListOptions& options) {
    // PCMs that do not open are expected here (no card, a busy one); the
    // library's own messages about them would only fill the terminal.
    snd_lib_error_set_handler(quietAlsa);
    bool tookOver;
    int count;
    {
        std::lock_guard<std::mutex> g(lock_);
        options_ = options;
        tookOver = refreshLocked();
        count = static_cast<int>(entries_.size());
    }
    if (tookOver) tellStandIn();
    return count;
}

void AlsaDeviceList::refresh() {
    bool tookOver;
    {
        std::lock_guard<std::mutex> g(lock_);
        tookOver = refreshLocked();
    }
    if (tookOver) tellStandIn();
}

void AlsaDeviceList::setStandInHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> g(lock_);
    standInHandler_ = std::move(handler);
}

void AlsaDeviceList::tellStandIn() {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> g(lock_);
        handler = standInHandler_;
    }
    if (handler) handler();
}

void AlsaDeviceList::openLocked(const Hint& hint) {
    AlsaDeviceConfig cfg;
    cfg.device.name = hint.description.empty() ? hint.pcm : hint.description;
    cfg.device.manufacturer = "ALSA";
    cfg.device.sampleRate = options_.sampleRate;
    cfg.device.bufferFrames = options_.bufferFrames;
    cfg.device.inputChannels = options_.channels;
    cfg.device.outputChannels = options_.channels;
    // Both sides where the PCM serves both; a side that does not open is
    // left out rather than the whole device.
    const bool sides[3][2] = {{hint.capture, hint.playback}, {false, hint.playback}, {hint.capture, false}};
    for (const auto& side : sides) {
        if (!side[0] && !side[1]) continue;
        cfg.capturePcm = side[0] ? hint.pcm : "";
        cfg.playbackPcm = side[1] ? hint.pcm : "";
        cfg.onFailure = [this] { wakeWatcher(); };
        if (auto device = AlsaAudioDevice::create(cfg)) {
            entries_.push_back({hint.pcm, device});
            return;
        }
    }
}

bool AlsaDeviceList::refreshLocked() {
    // A changed configuration may have taken a PCM's meaning away while its
    // name stays (the default one, for instance): idle devices are opened
    // again to see.
    ++refreshes_;
    const bool reloaded = snd_config_update() > 0;
    const std::vector<Hint> hints = hintedPcms();
    bool changed = false, tookOver = false;
    // Gone, or failed beyond recovery: out of the HAL's list.
    for (auto it = entries_.begin(); it != entries_.end();) {
        const bool listed = std::any_of(hints.begin(), hints.end(), [&](const Hint& h) { return h.pcm == it->pcm; });
        if (!listed || it->device->failed() || (reloaded && !it->device->running() && !it->device->opens())) {
            removeDevice(it->device->id());
            it = entries_.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    for (const Hint& h : hints) {
        if (std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.pcm == h.pcm; })) continue;
        const std::size_t before = entries_.size();
        openLocked(h);
        changed = changed || entries_.size() != before;
    }
    if (entries_.empty() && !standIn_ && otherDevices() == 0) {
        HalDeviceConfig cfg;
        cfg.name = kStandInName;
        cfg.sampleRate = options_.sampleRate;
        cfg.bufferFrames = options_.bufferFrames;
        cfg.inputChannels = options_.channels;
        cfg.outputChannels = options_.channels;
        standIn_ = VirtualAudioDevice::create(cfg);  // no source: it captures silence
        standIn_->setPlayedLimitSeconds(0.1);        // and keeps next to nothing of what it plays
        changed = tookOver = true;
    }
    if (!entries_.empty() && standIn_) {
        removeDevice(standIn_->id());
        standIn_.reset();
        changed = true;
    }
    if (changed) updateDefaultsLocked();
    return tookOver;
}

void AlsaDeviceList::updateDefaultsLocked() {
    for (bool input : {true, false}) {
        // A device of the system's that is not one of these keeps its place.
        const AudioDeviceID current = systemDefault(input);
        const bool ours =
            current == 0 || (standIn_ && current == standIn_->id()) ||
            std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.device->id() == current; });
        if (!ours) continue;
        AudioDeviceID chosen = standIn_ ? standIn_->id() : 0;
        for (const auto& e : entries_) {
            if ((input ? e.device->config().inputChannels : e.device->config().outputChannels) > 0) {
                chosen = e.device->id();
                break;
            }
        }
        if (chosen) setDefaultDevice(input, chosen);
    }
}

std::vector<AlsaDeviceList::ConfigSource> AlsaDeviceList::configSources() {
    std::vector<ConfigSource> out;
    if (const char* paths = std::getenv("ALSA_CONFIG_PATH"); paths && *paths) {
        std::string all(paths);
        for (std::size_t from = 0; from <= all.size();) {
            const std::size_t to = std::min(all.find(':', from), all.size());
            if (to > from) out.push_back({all.substr(from, to - from), false});
            from = to + 1;
        }
        return out;
    }
    const char* dataDir = std::getenv("ALSA_CONFIG_DIR");
    out.push_back({std::filesystem::path(dataDir && *dataDir ? dataDir : "/usr/share/alsa") / "alsa.conf", false});
    // What the system's main file takes in.
    for (const char* d : {"/var/lib/alsa/conf.d", "/usr/etc/alsa/conf.d", "/etc/alsa/conf.d"}) out.push_back({d, true});
    out.push_back({"/etc/asound.conf", false});
    out.push_back({"/usr/etc/asound.conf", false});
    if (const char* home = std::getenv("HOME"); home && *home) {
        out.push_back({std::filesystem::path(home) / ".asoundrc", false});
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        out.push_back(
            {(xdg && *xdg ? std::filesystem::path(xdg) : std::filesystem::path(home) / ".config") / "alsa" / "asoundrc",
             false});
    }
    return out;
}

// One inotify instance over the directories that hold what the list is made
// of, each with the names in it that count (none: every name counts).
struct AlsaDeviceList::Watches {
    int fd = -1;
    struct Dir {
        std::set<std::string> names;
        std::string suffix;  // and names ending so
        bool any = false;
    };
    std::map<int, Dir> dirs;

    ~Watches() {
        if (fd >= 0) ::close(fd);
    }
    Dir* add(const std::filesystem::path& dir, uint32_t mask) {
        const int wd = inotify_add_watch(fd, dir.c_str(), mask);
        return wd < 0 ? nullptr : &dirs[wd];
    }
    bool counts(const inotify_event& e) const {
        const auto it = dirs.find(e.wd);
        if (it == dirs.end()) return false;
        if (it->second.any || (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF))) return true;
        if (!e.len) return false;
        const std::string name(e.name);
        const std::string& suffix = it->second.suffix;
        return it->second.names.count(name) || (!suffix.empty() && name.size() > suffix.size() &&
                                                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
    }
};

namespace {

constexpr uint32_t kFileChanges = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE;
constexpr uint32_t kNodeChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// Events that arrive within this time of each other are one change: a
// card brings several nodes at once, and the device manager grants access
// to them right after.
constexpr int kSettleMs = 150, kSettleLimitMs = 1000;

}  // namespace

// Watches the node directory (or, while it is missing, its parent for it to
// appear) and the configuration's files by their directories.
std::shared_ptr<AlsaDeviceList::Watches> AlsaDeviceList::armWatches(const std::filesystem::path& nodes) {
    const std::vector<ConfigSource> config = configSources();
    auto w = std::make_shared<Watches>();
    w->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w->fd < 0) return nullptr;
    std::error_code ec;
    if (std::filesystem::is_directory(nodes, ec)) {
        if (auto* d = w->add(nodes, kNodeChanges)) d->any = true;
    } else if (auto* d = w->add(nodes.parent_path(), IN_CREATE | IN_MOVED_TO)) {
        d->names.insert(nodes.filename().string());
    }
    for (const auto& source : config) {
        if (source.directory) {
            if (!std::filesystem::is_directory(source.path, ec)) continue;
            if (auto* d = w->add(source.path, kFileChanges)) d->suffix = ".conf";
        } else if (auto* d = w->add(source.path.parent_path(), kFileChanges)) {
            d->names.insert(source.path.filename().string());
        }
    }
    return w;
}

void AlsaDeviceList::startWatching(const std::filesystem::path& nodes) {
    std::lock_guard<std::mutex> g(lock_);
    if (watching_) return;
    // Kept for the process: a device's I/O thread may tell of a failure at any time.
    if (wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return;
    watching_ = true;
    // Armed before this returns, so a change right after it is seen.
    std::shared_ptr<Watches> watches = armWatches(nodes);
    watcher_ = std::thread([this, nodes, watches]() mutable { watch(nodes, std::move(watches)); });
}

void AlsaDeviceList::wakeWatcher() {
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
}

void AlsaDeviceList::watch(std::filesystem::path nodes, std::shared_ptr<Watches> watches) {
    alignas(inotify_event) char buffer[4096];
    // Reads what is queued; answers whether any of it counts.
    auto drain = [&] {
        bool counts = false;
        for (;;) {
            const ssize_t n = ::read(watches->fd, buffer, sizeof buffer);
            if (n <= 0) return counts;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                counts = counts || (e->mask & IN_Q_OVERFLOW) || watches->counts(*e);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    };
    for (;;) {
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {watches ? watches->fd : -1, POLLIN, 0}};
        // With no inotify at all, the only way left to see hot-plug is to look.
        const int got = ::poll(fds, 2, watches ? -1 : 3000);
        if (got < 0 && errno != EINTR) break;
        bool due = got == 0, failure = false;
        if (fds[0].revents & POLLIN) {
            std::uint64_t woken = 0;
            (void)!::read(wakeFd_, &woken, sizeof woken);
            failure = true;  // a device failed (or the watcher stops)
        }
        if (watches && (fds[1].revents & POLLIN) && drain()) {
            due = true;
            // The rest of the same change; files that others keep writing beside
            // the watched ones do not hold the reading back.
            pollfd settle{watches->fd, POLLIN, 0};
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettleLimitMs);
            while (::poll(&settle, 1, kSettleMs) > 0 && drain() && std::chrono::steady_clock::now() < until) {}
        }
        {
            std::unique_lock<std::mutex> l(lock_);
            if (!watching_) break;
            ++wakeups_;
            // A device no longer in the list may have been the one that failed.
            due = due || (failure && std::any_of(entries_.begin(), entries_.end(),
                                                 [](const Entry& e) { return e.device->failed(); }));
            if (!due) continue;
            // Watches first, then the reading: what changes after is seen next time.
            l.unlock();
            if (auto fresh = armWatches(nodes)) watches = std::move(fresh);
            l.lock();
            if (!watching_) break;
            const bool tookOver = refreshLocked();
            l.unlock();
            if (tookOver) tellStandIn();
        }
    }
}

void AlsaDeviceList::close() {
    {
        std::lock_guard<std::mutex> g(lock_);
        watching_ = false;
    }
    wakeWatcher();
    if (watcher_.joinable()) watcher_.join();
    {
        std::lock_guard<std::mutex> g(lock_);
        for (auto& e : entries_) removeDevice(e.device->id());
        entries_.clear();
        if (standIn_) removeDevice(standIn_->id());
        standIn_.reset();
    }
    // The listeners have heard of it when this returns.
    flushNotifications();
}

std::size_t AlsaDeviceList::otherDevices() const {
    std::size_t n = 0;
    for (AudioDeviceID id : systemDevices()) {
        const bool ours =
            (standIn_ && id == standIn_->id()) ||
            std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.device->id() == id; });
        if (!ours) ++n;
    }
    return n;
}

std::vector<AlsaDeviceList::Entry> AlsaDeviceList::entries() {
    std::lock_guard<std::mutex> g(lock_);
    return entries_;
}

bool AlsaDeviceList::standingIn() {
    std::lock_guard<std::mutex> g(lock_);
    return standIn_ != nullptr;
}

std::shared_ptr<VirtualAudioDevice> AlsaDeviceList::standIn() {
    std::lock_guard<std::mutex> g(lock_);
    return standIn_;
}

}  // namespace coreaudio
