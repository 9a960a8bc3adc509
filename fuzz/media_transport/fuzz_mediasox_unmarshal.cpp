// Reads arbitrary bytes as a media packet: the header, then a message with
// every field form (integers, strings of both widths, nested records and
// nested containers). Reading must stay in bounds; a message read without
// error must survive a write and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/protocol/Request.h"
#include "media/transport/common/protocol/Sender.h"

namespace {

struct Inner : public mediaSox::Marshallable {
    uint16_t a = 0;
    std::string s;
    std::map<uint32_t, uint32_t> cfg;
    void marshal(mediaSox::Pack& p) const override { p << a << s << cfg; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> a >> s >> cfg; }
    bool operator==(const Inner& o) const { return a == o.a && s == o.s && cfg == o.cfg; }
};

struct Outer : public mediaSox::Marshallable {
    uint8_t flag = 0;
    bool on = false;
    uint32_t id = 0;
    uint64_t stream = 0;
    std::string payload32;
    std::vector<Inner> inners;
    std::map<std::string, std::set<uint64_t>> groups;
    std::map<uint32_t, std::vector<std::map<uint32_t, uint32_t>>> nested;
    void marshal(mediaSox::Pack& p) const override {
        p << flag << on << id << stream;
        p.push_varstr32(payload32.data(), payload32.size());
        p << inners << groups << nested;
    }
    void unmarshal(const mediaSox::Unpack& up) override {
        up >> flag >> on >> id >> stream;
        payload32 = up.pop_varstr32();
        up >> inners >> groups >> nested;
    }
    bool operator==(const Outer& o) const {
        return flag == o.flag && on == o.on && id == o.id && stream == o.stream && payload32 == o.payload32 &&
               inners == o.inners && groups == o.groups && nested == o.nested;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size heap copy lets the address sanitizer see any over-read.
    std::vector<char> bytes(data, data + size);
    mediaCore::Request req(bytes.data(), static_cast<uint32_t>(bytes.size()));
    req.head();
    Outer first;
    first.unmarshal(req.up());
    if (req.up().size() > size) __builtin_trap();
    if (req.up().hasError()) return 0;

    std::string wire = mediaCore::Sender::protoToString(req.getUri(), first);
    mediaCore::Request again(wire.data(), static_cast<uint32_t>(wire.size()));
    again.head();
    Outer second;
    second.unmarshal(again.up());
    if (again.up().hasError() || !again.up().empty() || !(first == second)) __builtin_trap();
    return 0;
}
