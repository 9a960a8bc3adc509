#pragma once

// The process-wide instance of a module that the protocol handlers reach by
// its class name. The owning engine installs it at start and clears it at
// stop; instance() is null in between and the handlers then skip the call.
template <class T>
class ModuleInstance {
public:
    static T* instance() { return s_instance; }
    static void setInstance(T* module) { s_instance = module; }

private:
    static inline T* s_instance = nullptr;
};
