#include "shared/OVEngineSettings.h"

#include <cstdlib>

#include "analytics/base/StatvoSettings.h"
#include "framework/nimbo/Nimbo.h"
#include "framework/registry/ATHMidFeedbackImpl.h"
#include "media/transport/links/dns/DnsManager.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/StatvoLinkModule.h"

void OVApplySettingsToEngines(const OVSettings& s) {
    if (!s.mediaHost.empty()) {
        DnsHostSettings hosts = DnsHostSettings::defaults();
        for (auto& h : hosts.hosts) h = s.mediaHost;
        // The built-in fallback lists belong to the reserved names: kept for a
        // configured server, they would send the access point's retries to
        // documentation addresses (another role's, as every role now shares
        // one name) whenever its own address had failed twice.
        for (auto& f : hosts.fallbacks) f.clear();
        DnsHostSettings::set(hosts);
    }
    if (!s.mediaHost.empty() || !s.mediaPorts.empty()) {
        ApLinkSettings links = ApLinkSettings::current();
        if (!s.mediaHost.empty()) links.testHost = links.preReleaseHost = s.mediaHost;
        if (!s.mediaPorts.empty()) links.ports = s.mediaPorts;
        ApLinkSettings::set(links);
    }
    if (!s.analyticsHost.empty()) {
        statvo::StatvoSettings a = statvo::StatvoSettings::shared();
        a.reportUrl = "http://" + s.analyticsHost + "/c.gif";
        a.configHost = "http://" + s.analyticsHost;
        statvo::StatvoSettings::setShared(a);
        // The quality reports' keep-alive link takes the host and the port
        // apart; the short link reads both from its URL.
        StatvoHostSettings m = StatvoHostSettings::current();
        const auto colon = s.analyticsHost.rfind(':');
        m.longHost = s.analyticsHost.substr(0, colon);
        if (colon != std::string::npos) {
            const long port = std::atol(s.analyticsHost.c_str() + colon + 1);
            if (port > 0 && port < 65536) m.longPort = static_cast<uint16_t>(port);
        }
        m.shortHost = s.analyticsHost;
        StatvoHostSettings::set(m);
    }
    if (!s.feedbackUrl.empty()) ATHMidFeedbackImpl::setEndpoint(s.feedbackUrl);
    // The media engine's queries go to the production endpoint only.
    if (!s.remoteConfigUrl.empty()) nimbo::setProductionEndpoint(s.remoteConfigUrl);
}
