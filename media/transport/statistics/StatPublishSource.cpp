#include "media/transport/statistics/StatPublishSource.h"

#include <atomic>

namespace {
std::atomic<IStatPublishSource*> g_source{nullptr};
}  // namespace

void IStatPublishSource::set(IStatPublishSource* source) { g_source.store(source); }

IStatPublishSource* IStatPublishSource::get() { return g_source.load(); }
