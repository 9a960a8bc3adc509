#pragma once
// The HTML of the site's pages served by the application's test peers.

#include <string>

namespace orvane::testing {

// The QR page: a stand-in QR code and a "扫码确认" link to the callback page
// with `code`.
std::string qrLoginPage(const std::string& code);
// The callback page (never shown when the application intercepts it).
std::string qrCallbackPage();
// The binding page: a button that posts `messageName` with the body
// {"uid": uid (text), "credit": credit, "user_status": 0, "thirdData":
// {"nickname": nick, "avatar": avatar}}, and a "Test" message on load.
std::string bindingPage(const std::string& messageName, const std::string& uid, const std::string& credit,
                        const std::string& nick, const std::string& avatar);

}  // namespace orvane::testing
