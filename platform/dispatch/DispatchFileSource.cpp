#include "platform/dispatch/DispatchFileSource.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchInternal.h"

namespace platform {

struct DispatchFileSource::State : std::enable_shared_from_this<DispatchFileSource::State> {
    enum class Type { Readable, Vnode };

    Type type = Type::Readable;
    std::shared_ptr<DispatchQueue> queue;
    std::uint64_t id = 0;
    int fd = -1;  // our own descriptor: a dup for readable, O_PATH for vnode
    int wd = -1;  // inotify watch
    std::uint32_t mask = 0;
    std::atomic<std::uint32_t> currentData{0};

    std::mutex m;
    DispatchBlock handler;
    DispatchBlock cancelHandler;
    bool resumed = false;
    bool cancelled = false;
    bool delivering = false;
    std::uint32_t pendingData = 0;
    bool readyPending = false;  // readable: the descriptor fired, handler not run yet
    off_t lastSize = 0;

    ~State() {
        if (fd >= 0) close(fd);
    }

    void event(std::uint32_t bits);
    void deliver();
    void rearm();
    void cancel();
};

namespace {

// One thread watches every source: readable descriptors through epoll (one
// shot, re-armed after each handler) and files through one inotify instance.
class Watcher {
public:
    static Watcher& instance() {
        static Watcher* w = new Watcher();  // never destroyed: its thread runs to the end
        return *w;
    }

    bool ok() const { return epfd_ >= 0 && infd_ >= 0; }

    bool addReadable(const std::shared_ptr<DispatchFileSource::State>& s) {
        std::lock_guard<std::mutex> lk(m_);
        s->id = nextId_++;
        sources_[s->id] = s;
        epoll_event ev{};
        ev.events = EPOLLONESHOT;  // armed for input by resume()
        ev.data.u64 = s->id;
        if (epoll_ctl(epfd_, EPOLL_CTL_ADD, s->fd, &ev) != 0) {
            sources_.erase(s->id);
            return false;
        }
        return true;
    }

    void rearm(const DispatchFileSource::State& s) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
        ev.data.u64 = s.id;
        epoll_ctl(epfd_, EPOLL_CTL_MOD, s.fd, &ev);
    }

    // The kernel events a source needs for its VnodeEvent bits. A write is
    // reported only when asked for: every write to a watched file would
    // otherwise wake this thread. An unlinked file that is still open
    // reports only an attribute change (its link count).
    static std::uint32_t inotifyMaskFor(std::uint32_t events) {
        std::uint32_t mask = 0;
        if (events & (kVnodeWrite | kVnodeExtend)) mask |= IN_MODIFY;
        if (events & (kVnodeAttrib | kVnodeDelete)) mask |= IN_ATTRIB;
        if (events & kVnodeDelete) mask |= IN_DELETE_SELF;
        if (events & kVnodeRename) mask |= IN_MOVE_SELF;
        return mask ? mask : IN_DELETE_SELF;
    }

    bool addVnode(const std::shared_ptr<DispatchFileSource::State>& s, const std::string& path) {
        std::lock_guard<std::mutex> lk(m_);
        // Several sources on one file share the kernel's watch: its mask
        // grows to what they ask for together, and each filters by its own.
        int wd = inotify_add_watch(infd_, path.c_str(), inotifyMaskFor(s->mask) | IN_MASK_ADD);
        if (wd < 0) return false;
        s->id = nextId_++;
        s->wd = wd;
        sources_[s->id] = s;
        watches_[wd].push_back(s->id);
        return true;
    }

