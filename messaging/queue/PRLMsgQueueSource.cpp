#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLIdentifiable.h"
#include "messaging/core/PRLLog.h"
#include "messaging/queue/PRLMsgQueue.h"

using Lock = std::lock_guard<std::recursive_mutex>;

namespace {
// Which source is finding out whether its next message can cross the link,
// and the pulls of all sources whose pages are awaited. Only a single-message
// pull that had the link to itself from its start to its end tells that its
// message is the one that breaks the link; while one source finds out, the
// others hold their pulls back, and the one finding out starts each pull only
// once every other pull has ended.
struct Pull {
    const PRLMsgQueueSource* source;
    bool shared;  // another pull was on the link with it
};
std::mutex g_probeMu;
const PRLMsgQueueSource* g_prober = nullptr;
std::map<std::uint64_t, Pull> g_pulls;  // by ticket, until each one's answer or failure
std::uint64_t g_lastTicket = 0;

// Under g_probeMu: a pull starts; its ticket.
std::uint64_t enterPull(const PRLMsgQueueSource* source) {
    const bool alone = g_pulls.empty();
    for (auto& [ticket, pull] : g_pulls) pull.shared = true;
    g_pulls.emplace(++g_lastTicket, Pull{source, !alone});
    return g_lastTicket;
}

void releaseProbe(const PRLMsgQueueSource* source) {
    {
        std::lock_guard<std::mutex> g(g_probeMu);
        if (g_prober != source) return;
        g_prober = nullptr;
    }
    PRLMsgQueueService::instance().pullManually();  // the pulls held back
}

std::string num(const std::optional<std::uint64_t>& v) { return v ? std::to_string(*v) : std::string("(null)"); }

// The user signed in now (0 for none). An answer asked for one user is never
// taken for another: its messages would reach the next user's parsers and its
// id would be recorded under the next user's keys.
std::uint64_t signedInUid() {
    auto me = PRLUser::getMe();
    return me ? me->ID() : 0;
}
}  // namespace

std::shared_ptr<PRLMsgQueueSource> PRLMsgQueueSource::sourceWithMode(std::shared_ptr<PRLMsgQueueSourceMode> mode) {
    return std::shared_ptr<PRLMsgQueueSource>(new PRLMsgQueueSource(std::move(mode)));
}

bool PRLMsgQueueSource::isDraining() const {
    Lock g(mu_);
    return isDraining_;
}
bool PRLMsgQueueSource::sourceChanged() const {
    Lock g(mu_);
    return sourceChanged_;
}
std::optional<std::uint64_t> PRLMsgQueueSource::seqIdNum() const {
    Lock g(mu_);
    return seqIdNum_;
}
double PRLMsgQueueSource::lastPullAt() const {
    Lock g(mu_);
    return lastPullAt_;
}

