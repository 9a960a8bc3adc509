#pragma once
// Everything the desktop application talks to, on 127.0.0.1: the signalling
// peer with the account and meeting services behind its access point, and a
// web server with the site's pages the application shows: the WeChat QR page
// and its callback, and a mobile-binding page that posts the binding message.
// A WeChat code handed out by the QR page first answers "bind a mobile number
// first" with the binding page's address; the binding page then completes the
// binding and hands the uid and a fresh credential to the application.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace orvane::testing {

class AccountPeer;
class HttpTestServer;
class MeetingPeer;
class ServicePeer;
class SignallingPeer;

class AppPeers {
public:
    // The login kit's application id the account peer expects.
    explicit AppPeers(std::string appId);
    ~AppPeers();
    AppPeers(const AppPeers&) = delete;
    AppPeers& operator=(const AppPeers&) = delete;

    bool start();
    void stop();

    // The settings the application needs, as environment variables.
    std::map<std::string, std::string> environment() const;
    std::uint16_t accessPointPort() const;
    std::string webBaseUrl() const;

    // A user with a password (the account peer) and a profile (meeting peer).
    std::uint64_t addUser(const std::string& account, const std::string& password, const std::string& nick);
    // A WeChat code for `uid` whose first login asks for a mobile binding.
    void addWechatCodeNeedingBinding(const std::string& code, std::uint64_t uid);

    AccountPeer& accounts() { return *accounts_; }
    MeetingPeer& meetings() { return *meetings_; }
    ServicePeer& service() { return *service_; }
    HttpTestServer& web() { return *web_; }
    // The binding page's origin check: the page posts to whichever origin
    // served it; a page served from another port is "foreign".
    std::string foreignBindingUrl() const;

private:
    std::string appId_;
    std::unique_ptr<SignallingPeer> signalling_;
    std::unique_ptr<ServicePeer> service_;
    std::shared_ptr<AccountPeer> accounts_;
    std::unique_ptr<MeetingPeer> meetings_;
    std::unique_ptr<HttpTestServer> web_;
    std::unique_ptr<HttpTestServer> foreign_;
    // The avatar storage: takes every PUT (its signature is not checked here).
    std::unique_ptr<HttpTestServer> storage_;
    // Keys made up for this run.
    std::string updateKey_, avatarKey_;
    std::map<std::string, std::uint64_t> bindingCodes_;  // code -> uid
};

}  // namespace orvane::testing
