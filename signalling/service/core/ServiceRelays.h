#pragma once
// The process-wide status and log relays, which let the object-level front
// end and a native caller listen at the same time, and the result texts.
#include "signalling/service/core/ServiceTypes.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Service {

class IServiceStatusNotify {
public:
    virtual int OnStatus(int status) = 0;
    virtual void OnSyncServiceTime(uint64_t serverTime) = 0;
    virtual ~IServiceStatusNotify() {}
};

class IServiceLog {
public:
    virtual ~IServiceLog() {}
    virtual void OnLog(const char* line) = 0;
};

class ServiceStatusListener : public IServiceStatusNotify {
public:
    int OnStatus(int status) override;
    void OnSyncServiceTime(uint64_t serverTime) override;
    void SetUIListener(IServiceStatusNotify* l);
    void SetNativeListener(IServiceStatusNotify* l);

private:
    IServiceStatusNotify* m_ui = nullptr;
    IServiceStatusNotify* m_native = nullptr;
};

class ServiceLogger : public IServiceLog {
public:
    void OnLog(const char* line) override;
    void EnableUILogger(IServiceLog* l);
    void SetNativeLogger(IServiceLog* l);

private:
    std::atomic<IServiceLog*> m_ui{nullptr};
    IServiceLog* m_native = nullptr;
};

extern ServiceStatusListener g_statusListener;
extern ServiceLogger g_serviceLogger;

std::string SdkDesc(int code);
std::string SrvDesc(int code);
std::string BindDesc(int code);

// Exported descriptions; the views stay valid for the caller's thread until its next call.
CString SvcStatusDesc(int status);
CString SvcBindDesc(int code);
CString SvcCommonDesc(int code);

}  // namespace Service
