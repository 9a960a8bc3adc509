#include "media/transport/common/net/Base64.h"

#include <array>

#include "media/transport/common/net/IFile.h"

const char Base64::bstr[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {
constexpr std::array<unsigned char, 128> makeReverse() {
    std::array<unsigned char, 128> r{};
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (unsigned char i = 0; i < 64; ++i) r[static_cast<unsigned char>(a[i])] = i;
    return r;
}
constexpr std::array<unsigned char, 128> kReverse = makeReverse();

void encodeGroup(const unsigned char* b, size_t n, std::string& out, bool lineBreak) {
    if (lineBreak && !out.empty() && out.size() % 77 == 76) out += '\n';
    out += Base64::bstr[b[0] >> 2];
    out += Base64::bstr[((b[0] << 4) & 0x30) | (n > 1 ? b[1] >> 4 : 0)];
    out += n > 1 ? Base64::bstr[((b[1] << 2) & 0x3c) | (n > 2 ? b[2] >> 6 : 0)] : '=';
    out += n > 2 ? Base64::bstr[b[2] & 0x3f] : '=';
}

unsigned char v(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u < 128 ? kReverse[u] : 0;
}

template <class Sink>
void decodeInto(const std::string& in, Sink sink) {
    size_t i = 0;
    const size_t n = in.size();
    while (i < n) {
        if (in[i] == '\r' || in[i] == '\n') {
            ++i;
            continue;
        }
        // A final group shorter than four characters is padded with "=".
        char c[4];
        for (int k = 0; k < 4; ++k) c[k] = i + k < n ? in[i + k] : '=';
        sink(static_cast<unsigned char>((v(c[0]) << 2) | ((v(c[1]) >> 4) & 3)));
        if (c[2] != '=') sink(static_cast<unsigned char>((v(c[1]) << 4) | ((v(c[2]) >> 2) & 0xf)));
        if (c[3] != '=') sink(static_cast<unsigned char>((v(c[2]) << 6) + v(c[3])));
        i += 4;
    }
}
}  // namespace

const unsigned char Base64::rstr[128] = {
#define R(i) kReverse[i]
    R(0),   R(1),   R(2),   R(3),   R(4),   R(5),   R(6),   R(7),   R(8),   R(9),   R(10),  R(11),  R(12),
    R(13),  R(14),  R(15),  R(16),  R(17),  R(18),  R(19),  R(20),  R(21),  R(22),  R(23),  R(24),  R(25),
    R(26),  R(27),  R(28),  R(29),  R(30),  R(31),  R(32),  R(33),  R(34),  R(35),  R(36),  R(37),  R(38),
    R(39),  R(40),  R(41),  R(42),  R(43),  R(44),  R(45),  R(46),  R(47),  R(48),  R(49),  R(50),  R(51),
    R(52),  R(53),  R(54),  R(55),  R(56),  R(57),  R(58),  R(59),  R(60),  R(61),  R(62),  R(63),  R(64),
    R(65),  R(66),  R(67),  R(68),  R(69),  R(70),  R(71),  R(72),  R(73),  R(74),  R(75),  R(76),  R(77),
    R(78),  R(79),  R(80),  R(81),  R(82),  R(83),  R(84),  R(85),  R(86),  R(87),  R(88),  R(89),  R(90),
    R(91),  R(92),  R(93),  R(94),  R(95),  R(96),  R(97),  R(98),  R(99),  R(100), R(101), R(102), R(103),
    R(104), R(105), R(106), R(107), R(108), R(109), R(110), R(111), R(112), R(113), R(114), R(115), R(116),
    R(117), R(118), R(119), R(120), R(121), R(122), R(123), R(124), R(125), R(126), R(127),
#undef R
};

void Base64::encode(const std::string& in, std::string& out, bool lineBreak) const {
    encode(reinterpret_cast<const unsigned char*>(in.data()), in.size(), out, lineBreak);
}

void Base64::encode(const char* in, size_t len, std::string& out, bool lineBreak) const {
    encode(reinterpret_cast<const unsigned char*>(in), len, out, lineBreak);
}

void Base64::encode(const unsigned char* in, size_t len, std::string& out, bool lineBreak) const {
    out.clear();
    out.reserve((len + 2) / 3 * 4 + len / 57);
    for (size_t i = 0; i < len; i += 3) encodeGroup(in + i, len - i < 3 ? len - i : 3, out, lineBreak);
}

void Base64::encode(FILE* in, std::string& out, bool lineBreak) const {
    out.clear();
    if (in == nullptr) return;
    unsigned char b[3];
    size_t n;
    while ((n = std::fread(b, 1, 3, in)) > 0) {
        encodeGroup(b, n, out, lineBreak);
        if (n < 3) break;
    }
}

void Base64::encode(IFile* in, std::string& out, bool lineBreak) const {
    out.clear();
    if (in == nullptr) return;
    unsigned char b[3];
    size_t n;
    while ((n = in->fread(reinterpret_cast<char*>(b), 1, 3)) > 0) {
        encodeGroup(b, n, out, lineBreak);
        if (n < 3) break;
    }
}

void Base64::decode(const std::string& in, std::string& out) const {
    out.clear();
    out.reserve(in.size() / 4 * 3);
    decodeInto(in, [&](unsigned char c) { out += static_cast<char>(c); });
}

void Base64::decode(const std::string& in, unsigned char* buf, size_t& len) const {
    size_t n = 0;
    decodeInto(in, [&](unsigned char c) {
        if (buf != nullptr) buf[n] = c;
        ++n;
    });
    len = n;
}

size_t Base64::decode_length(const std::string& in) const {
    if (in.empty() || in.size() % 4 != 0) return 0;
    size_t n = in.size() / 4 * 3;
    if (in[in.size() - 2] == '=') --n;
    if (in[in.size() - 1] == '=') --n;
    return n;
}