void PRLMsgQueueSource::startWithDispatcher(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher) {
    if (!mode_) return;
    Lock g(mu_);
    PRLLogi(mode_->sourceName(), "Perform staring");
    isDraining_ = false;
    lastPullAt_ = 0;
    dropHeldPushes();
    std::uint64_t gen = ++runGeneration_;
    // What this user took before (whatever the fetch strategy) is not handed
    // to the parsers again, even when the start id must be fetched afresh.
    dispatchedUpTo_ = PRLSeqIdStorage::instance().loadSeqIdWithKey(mode_->sourceKey()).value_or(0);
    std::weak_ptr<PRLMsgQueueSource> weak = shared_from_this();
    std::weak_ptr<PRLMsgQueueMessageDispatcher> weakDispatcher = dispatcher;
    mode_->startWithSourceChangeHandler(
        [weak, weakDispatcher, gen](std::uint64_t prev, const std::optional<PRLPBMsg>& msg, std::uint64_t seqId) {
            auto self = weak.lock();
            auto d = weakDispatcher.lock();
            if (!self || !d) return;
            Lock g(self->mu_);
            if (gen != self->runGeneration_) return;
            self->noteNamedId(seqId);
            if (self->storing_ > 0) {
                // It came after the answer whose messages are still being
                // stored: it is taken once that answer has been followed
                // through (the id recorded, the next page asked for or the
                // chain ended), as if it had come after it.
                PRLLogi(self->mode_->sourceName(), "Hold the push of seqId {} until the messages before it are stored",
                        seqId);
                self->heldPushes_.push_back(HeldPush{prev, msg, seqId});
                return;
            }
            self->onSourceChange(d, prev, msg, seqId);
        });
    // A start id that comes after a stop is taken as it would have been
    // before it, unless another user (or none) is signed in by then.
    const std::uint64_t uid = signedInUid();
    mode_->loadSeqIdWithCompletionHandler([weak, weakDispatcher, uid](std::uint64_t v, const PRLError& e) {
        PRLWorkQueue()->async([weak, weakDispatcher, uid, v, e] {
            auto self = weak.lock();
            auto d = weakDispatcher.lock();
            if (!self || !d) return;
            Lock g(self->mu_);
            if (uid != signedInUid()) return;
            if (e)
                self->setSeqId(0, e->code == PRLResourceNotFoundErrorCode);
            else
                self->setSeqId(v, !self->seqIdNum_);
            self->drainMessagesIfNeeded(d);
        });
    });
}

void PRLMsgQueueSource::onSourceChange(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& d, std::uint64_t prev,
                                       const std::optional<PRLPBMsg>& msg, std::uint64_t seqId) {
    if (msg) {
        PRLLogi(mode_->sourceName(), "onNotify, prevSeqId: {}, seqId: {}, draining: {}, localSeqID\xEF\xBC\x9A {}",
                prev, seqId, isDraining_, num(seqIdNum_));
        // While a chain runs its pages bring the message, or a later push or
        // pull does.
        if (!seqIdNum_ || isDraining_ || prev == 0) return;
        if (prev == *seqIdNum_) {
            PRLLogi(mode_->sourceName(), "onNotify: Accept msg");
            // A chain of its own until the message is stored, so that no pull
            // from the id before it runs meanwhile.
            isDraining_ = true;
            ++chainId_;
            const std::uint64_t uid = signedInUid();
            lastPullAt_ = PRLCurrentTimestamp();
            std::weak_ptr<PRLMsgQueueSource> weakSelf = shared_from_this();
            std::weak_ptr<PRLMsgQueueMessageDispatcher> weakDispatcher = d;
            dispatchFresh(d, {*msg}, [weakSelf, weakDispatcher, uid, prev, seqId](bool stored) {
                auto self = weakSelf.lock();
                auto d = weakDispatcher.lock();
                // A stop or a pulse meanwhile does not undo the push: once
                // its message is stored its id is taken.
                if (!self || !d || uid != signedInUid()) return;
                if (!stored) return self->notStored(prev);
                self->setSeqId(seqId, true);
                self->endChain(d);
            });
        } else {
            PRLLogi(mode_->sourceName(), "onNotify: Pull missing msgs");
            sourceChanged_ = true;
            drainMessagesIfNeeded(d);
        }
    } else {
        // During a chain only noted: the next pulse pulls.
        sourceChanged_ = true;
        drainMessagesIfNeeded(d);
    }
}

void PRLMsgQueueSource::takeHeldPushes(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& d) {
    std::vector<HeldPush> held;
    held.swap(heldPushes_);
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (storing_ > 0) {
            // An accepted one is being stored in turn: the rest wait for it.
            heldPushes_.insert(heldPushes_.end(), held.begin() + std::ptrdiff_t(i), held.end());
            return;
        }
        onSourceChange(d, held[i].prev, held[i].msg, held[i].seqId);
    }
}

void PRLMsgQueueSource::dropHeldPushes() {
    heldPushes_.clear();
    storing_ = 0;
    ++storingEpoch_;  // the deliveries still out no longer hold pushes back
}

