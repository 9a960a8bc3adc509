#pragma once
// While it lives, no new descriptor can be made in this process: the soft
// limit sits at the lowest free descriptor number, so pipe(), socket() and
// open() fail as in a program that has run out. The limit goes back when it
// goes. Meant for a death test's fresh process, whose other threads then
// cannot open anything either.

#include <sys/resource.h>
#include <unistd.h>

namespace orvane::testing {

struct NoFreeDescriptors {
    rlimit saved{};
    NoFreeDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        const int probe = ::dup(2);
        ::close(probe);
        rlimit low = saved;
        low.rlim_cur = rlim_t(probe);
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    ~NoFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved); }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;
};

}  // namespace orvane::testing
