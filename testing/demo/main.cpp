// Loopback demonstration: starts the test peers the client stack talks to
// (the signalling lookup service and access point, and the HTTP test server),
// shows where they listen, checks each answers (a lookup, a key exchange with
// an encrypted ping, an HTTP request), and stops them. With --serve it keeps
// them running until interrupted, for manual runs against them.

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "testing/HttpTestServer.h"
#include "testing/LoopbackClient.h"
#include "testing/signalling_peer/PeerTestClient.h"
#include "testing/signalling_peer/SignallingPeer.h"

using namespace orvane::testing;

namespace {

std::string joinPorts(const std::vector<std::uint16_t>& ports) {
  std::string s;
  for (auto p : ports) s += (s.empty() ? "" : ", ") + std::to_string(p);
  return s.empty() ? "-" : s;
}

// One lookup over UDP, answered by the peer.
bool checkLookup(SignallingPeer& peer) {
  UdpTestClient udp;
  LookupRequest q;
  q.fixedCode = 265;
  q.version = "2019021801";
  udp.sendTo(peer.lookupPorts().at(0), framePacket(kUriLookup, q.encode()));
  auto reply = udp.receive(Millis{2000});
  if (!reply) return false;
  auto packet = parsePacket(*reply);
  if (!packet || packet->uri != kUriLookupRes) return false;
  auto answer = LookupAnswer::decode(packet->body);
  if (!answer || answer->tcpAps.empty()) return false;
  std::printf("  lookup answered: %zu access point(s), first %s port %u\n", answer->tcpAps.size(),
              answer->tcpAps[0].ip.c_str(), answer->tcpAps[0].ports.empty() ? 0u : answer->tcpAps[0].ports[0]);
  return true;
}

// Key exchange with the access point, then one encrypted ping and its pong.
bool checkAccessPoint(SignallingPeer& peer) {
  PeerTestClient client;
  if (!client.connect(peer.accessPointPorts().at(0))) return false;
  if (client.exchangeKeys(false, {}, Millis{2000}) != PeerTestClient::Outcome::Ok) return false;
  std::printf("  access point: key exchange done (512-bit RSA key of this run, 16-byte RC4 session key)\n");
  PingRequest ping;
  if (!client.send(kUriPing, ping.encode())) return false;
  auto pong = client.receive(Millis{2000});
  if (!pong || pong->uri != kUriPong) return false;
  std::printf("  access point: encrypted ping %u answered by pong %u\n", kUriPing, kUriPong);
  return true;
}

bool checkHttp(HttpTestServer& http) {
  TcpTestClient tcp;
  if (!tcp.connect(http.port())) return false;
  tcp.send("GET /configs/httpQuery HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  Bytes reply;
  if (!tcp.receiveUntilClosed(reply, Millis{2000})) return false;
  std::string text(reply.begin(), reply.end());
  std::printf("  HTTP answered: %s\n", text.substr(0, text.find("\r\n")).c_str());
  return text.rfind("HTTP/1.1 200", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool stay = argc > 1 && std::strcmp(argv[1], "--serve") == 0;
  // With --serve, SIGINT and SIGTERM are taken by sigwait below; blocked before
  // any server thread starts so that every thread inherits the mask.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  if (stay) pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::printf("orvane_demo: loopback demonstration (the desktop application is not built yet)\n");
  std::printf("Starting the signalling test peer (lookup service and access points) ...\n");
  SignallingPeer peer;
  if (!peer.start()) {
    std::fprintf(stderr, "orvane_demo: the signalling peer could not start (ports or OpenSSL legacy provider)\n");
    return 1;
  }
  std::printf("  lookup service   udp+tcp 127.0.0.1 port(s) %s\n", joinPorts(peer.lookupPorts()).c_str());
  std::printf("  access point     tcp     127.0.0.1 port(s) %s (RSA/RC4 key exchange, keep-alive pings)\n",
              joinPorts(peer.accessPointPorts()).c_str());

  std::printf("Starting the HTTP test server ...\n");
  HttpTestServer http;
  http.respond("POST", "/userFeedback", HttpResponse::withStatus(204));
  http.respond("POST", "/configs/httpQuery", HttpResponse::json("{\"code\":0,\"configs\":[]}"));
  http.respond("GET", "/configs/httpQuery", HttpResponse::json("{\"code\":0,\"configs\":[]}"));
  if (!http.start()) {
    std::fprintf(stderr, "orvane_demo: the HTTP test server could not start\n");
    return 1;
  }
  std::printf("  HTTP             %s (routes /userFeedback, /configs/httpQuery)\n", http.baseUrl().c_str());

  std::printf("Checking that each answers ...\n");
  bool ok = checkLookup(peer) && checkAccessPoint(peer) && checkHttp(http);
  if (!ok) {
    std::fprintf(stderr, "orvane_demo: a loopback server did not answer\n");
    return 1;
  }

  if (stay) {
    std::printf("Serving until interrupted (Ctrl-C) ...\n");
    std::fflush(stdout);
    int sig = 0;
    sigwait(&set, &sig);
  }
  std::printf("Stopping the servers ...\n");
  http.stop();
  peer.stop();
  std::printf("orvane_demo: done.\n");
  return 0;
}