    void remove(DispatchFileSource::State& s) {
        std::lock_guard<std::mutex> lk(m_);
        sources_.erase(s.id);
        if (s.type == DispatchFileSource::State::Type::Readable) {
            epoll_ctl(epfd_, EPOLL_CTL_DEL, s.fd, nullptr);
        } else if (s.wd >= 0) {
            auto it = watches_.find(s.wd);
            if (it != watches_.end()) {
                std::erase(it->second, s.id);
                if (it->second.empty()) {
                    inotify_rm_watch(infd_, s.wd);
                    watches_.erase(it);
                }
            }
        }
    }

private:
    Watcher() {
        epfd_ = epoll_create1(EPOLL_CLOEXEC);
        infd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (epfd_ < 0 || infd_ < 0) return;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = 0;  // id 0 is the inotify descriptor
        epoll_ctl(epfd_, EPOLL_CTL_ADD, infd_, &ev);
        std::thread([this] { run(); }).detach();
    }

    std::shared_ptr<DispatchFileSource::State> find(std::uint64_t id) {
        std::lock_guard<std::mutex> lk(m_);
        auto it = sources_.find(id);
        return it == sources_.end() ? nullptr : it->second.lock();
    }

    void run() {
        detail::setThreadName("orvane.fileevt");
        epoll_event events[32];
        for (;;) {
            int n = epoll_wait(epfd_, events, 32, -1);
            for (int i = 0; i < n; ++i) {
                if (events[i].data.u64 == 0) {
                    readInotify();
                } else if (auto s = find(events[i].data.u64)) {
                    s->event(0);
                }
            }
        }
    }

    void readInotify() {
        alignas(inotify_event) char buf[4096];
        for (;;) {
            ssize_t len = read(infd_, buf, sizeof buf);
            if (len <= 0) return;
            for (char* p = buf; p < buf + len;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                p += sizeof(inotify_event) + e->len;
                std::vector<std::shared_ptr<DispatchFileSource::State>> targets;
                {
                    std::lock_guard<std::mutex> lk(m_);
                    auto it = watches_.find(e->wd);
                    if (it == watches_.end()) continue;
                    for (auto id : it->second) {
                        auto sit = sources_.find(id);
                        if (sit != sources_.end())
                            if (auto s = sit->second.lock()) targets.push_back(std::move(s));
                    }
                    if (e->mask & IN_IGNORED) watches_.erase(it);  // the kernel dropped the watch
                }
                for (auto& s : targets) s->event(translate(*s, e->mask));
            }
        }
    }

    static std::uint32_t translate(DispatchFileSource::State& s, std::uint32_t in) {
        std::uint32_t out = 0;
        struct stat st {};
        bool haveStat = s.fd >= 0 && fstat(s.fd, &st) == 0;
        if (in & IN_MODIFY) {
            out |= kVnodeWrite;
            std::lock_guard<std::mutex> lk(s.m);
            if (haveStat && st.st_size > s.lastSize) out |= kVnodeExtend;
            if (haveStat) s.lastSize = st.st_size;
        }
        if (in & IN_ATTRIB) {
            out |= kVnodeAttrib;
            // Unlinking an open file reports only an attribute change (the
            // link count); the file is gone when no link is left.
            if (haveStat && st.st_nlink == 0) out |= kVnodeDelete;
        }
        if (in & (IN_DELETE_SELF | IN_IGNORED)) out |= kVnodeDelete;
        if (in & IN_MOVE_SELF) out |= kVnodeRename;
        return out;
    }

    std::mutex m_;
    int epfd_ = -1;
    int infd_ = -1;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::weak_ptr<DispatchFileSource::State>> sources_;
    std::map<int, std::vector<std::uint64_t>> watches_;
};

}  // namespace

void DispatchFileSource::State::event(std::uint32_t bits) {
    std::lock_guard<std::mutex> lk(m);
    if (cancelled) return;
    if (type == Type::Vnode) {
        bits &= mask;
        if (bits == 0) return;
    } else {
        readyPending = true;
    }
    pendingData |= bits;
    if (!resumed || delivering) return;
    delivering = true;
    queue->async([self = shared_from_this()] { self->deliver(); });
}

