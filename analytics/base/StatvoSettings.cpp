#include "analytics/base/StatvoSettings.h"

#include <mutex>

namespace statvo {

namespace {
std::mutex& g_mu = *new std::mutex;
StatvoSettings& current() {
    static StatvoSettings& s = *new StatvoSettings;
    return s;
}
}  // namespace

StatvoSettings::StatvoSettings()
    : signingText(ORVANE_STATVO_SIGNING_TEXT),
      listKeyText(ORVANE_STATVO_LIST_KEY_TEXT),
      configKeyText(ORVANE_STATVO_CONFIG_KEY_TEXT) {}

StatvoSettings StatvoSettings::shared() {
    std::lock_guard<std::mutex> lock(g_mu);
    return current();
}

void StatvoSettings::setShared(const StatvoSettings& settings) {
    std::lock_guard<std::mutex> lock(g_mu);
    current() = settings;
}

}  // namespace statvo
