#include <utility>

#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLIdentifiable.h"
#include "messaging/core/PRLLog.h"
#include "messaging/queue/PRLMsgQueue.h"

namespace {
constexpr const char* kTag = "PRLMsgQueueService";
}

std::shared_ptr<PRLMsgQueueService> PRLMsgQueueService::instancePtr() {
    static auto s = std::make_shared<PRLMsgQueueService>();
    return s;
}
PRLMsgQueueService& PRLMsgQueueService::instance() { return *instancePtr(); }
PRL_REGISTER_SERVICE(PRLMsgQueueService)

bool PRLMsgQueueService::isRunning() const {
    std::lock_guard<std::mutex> g(mu_);
    return runningToken_.has_value();
}

std::vector<std::shared_ptr<PRLMsgQueueSource>> PRLMsgQueueService::sources() const {
    std::lock_guard<std::mutex> g(mu_);
    return sources_;
}

void PRLMsgQueueService::addSource(std::shared_ptr<PRLMsgQueueSource> source) {
    if (!source) return;
    auto self = shared_from_this();
    PRLWorkQueue()->async([self, source] {
        PRLLogi(kTag, "Add source: {}", source->description());
        bool running;
        {
            std::lock_guard<std::mutex> g(self->mu_);
            for (auto& s : self->sources_)
                if (s->isEqual(*source)) return;
            self->sources_.push_back(source);
            running = self->runningToken_.has_value();
        }
        if (running) source->startWithDispatcher(self);
    });
}

void PRLMsgQueueService::removeSource(std::shared_ptr<PRLMsgQueueSource> source) {
    if (!source) return;
    auto self = shared_from_this();
    PRLWorkQueue()->async([self, source] {
        PRLLogi(kTag, "Remove source: {}", source->description());
        std::shared_ptr<PRLMsgQueueSource> held;
        bool running;
        {
            std::lock_guard<std::mutex> g(self->mu_);
            for (auto it = self->sources_.begin(); it != self->sources_.end(); ++it)
                if ((*it)->isEqual(*source)) {
                    held = *it;
                    self->sources_.erase(it);
                    break;
                }
            running = self->runningToken_.has_value();
        }
        if (held && running) held->stop();
    });
}

void PRLMsgQueueService::pullManually() {
    auto self = shared_from_this();
    PRLWorkQueue()->async([self] {
        for (auto& s : self->sources()) s->didReceiveManualPullingRequest(self);
    });
}

void PRLMsgQueueService::registerMsgParser(const std::shared_ptr<PRLMsgParser>& parser) {
    if (!parser) return;
    std::lock_guard<std::mutex> g(mu_);
    parsers_.push_back(parser);
}

void PRLMsgQueueService::unregisterMsgParser(const std::shared_ptr<PRLMsgParser>& parser) {
    std::lock_guard<std::mutex> g(mu_);
    parsers_.erase(std::remove(parsers_.begin(), parsers_.end(), parser), parsers_.end());
}

namespace {
thread_local std::shared_ptr<PRLMsgDelivery> t_currentDelivery;
}

std::shared_ptr<PRLMsgDelivery> PRLMsgDelivery::current() { return t_currentDelivery; }

PRLMsgDelivery::Scope::Scope(std::shared_ptr<PRLMsgDelivery> d) {
    if (d) d->handed_ = true;
    previous_ = std::exchange(t_currentDelivery, std::move(d));
}

PRLMsgDelivery::Scope::~Scope() { t_currentDelivery = std::move(previous_); }

void PRLMsgQueueService::dispatch(const std::vector<PRLPBMsg>& msgs, const std::shared_ptr<PRLMsgQueueSource>& source,
                                  std::shared_ptr<PRLMsgDelivery> delivery) {
    auto self = shared_from_this();
    PRLExecuteOnMainQueue([self, msgs, source, delivery = std::move(delivery)]() mutable {
        std::vector<std::shared_ptr<PRLMsgParser>> parsers;
        {
            std::lock_guard<std::mutex> g(self->mu_);
            parsers = self->parsers_;
        }
        PRLMsgDelivery::Scope scope(std::move(delivery));
        for (auto& m : msgs)
            for (auto& p : parsers) p->parse(m, source);
    });
}

