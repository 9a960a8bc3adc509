#include "media/transport/extend/handle/StatPlaySource.h"

#include <atomic>

namespace {
std::atomic<IStatPlaySource*> g_source{nullptr};
}  // namespace

void IStatPlaySource::set(IStatPlaySource* source) { g_source.store(source); }

IStatPlaySource* IStatPlaySource::get() { return g_source.load(); }
