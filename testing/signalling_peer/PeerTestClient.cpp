#include "testing/signalling_peer/PeerTestClient.h"

namespace orvane::testing {

PeerTestClient::Outcome PeerTestClient::exchangeKeys(bool extended, const std::string& payload, Millis timeout) {
    KeyExchangeRequest q;
    q.extended = extended;
    q.modulus = keys->modulus();
    q.exponent = keys->exponent();
    q.payload = payload;
    if (!tcp.send(framePacket(extended ? kUriExchangeKeyExt : kUriExchangeKey, q.encode()))) return Outcome::Closed;
    auto head = tcp.receiveExactly(4, timeout);
    if (!head) return tcp.waitClosed(Millis{0}) ? Outcome::Closed : Outcome::NoAnswer;
    std::uint32_t len = decodePacketLength(head->data());
    if (len < kPeerHeaderSize) return Outcome::CorruptAnswer;
    auto rest = tcp.receiveExactly(len - 4, timeout);
    if (!rest) return Outcome::Closed;
    head->insert(head->end(), rest->begin(), rest->end());
    auto packet = parsePacket(*head);
    if (!packet) return Outcome::CorruptAnswer;
    answerUri = packet->uri;
    auto a = KeyExchangeAnswer::decode(packet->uri, packet->body);
    if (!a) return Outcome::WrongUri;
    answer = *a;
    auto key = keys->decrypt(a->encryptedKey);
    if (!key) return Outcome::Undecryptable;
    if (key->size() != 16) return Outcome::WrongKeyLength;
    sessionKey = *key;
    sendCipher = std::make_unique<Rc4Stream>(sessionKey);
    recvCipher = std::make_unique<Rc4Stream>(sessionKey);
    return Outcome::Ok;
}

bool PeerTestClient::send(std::uint32_t uri, const Bytes& body) {
    Bytes b = framePacket(uri, body);
    sendCipher->apply(b);
    return tcp.send(b);
}

std::optional<PeerPacket> PeerTestClient::receive(Millis timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto p = cutter.next()) return p;
        if (cutter.corrupt()) return std::nullopt;
        auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        Bytes b = tcp.receiveSome(left);
        if (b.empty()) return std::nullopt;
        recvCipher->apply(b);
        cutter.append(b);
    }
}

Bytes PeerTestClient::receiveDecrypted(Millis timeout) {
    Bytes b = tcp.receiveSome(timeout);
    recvCipher->apply(b);
    return b;
}

}  // namespace orvane::testing
