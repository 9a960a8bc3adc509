#pragma once

#include "media/transport/statistics/StatModuleImp.h"

// The process's statistics module for the scope of one test: made with the
// real implementation and released, its factory forgotten, however the test
// ends.
struct ScopedStatModule {
    ScopedStatModule() {
        StatModuleImp::install();
        StatModule::create();
    }
    ~ScopedStatModule() {
        StatModule::release();
        StatModule::setFactory(nullptr);
    }
    ScopedStatModule(const ScopedStatModule&) = delete;
    ScopedStatModule& operator=(const ScopedStatModule&) = delete;
};