void DispatchFileSource::State::deliver() {
    DispatchBlock h;
    {
        std::lock_guard<std::mutex> lk(m);
        delivering = false;
        if (cancelled || !resumed) return;
        currentData = pendingData;
        pendingData = 0;
        readyPending = false;
        h = handler;
    }
    if (h) h();
    if (type == Type::Readable) {
        std::lock_guard<std::mutex> lk(m);
        if (!cancelled) Watcher::instance().rearm(*this);
    }
}

void DispatchFileSource::State::cancel() {
    DispatchBlock ch;
    {
        std::lock_guard<std::mutex> lk(m);
        if (cancelled) return;
        cancelled = true;
        handler = nullptr;
        ch = std::move(cancelHandler);
        cancelHandler = nullptr;
    }
    // The descriptor itself is closed with the state, after the watcher
    // has let go of it.
    if (id != 0) Watcher::instance().remove(*this);
    if (ch) queue->async(std::move(ch));
}

std::shared_ptr<DispatchFileSource> DispatchFileSource::readable(int fd, std::shared_ptr<DispatchQueue> queue) {
    auto& w = Watcher::instance();
    if (!w.ok() || fd < 0 || !queue) return nullptr;
    auto s = std::make_shared<State>();
    s->type = State::Type::Readable;
    s->queue = std::move(queue);
    // A private duplicate: the watch stays valid whatever the caller does
    // with its descriptor, and two sources may watch the same descriptor.
    s->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (s->fd < 0) return nullptr;
    if (!w.addReadable(s)) {
        return nullptr;  // the state closes its descriptor
    }
    std::shared_ptr<DispatchFileSource> src(new DispatchFileSource());
    src->state_ = std::move(s);
    return src;
}

std::shared_ptr<DispatchFileSource> DispatchFileSource::vnode(const std::string& path, std::uint32_t events,
                                                              std::shared_ptr<DispatchQueue> queue) {
    auto& w = Watcher::instance();
    if (!w.ok() || !queue) return nullptr;
    auto s = std::make_shared<State>();
    s->type = State::Type::Vnode;
    s->queue = std::move(queue);
    s->mask = events;
    s->fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (s->fd < 0) return nullptr;
    struct stat st {};
    if (fstat(s->fd, &st) == 0) s->lastSize = st.st_size;
    if (!w.addVnode(s, path)) {
        return nullptr;  // the state closes its descriptor
    }
    std::shared_ptr<DispatchFileSource> src(new DispatchFileSource());
    src->state_ = std::move(s);
    return src;
}

std::shared_ptr<DispatchFileSource> DispatchFileSource::vnodeForDescriptor(int fd, std::uint32_t events,
                                                                           std::shared_ptr<DispatchQueue> queue) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return nullptr;
    target[n] = '\0';
    return vnode(target, events, std::move(queue));
}

DispatchFileSource::~DispatchFileSource() {
    if (state_) state_->cancel();
}

void DispatchFileSource::setEventHandler(DispatchBlock handler) {
    std::lock_guard<std::mutex> lk(state_->m);
    if (!state_->cancelled) state_->handler = std::move(handler);
}

void DispatchFileSource::setCancelHandler(DispatchBlock handler) {
    std::lock_guard<std::mutex> lk(state_->m);
    if (!state_->cancelled) state_->cancelHandler = std::move(handler);
}

void DispatchFileSource::resume() {
    std::lock_guard<std::mutex> lk(state_->m);
    if (state_->cancelled || state_->resumed) return;
    state_->resumed = true;
    if (state_->pendingData != 0 || state_->readyPending) {
        if (!state_->delivering) {
            state_->delivering = true;
            state_->queue->async([self = state_] { self->deliver(); });
        }
    } else if (state_->type == State::Type::Readable) {
        Watcher::instance().rearm(*state_);
    }
}

void DispatchFileSource::cancel() { state_->cancel(); }

bool DispatchFileSource::isCancelled() const {
    std::lock_guard<std::mutex> lk(state_->m);
    return state_->cancelled;
}

std::uint32_t DispatchFileSource::data() const { return state_->currentData; }

}  // namespace platform
