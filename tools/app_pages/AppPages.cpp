#include "tools/app_pages/AppPages.h"

#include <nlohmann/json.hpp>

namespace orvane::testing {

std::string qrLoginPage(const std::string& code) {
    const std::string href = "/WxQrLoginCallback.html?code=" + code + "&state=orvane";
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>微信登录</title></head>"
           "<body style=\"font-family:sans-serif;text-align:center\">"
           "<div style=\"margin:40px auto;width:160px;height:160px;background:"
           "repeating-linear-gradient(45deg,#000 0 8px,#fff 8px 16px)\"></div>"
           "<p>请使用微信扫一扫登录</p>"
           "<a id=\"confirm\" href=\"" +
           href + "\">扫码确认</a></body></html>";
}

std::string qrCallbackPage() {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>登录中</title></head><body>登录中</body></html>";
}

std::string bindingPage(const std::string& messageName, const std::string& uid, const std::string& credit,
                        const std::string& nick, const std::string& avatar) {
    nlohmann::json body = {
        {"uid", uid}, {"credit", credit}, {"user_status", 0}, {"thirdData", {{"nickname", nick}, {"avatar", avatar}}}};
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>绑定手机号</title></head>"
           "<body style=\"font-family:sans-serif;text-align:center\"><h3>绑定手机号</h3>"
           "<button id=\"bind\" onclick=\"bind()\">绑定</button><script>"
           "function post(name, body) {"
           "  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[name])"
           "    window.webkit.messageHandlers[name].postMessage(body); }"
           "function bind() { post('" +
           messageName + "', " + body.dump() +
           "); }"
           "window.addEventListener('orvane-bridge-ready', function () { post('Test', {}); });"
           "</script></body></html>";
}

}  // namespace orvane::testing