void PRLMsgQueueSource::stop() {
    if (!mode_) return;
    Lock g(mu_);
    PRLLogi(mode_->sourceName(), "Perform stopping");
    mode_->stop();
    ++runGeneration_;
    isDraining_ = false;
    pullAgainAtOnce_ = false;
    dropHeldPushes();
    lastPullAt_ = 0;
    seqIdNum_.reset();
    ++linkEpoch_;
    namedIds_.clear();
    completeAbove_.reset();
    search_.reset();
    bool released;
    {
        std::lock_guard<std::mutex> p(g_probeMu);
        // Its pulls still in flight are dropped when they end; they no
        // longer keep the link from a source that finds out.
        std::erase_if(g_pulls, [this](const auto& entry) { return entry.second.source == this; });
        released = g_prober == this;
        if (released) g_prober = nullptr;
    }
    if (released) PRLMsgQueueService::instance().pullManually();  // the pulls held back
}

bool PRLMsgQueueSource::isOverdue(double period) const {
    Lock g(mu_);
    if (!PRLIsValidTimeInterval(lastPullAt_)) return true;
    return PRLCurrentTimestamp() - lastPullAt_ >= period - period / 30.0;
}

void PRLMsgQueueSource::didReceiveTimePulse(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher) {
    if (!mode_) return;
    Lock g(mu_);
    if (isOverdue(60)) {
        if (isDraining_) {
            // The chain in flight has gone quiet: it no longer keeps a new one
            // from starting. Its pages, should they still come, are taken as
            // any page is (what the new chain brought too is not parsed
            // twice); only a search's probe of it is dropped.
            PRLLogi(mode_->sourceName(), "Source is draining...");
            ++chainId_;
            // What it handed over and is still being stored goes again with
            // the next chain, or the next chain would skip it and record it
            // as taken.
            if (awaitingFrom_ && dispatchedUpTo_ > *awaitingFrom_) dispatchedUpTo_ = *awaitingFrom_;
            awaitingFrom_.reset();
            // Nor does a delivery that has not settled in all that time hold
            // the pushes back any longer.
            storing_ = 0;
            ++storingEpoch_;
            isDraining_ = false;
            drainMessagesIfNeeded(dispatcher);
            if (dispatcher) takeHeldPushes(dispatcher);
            return;
        }
        isDraining_ = false;
    }
    drainMessagesIfNeeded(dispatcher);
}

void PRLMsgQueueSource::didReceiveManualPullingRequest(
    const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher) {
    drainMessagesIfNeeded(dispatcher);
}

void PRLMsgQueueSource::didNetworkReconnect(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher) {
    Lock g(mu_);
    lastPullAt_ = 0;
    drainMessagesIfNeeded(dispatcher);
}

void PRLMsgQueueSource::didNetworkDisconnect() {
    Lock g(mu_);
    ++linkEpoch_;
    if (isDraining_) linkBrokeDuringPull_ = true;
}

void PRLMsgQueueSource::noteNamedId(std::uint64_t seqId) {
    if (seqId == 0 || (seqIdNum_ && seqId <= *seqIdNum_)) return;
    namedIds_[seqId] = linkEpoch_;
    constexpr std::size_t kMostNamed = 4096;
    if (namedIds_.size() > kMostNamed) namedIds_.erase(std::prev(namedIds_.end()));
}

std::optional<std::uint64_t> PRLMsgQueueSource::namedUndeliverableId(std::uint64_t from) const {
    if (completeAbove_ && completeAbove_->first <= from)
        for (auto it = namedIds_.upper_bound(from); it != namedIds_.end(); ++it)
            if (it->second == completeAbove_->second) return it->first;
    return std::nullopt;
}

void PRLMsgQueueSource::skipUndeliverable(std::uint64_t seqId) {
    // The message itself is too long for the link: nothing sent again will
    // bring it, and every later message waits behind it. Its id is recorded
    // as taken, here and on the server.
    PRLLoge(mode_->sourceName(), "Skip the undeliverable message of seqId {}", seqId);
    search_.reset();
    if (dispatchedUpTo_ < seqId) dispatchedUpTo_ = seqId;
    setSeqId(seqId, true);
    releaseProbe(this);
}

