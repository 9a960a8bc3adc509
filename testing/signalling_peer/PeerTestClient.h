#pragma once
// A minimal client side of the signalling link, used to prove the peer in its
// own tests and in the demonstration program: key exchange, then RC4 both
// ways. It is not the product's client.

#include <memory>
#include <optional>

#include "testing/LoopbackClient.h"
#include "testing/signalling_peer/PeerCodec.h"
#include "testing/signalling_peer/PeerCrypto.h"
#include "testing/signalling_peer/PeerMessages.h"

namespace orvane::testing {

class PeerTestClient {
public:
    enum class Outcome { Ok, NoAnswer, Closed, CorruptAnswer, WrongUri, Undecryptable, WrongKeyLength };

    bool connect(std::uint16_t port) { return tcp.connect(port); }
    // Sends the (basic or extended) request and reads the answer in the clear.
    Outcome exchangeKeys(bool extended, const std::string& payload = {}, Millis timeout = Millis{5000});
    bool send(std::uint32_t uri, const Bytes& body);
    std::optional<PeerPacket> receive(Millis timeout = Millis{5000});
    // Reads and decrypts the next raw bytes (for corrupt streams).
    Bytes receiveDecrypted(Millis timeout = Millis{5000});

    TcpTestClient tcp;
    std::unique_ptr<RsaKeyPair> keys = RsaKeyPair::generate();
    Bytes sessionKey;
    KeyExchangeAnswer answer;
    std::uint32_t answerUri = 0;
    std::unique_ptr<Rc4Stream> sendCipher;
    std::unique_ptr<Rc4Stream> recvCipher;
    PacketCutter cutter;
};

}  // namespace orvane::testing