void PRLMsgQueueService::prepareService() {
    addSource(PRLMsgQueueSource::sourceWithMode(PRLMsgQueueSourceMode::privateModeWithTopic("", std::nullopt, 300)));
    addSource(PRLMsgQueueSource::sourceWithMode(PRLMsgQueueSourceMode::sharedModeWithGroupId(1, "")));
}

void PRLMsgQueueService::openServiceWithCompletionHandler(PRLCompletionHandler completion) {
    auto self = shared_from_this();
    PRLWorkQueue()->async([self, completion] {
        {
            std::lock_guard<std::mutex> g(self->mu_);
            if (self->runningToken_) {
                PRLLogw(kTag, "Open service, 在服务已运行状态下调用了openService方法");
                completion(std::nullopt);
                return;
            }
            self->runningToken_ = PRLNewUUID();
        }
        self->rollback_.push("Clean running token", [self] {
            std::lock_guard<std::mutex> g(self->mu_);
            self->runningToken_.reset();
        });
        auto me = PRLUser::getMe();
        if (!me || me->isAnonymous()) {
            completion(std::nullopt);
            return;
        }
        auto ch = PRLContext::sharedContext().channel();
        if (ch) ch->addReadyObserver(self);
        auto timer = platform::DispatchTimer::create(platform::DispatchQueue::main());
        std::weak_ptr<PRLMsgQueueService> weak = self;
        timer->setEventHandler([weak] {
            if (auto s = weak.lock()) s->pulse();
        });
        timer->schedule(std::chrono::seconds(60), std::chrono::seconds(60));
        timer->resume();
        {
            std::lock_guard<std::mutex> g(self->mu_);
            self->isConnected_ = ch && ch->isChannelReady();
            self->scheduleTimer_ = timer;
        }
        self->rollback_.push("Clean KVO and timer", [self, ch] {
            std::shared_ptr<platform::DispatchTimer> t;
            {
                std::lock_guard<std::mutex> g(self->mu_);
                t = std::move(self->scheduleTimer_);
            }
            if (t) t->cancel();
            if (ch) ch->removeReadyObserver(self);
        });
        for (auto& s : self->sources()) s->startWithDispatcher(self);
        completion(std::nullopt);
    });
}

void PRLMsgQueueService::closeService() {
    auto run = [this] {
        if (!isRunning()) {
            PRLLogw(kTag, "Close service, 在服务已关闭状态下调用了closeService方法");
            return;
        }
        auto me = PRLUser::getMe();
        const bool anonymous = !me || me->isAnonymous();
        if (!anonymous)
            for (auto& s : sources()) s->stop();
        // For an anonymous user no source ran: the rollback is all there is.
        rollback_.flushWithcompletionHandler([anonymous](const std::string& n) {
            if (anonymous)
                PRLLogi(kTag, "Rollback for {}", n);
            else
                PRLLogi(kTag, "Finish rollback for {}", n);
        });
        std::lock_guard<std::mutex> g(mu_);
        runningToken_.reset();
    };
    if (PRLWorkQueue()->isCurrent())
        run();
    else
        PRLWorkQueue()->sync(run);
}

void PRLMsgQueueService::pulse() {
    auto self = shared_from_this();
    PRLWorkQueue()->async([self] {
        {
            std::lock_guard<std::mutex> g(self->mu_);
            if (!self->isConnected_) return;
        }
        for (auto& s : self->sources()) s->didReceiveTimePulse(self);
    });
}

void PRLMsgQueueService::channelReadyDidChange(bool, bool ready) {
    auto self = shared_from_this();
    if (!ready) {
        {
            std::lock_guard<std::mutex> g(mu_);
            isConnected_ = false;
        }
        for (auto& s : sources()) s->didNetworkDisconnect();
        PRLLogi(kTag, "Channel The service is disconnet");
        return;
    }
    PRLLogi(kTag, "Channel The service is connect");
    {
        std::lock_guard<std::mutex> g(mu_);
        isConnected_ = true;
    }
    PRLWorkQueue()->async([self] {
        for (auto& s : self->sources()) s->didNetworkReconnect(self);
    });
}
