#pragma once
// Targets whose script state lives from input to input: what the state holds
// is what earlier inputs made, so an input that ends with more allocations
// than it began with leaks nothing of its own. libFuzzer's per-input leak
// check (which reruns such inputs under the leak checker) is turned off for
// them unless the command line says otherwise; the test programs of the
// bindings run under the leak checker.

#include <cstring>
#include <vector>

inline void TurnOffPerInputLeakCheck(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-detect_leaks=", 14) == 0) return;
    static std::vector<char*> args;
    static char flag[] = "-detect_leaks=0";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, flag);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
}
