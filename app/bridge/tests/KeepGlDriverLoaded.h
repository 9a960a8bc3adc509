#pragma once
// The GL driver Qt loaded for a widget stays loaded to the end of the
// process: the sanitizers' suppressions name it, and a program whose
// suppressed library goes away before the end (as it does with the
// application object of these tests) is reported or stopped.
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

inline void keepGlDriverLoaded() {
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "_dri.so"))
                static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            return 0;
        },
        &drivers);
    for (const auto& d : drivers) dlopen(d.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