void PRLMsgQueueSource::startIdSearch(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher,
                                      std::uint64_t from) {
    PRLLogw(mode_->sourceName(), "Search the id of the undeliverable message after seqId {}", from);
    search_ = IdSearch{from, from, std::nullopt};
    std::weak_ptr<PRLMsgQueueSource> weak = shared_from_this();
    std::weak_ptr<PRLMsgQueueMessageDispatcher> weakDispatcher = dispatcher;
    const std::uint64_t gen = runGeneration_;
    mode_->loadMaxSeqIdWithCompletionHandler([weak, weakDispatcher, gen, from](std::uint64_t max, const PRLError& e) {
        PRLWorkQueue()->async([weak, weakDispatcher, gen, from, max, e] {
            auto self = weak.lock();
            auto d = weakDispatcher.lock();
            if (!self || !d) return;
            Lock g(self->mu_);
            if (gen != self->runGeneration_ || !self->search_ || self->search_->high ||
                self->search_->confirmedLow != from)
                return;
            PRLLogi(self->mode_->sourceName(), "Newest seqId for the search: {}, error: {}", max, e);
            // Without the newest id (or with one that leaves nothing to
            // search) the message is taken to be the next id: no id below it
            // holds a message, so nothing deliverable is skipped.
            if (e || max <= from + 1)
                self->skipUndeliverable(from + 1);
            else
                self->search_->high = max;
            self->sourceChanged_ = true;
            self->drainMessagesIfNeeded(d);
        });
    });
}

std::uint64_t PRLMsgQueueSource::searchProbeAt() const {
    const IdSearch& s = *search_;
    if (*s.high - s.low > 1) return s.low + (*s.high - s.low) / 2;
    return s.low;  // the lowest break not yet seen twice: once more
}

void PRLMsgQueueSource::probeEnded(std::uint64_t at, ProbeOutcome outcome) {
    IdSearch& s = *search_;
    switch (outcome) {
        case ProbeOutcome::Answered:
            s.high = at;
            // The break seen there was not the message's: the search goes
            // on above the last position seen to break twice.
            if (at <= s.low) s.low = s.confirmedLow;
            break;
        case ProbeOutcome::BrokeTheLink:
            if (at == s.low)
                s.confirmedLow = at;
            else
                s.low = at;
            break;
        case ProbeOutcome::BrokeWithOthers:
            break;
        case ProbeOutcome::Failed:
            releaseProbe(this);  // the others pull meanwhile
            return;
    }
    PRLLogi(mode_->sourceName(), "Search after probe from {}: breaks from {} (twice from {}), answered from {}", at,
            s.low, s.confirmedLow, *s.high);
    sourceChanged_ = true;
    pullAgainAtOnce_ = true;
    // Every id from the one above the twice-seen break holds nothing but the
    // message, up to the first position answered: that position is its id.
    if (*s.high == s.confirmedLow + 1) skipUndeliverable(*s.high);
}

void PRLMsgQueueSource::setSeqId(std::uint64_t seqId, bool shouldPersistent) {
    Lock g(mu_);
    // The server's id is taken as it comes, a lower one too: the next pull
    // asks from where the server says, and what it brings again is not
    // handed to the parsers twice (dispatchFresh).
    if (!mode_ || (seqIdNum_ && *seqIdNum_ == seqId)) return;
    PRLLogi(mode_->sourceName(), "setSeqId from {} to {}", num(seqIdNum_), seqId);
    if (shouldPersistent) mode_->storeSeqId(seqId);
    seqIdNum_ = seqId;
    search_.reset();  // it searched above the position left
}

