#include "signalling/service/core/ServiceRelays.h"

#include "signalling/service/core/ServiceCore.h"

namespace Service {

ServiceStatusListener g_statusListener;
ServiceLogger g_serviceLogger;

int ServiceStatusListener::OnStatus(int status) {
    BaseNetMod::AutoLock l(gLock);
    if (m_ui) m_ui->OnStatus(status);
    if (m_native) m_native->OnStatus(status);
    return 0;
}

void ServiceStatusListener::OnSyncServiceTime(uint64_t serverTime) {
    BaseNetMod::AutoLock l(gLock);
    if (m_ui) m_ui->OnSyncServiceTime(serverTime);
    if (m_native) m_native->OnSyncServiceTime(serverTime);
}

void ServiceStatusListener::SetUIListener(IServiceStatusNotify* l) {
    BaseNetMod::AutoLock g(gLock);
    m_ui = l;
}

void ServiceStatusListener::SetNativeListener(IServiceStatusNotify* l) {
    BaseNetMod::AutoLock g(gLock);
    m_native = l;
}

void ServiceLogger::OnLog(const char* line) {
    if (IServiceLog* ui = m_ui.load()) ui->OnLog(line);
    BaseNetMod::AutoLock l(gLock);
    if (m_native) m_native->OnLog(line);
}

void ServiceLogger::EnableUILogger(IServiceLog* l) { m_ui.store(l); }

void ServiceLogger::SetNativeLogger(IServiceLog* l) {
    BaseNetMod::AutoLock g(gLock);
    m_native = l;
}

namespace {

std::string withCode(const char* text, int code) { return std::string(text) + std::to_string(code) + ")"; }

const char* sdkText(int code) {
    switch (code) {
        case 0:
            return "发送请求成功(";
        case 1:
            return "成功收到服务响应(";
        case -1:
            return "未连接(";
        case -2:
            return "需要绑定ID(";
        case -3:
            return "客户端请求超时-请求已发送出去但未收到响应(";
        case -4:
            return "客户端请求超时-连接还未成功(";
        case -5:
            return "绑定UID=0非法(";
        case -6:
            return "绑定Token为空非法(";
        default:
            return "UNKNOW-客户端未知错误(";
    }
}

const char* srvText(int code) {
    switch (code) {
        case 200:
            return "请求业务服务成功(";
        case 400:
            return "上行消息解析失败(";
        case 401:
            return "上行消息uid未验证(";
        case 402:
            return "你懂的,该请service组吃顿饭了(";
        case 403:
            return "请求业务服务失败(";
        case 404:
            return "找不到服务(";
        case 408:
            return "请求业务服务超时(";
        case 453:
            return "请求超过次数限制(";
        case 500:
            return "内部服务错误(";
        case 502:
            return "网关错误(";
        case 503:
            return "找不到后端服务(";
        case 504:
            return "网关超时(";
        default:
            return "UNKNOW-未知服务错误(";
    }
}

const char* bindText(int code) {
    switch (code) {
        case 0:
            return "发送请求成功(";
        case 200:
            return "绑定成功(";
        case 300:
            return "未就绪，请重试(";
        case 403:
            return "票据验证失败(";
        case 406:
            return "负载满，请重试(";
        case 408:
            return "票据验证超时(";
        case 409:
            return "资源冲突，请重试(";
        default:
            if (code >= -6 && code <= -1) return sdkText(code);
            return "UNKNOW-未知绑定错误(";
    }
}

CString view(std::string s) {
    thread_local std::string buf;
    buf = std::move(s);
    return CString(buf.data(), int(buf.size()));
}

}  // namespace

std::string SdkDesc(int code) { return withCode(sdkText(code), code); }
std::string SrvDesc(int code) { return withCode(srvText(code), code); }
std::string BindDesc(int code) { return withCode(bindText(code), code); }

CString SvcStatusDesc(int status) {
    static const char* texts[] = {"初始化",      "正在连接服务器...", "连接超时!",      "连接成功!",
                                  "连接断开了!", "关闭连接",          "连接绑定ID状态!"};
    const char* t = (status >= 0 && status <= 6) ? texts[status] : "UNKNOW-未知状态";
    return CString(t, int(std::char_traits<char>::length(t)));
}

CString SvcBindDesc(int code) { return view(BindDesc(code)); }

CString SvcCommonDesc(int code) {
    if (code <= 0) return view(SdkDesc(code));
    if (code < 200) return view(withCode("UNKNOW-未知错误(", code));
    return view(SrvDesc(code));
}

}  // namespace Service
