#pragma once
// Host settings for tests that run the DNS thread: every name it is given
// goes to the system resolver, and the placeholder names of the roles a test
// has no use for would queue lookups on the network's resolver ahead of the
// test's own (seconds each when it loses an answer). These settings keep the
// default names of the roles given and name no host for the others.

#include <initializer_list>

#include "media/transport/links/dns/DnsManager.h"

namespace testhosts {

inline DnsHostSettings only(std::initializer_list<int> roles) {
    const DnsHostSettings defaults = DnsHostSettings::defaults();
    DnsHostSettings s = defaults;
    for (auto& h : s.hosts) h.clear();
    for (int r : roles) s.hosts[r] = defaults.hosts[r];
    return s;
}

// The three access-point domains, which the access-point link resolves.
inline DnsHostSettings accessPointOnly() {
    return only({DnsHostSettings::kApMain, DnsHostSettings::kApSecond, DnsHostSettings::kApThird});
}

// Sets the settings for the scope and the defaults again after it.
struct Scoped {
    explicit Scoped(const DnsHostSettings& s) { DnsHostSettings::set(s); }
    ~Scoped() { DnsHostSettings::set(DnsHostSettings::defaults()); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
};

}  // namespace testhosts