void PRLMsgQueueSource::drainMessagesIfNeeded(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher) {
    if (!mode_) return;
    Lock g(mu_);
    bool overdue = isOverdue(mode_->pullingPeriod());
    PRLLogi(mode_->sourceName(), "drainMessagesIfNeeded seqId: {}, changed: {}, draining: {}, overdue: {}",
            num(seqIdNum_), sourceChanged_, isDraining_, overdue);
    if (!seqIdNum_ || isDraining_) return;
    if (!sourceChanged_ && !overdue) return;
    if (search_ && !search_->high) {
        sourceChanged_ = true;  // pulled once the newest id is known
        return;
    }
    {
        std::lock_guard<std::mutex> p(g_probeMu);
        if (search_ && !g_prober) g_prober = this;  // a search's pulls need the link to themselves
        if (g_prober && g_prober != this) {
            sourceChanged_ = true;  // pulled when the other source is done
            return;
        }
        if (g_prober == this && !g_pulls.empty()) {
            sourceChanged_ = true;  // pulled once the link is free
            return;
        }
    }
    sourceChanged_ = false;
    isDraining_ = true;
    drainMessages(dispatcher, *seqIdNum_, !PRLIsValidTimeInterval(lastPullAt_), ++chainId_);
}

void PRLMsgQueueSource::dispatchFresh(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher,
                                      const std::vector<PRLPBMsg>& msgs, std::function<void(bool stored)> then) {
    const std::uint64_t before = dispatchedUpTo_;
    std::vector<PRLPBMsg> fresh;
    // A message handed over before may still be being stored by the answer
    // that brought it (two chains bring the same page when the pulse lets a
    // new one start): this answer's outcome waits for that one's, or its id
    // would be recorded past a message that may yet fail to be stored.
    std::vector<std::shared_ptr<Unsettled>> waitOn;
    for (auto& m : msgs) {
        auto s = std::uint64_t(m.seq_id());
        if (s != 0 && s <= dispatchedUpTo_) {
            for (auto& u : unsettled_)
                if (s > u->from && s <= u->upTo && std::find(waitOn.begin(), waitOn.end(), u) == waitOn.end())
                    waitOn.push_back(u);
            continue;
        }
        if (s > dispatchedUpTo_) dispatchedUpTo_ = s;
        fresh.push_back(m);
    }
    if (fresh.empty() && waitOn.empty()) {
        then(true);
        return;
    }
    struct Join {
        std::size_t left;
        bool stored;
        std::function<void(bool)> then;
    };
    auto join = std::make_shared<Join>(Join{waitOn.size() + (fresh.empty() ? 0 : 1), true, std::move(then)});
    auto part = [join](bool stored) {
        join->stored = join->stored && stored;
        if (--join->left == 0) join->then(join->stored);
    };
    for (auto& u : waitOn) u->waiters.push_back(part);
    if (fresh.empty()) return;
    auto mine = std::make_shared<Unsettled>(Unsettled{before, dispatchedUpTo_, {}});
    unsettled_.push_back(mine);
    if (!awaitingFrom_) awaitingFrom_ = before;
    ++storing_;
    const std::uint64_t epoch = storingEpoch_;
    std::weak_ptr<PRLMsgQueueSource> weak = shared_from_this();
    std::weak_ptr<PRLMsgQueueMessageDispatcher> weakDispatcher = dispatcher;
    auto delivery = std::make_shared<PRLMsgDelivery>([weak, weakDispatcher, epoch, before, mine, part](bool stored) {
        // The last holder may be anywhere (the store's write, the parsers'
        // loop): the outcome is taken on the work queue.
        PRLWorkQueue()->async([weak, weakDispatcher, epoch, before, mine, part, stored] {
            auto self = weak.lock();
            if (!self) return;
            Lock g(self->mu_);
            std::erase(self->unsettled_, mine);
            if (self->awaitingFrom_ == before) self->awaitingFrom_.reset();
            if (!stored && self->dispatchedUpTo_ > before) self->dispatchedUpTo_ = before;
            const bool holding = epoch == self->storingEpoch_;
            if (holding) --self->storing_;
            part(stored);
            for (auto& waiter : mine->waiters) waiter(stored);
            auto d = weakDispatcher.lock();
            if (d && holding && self->storing_ == 0) self->takeHeldPushes(d);
        });
    });
    dispatcher->dispatch(fresh, shared_from_this(), std::move(delivery));
}

void PRLMsgQueueSource::endChain(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher) {
    Lock g(mu_);
    isDraining_ = false;
    if (std::exchange(pullAgainAtOnce_, false)) drainMessagesIfNeeded(dispatcher);
}

void PRLMsgQueueSource::notStored(std::uint64_t from) {
    // Nothing after `from` is recorded as taken: the server keeps those
    // messages and the next pull (at the source's usual pace) brings them
    // again. The chain ends here, so a store that keeps failing is not
    // asked again and again.
    PRLLoge(mode_->sourceName(), "The messages after seqId {} could not be stored; they are pulled again later", from);
    isDraining_ = false;
}

void PRLMsgQueueSource::drainMessages(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher,
                                      std::uint64_t from, bool firstDrain, std::uint64_t chain) {
    // While the id of an undeliverable message is searched, each pull is a
    // probe: whether it breaks the link is all it tells, and what it brings
    // is not taken.
    const bool probe = search_ && search_->high;
    const std::uint64_t at = probe ? searchProbeAt() : from;
    PRLLogi(mode_->sourceName(), "drainMessages fromSeqId: {}, isFirstDraine: {}", at, firstDrain);
    std::weak_ptr<PRLMsgQueueSource> weak = shared_from_this();
    std::weak_ptr<PRLMsgQueueMessageDispatcher> weakDispatcher = dispatcher;
    const std::uint64_t gen = runGeneration_;
    const std::uint64_t uid = signedInUid();
    const std::uint64_t epoch = linkEpoch_;
    const std::uint64_t limit = probe || from < singlesUntil_ ? 1 : PRLMsgQueueSourceMode::kPageLimit;
    linkBrokeDuringPull_ = false;
    std::uint64_t ticket;
    {
        std::lock_guard<std::mutex> p(g_probeMu);
        ticket = enterPull(this);
    }
    auto rpc = mode_->generatePullingRPC(
        at, firstDrain,
        [weak, weakDispatcher, gen, uid, chain, firstDrain, from, limit, ticket, epoch, probe, at](
            std::shared_ptr<PRLRPCPullResponse> res, const PRLError& e) {
            bool alone = false, linkFreed = false;
            {
                std::lock_guard<std::mutex> p(g_probeMu);
                // Not there when its source stopped meanwhile (its page is
                // dropped below) or when the answer comes a second time.
                if (auto it = g_pulls.find(ticket); it != g_pulls.end()) {
                    alone = !it->second.shared;
                    g_pulls.erase(it);
                    linkFreed = g_pulls.empty() && g_prober;
                }
            }
            // The source that finds out waits for this moment.
            if (linkFreed) PRLMsgQueueService::instance().pullManually();
            auto self = weak.lock();
            auto d = weakDispatcher.lock();
            if (!self || !d) return;
            Lock g(self->mu_);
            // A page that comes after a stop, or after the pulse has let a
            // new chain start, is taken all the same, unless it was asked for
            // another user. A probe tells only of the link it crossed then, so
            // one of a stopped or superseded chain tells nothing.
            if (uid != signedInUid()) {
                PRLLogi(self->mode_->sourceName(), "Drop a page asked for another user");
                return;
            }
            if (probe && (gen != self->runGeneration_ || chain != self->chainId_)) {
                PRLLogi(self->mode_->sourceName(), "Drop a probe of a stopped or superseded pull");
                return;
            }
            const bool broke = e && e->code == PRLTimeoutErrorCode && self->linkBrokeDuringPull_;
            if (broke)
                PRLLogw(self->mode_->sourceName(), "A page of {} after seqId {} broke the link, the only pull: {}",
                        limit, at, alone);
            if (probe) {
                if (self->search_ && self->search_->high)
                    self->probeEnded(at, !e && res ? ProbeOutcome::Answered
                                         : !broke  ? ProbeOutcome::Failed
                                         : alone   ? ProbeOutcome::BrokeTheLink
                                                   : ProbeOutcome::BrokeWithOthers);
                self->endChain(d);
                return;
            }
            if (e || !res) {
                if (broke)
                    self->pageNeverArrived(d, from, limit, alone);
                else
                    releaseProbe(self.get());  // no sign of its message: the others pull again
                self->endChain(d);
                return;
            }
            if (from == self->failedFrom_) self->failuresAtFrom_ = 0;
            releaseProbe(self.get());
            self->lastPullAt_ = PRLCurrentTimestamp();
            char at[32];
            std::snprintf(at, sizeof at, "%.2f", self->lastPullAt_);
            PRLLogi(self->mode_->sourceName(), "handleDrainingSuccess lastPullAt: {}", at);
            const std::uint64_t max = res->maxSeqId();
            const bool more = res->hasMore();
            if (!more && epoch == self->linkEpoch_) {
                // Nothing after this id when the page was made: from here on
                // every id comes with its push while this link lasts.
                const std::uint64_t last = std::max(max, from);
                self->completeAbove_ = std::make_pair(last, epoch);
                self->namedIds_.erase(self->namedIds_.begin(), self->namedIds_.upper_bound(last));
            }
            if (max == 0) {
                if (more)
                    PRLLoge(
                        self->mode_->sourceName(),
                        "handleDrainingSuccess, BUGGY!! 未知场景，hasMore为True, 但maxSeqId为null，无法确定下次拉取从哪开始");
                self->dispatchFresh(d, res->messages(), [](bool) {});
                self->endChain(d);
                return;
            }
            // The page's id is recorded, and the next page asked for, only once
            // the page is stored.
            self->dispatchFresh(d, res->messages(),
                                [weak, weakDispatcher, uid, chain, firstDrain, from, max, more](bool stored) {
                                    auto self = weak.lock();
                                    auto d = weakDispatcher.lock();
                                    if (!self || !d || uid != signedInUid()) return;
                                    if (!stored) return self->notStored(from);
                                    if (more) {
                                        self->drainMessages(d, max, firstDrain, chain);
                                        self->setSeqId(max, true);
                                    } else {
                                        self->setSeqId(max, true);
                                        self->endChain(d);
                                    }
                                });
        },
        limit);
    if (auto ch = PRLContext::sharedContext().channel()) {
        ch->runRPC(rpc);
    } else {
        // Nothing goes out and no answer will come. The source still counts
        // as pulling, as with a page that went quiet, until a pulse finds it
        // overdue. It is not counted among the pulls in flight on the link.
        std::lock_guard<std::mutex> p(g_probeMu);
        g_pulls.erase(ticket);
    }
}

void PRLMsgQueueSource::pageNeverArrived(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher,
                                         std::uint64_t from, std::uint64_t limit, bool alone) {
    // Pull again at once, in single messages.
    sourceChanged_ = true;
    pullAgainAtOnce_ = true;
    singlesUntil_ = std::max(singlesUntil_, from + PRLMsgQueueSourceMode::kPageLimit);
    {
        std::lock_guard<std::mutex> p(g_probeMu);
        if (!g_prober) g_prober = this;
        if (g_prober != this) return;
    }
    if (limit != 1 || !alone) return;
    if (from != failedFrom_) {
        failedFrom_ = from;
        failuresAtFrom_ = 0;
    }
    if (++failuresAtFrom_ < 2) return;
    failuresAtFrom_ = 0;
    // The first message after `from` cannot cross the link.
    if (auto named = namedUndeliverableId(from))
        skipUndeliverable(*named);
    else
        startIdSearch(dispatcher, from);
}
