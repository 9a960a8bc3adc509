#include "media/transport/common/utils/SEIUtility.h"

#include <cstring>

namespace {

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Appends b, first inserting 0x03 before the last byte when the escaped
// region already ends in 00 00 y with y <= 3.
void appendEscaped(std::string& out, size_t regionStart, uint8_t b) {
    const size_t n = out.size();
    if (n >= regionStart + 3 && out[n - 3] == 0 && out[n - 2] == 0 && static_cast<uint8_t>(out[n - 1]) <= 3) {
        const char y = out[n - 1];
        out[n - 1] = 0x03;
        out.push_back(y);
    }
    out.push_back(static_cast<char>(b));
}

}  // namespace

int32_t SEIUtility::encodeDataToSeiPayloadWithAnnexbFormat(int32_t codec, const std::string& payload,
                                                           std::string& out) {
    static const char kStart[] = {0, 0, 0, 1};
    out.append(kStart, 4);
    if (codec == 1) {
        out.push_back(0x4E);
        out.push_back(0x01);
    } else {
        out.push_back(0x06);
    }
    out.push_back(static_cast<char>(0xC9));
    const size_t L = payload.size();
    // The escaped region starts at the size field, so that a size byte of 0
    // followed by payload bytes 00 0y cannot form a start code either.
    const size_t region = out.size();
    for (size_t i = 0; i < L / 255; ++i) out.push_back(static_cast<char>(0xFF));
    out.push_back(static_cast<char>(L % 255));
    for (char c : payload) appendEscaped(out, region, static_cast<uint8_t>(c));
    appendEscaped(out, region, 0x80);
    return static_cast<int32_t>(L);
}

int32_t SEIUtility::encodeDataToSeiPayloadWithAnnexbFormatAndPayloadFormat(int32_t codec, const std::string& data,
                                                                           std::string& out) {
    const uint32_t n = static_cast<uint32_t>(data.size());
    std::string framed;
    framed.push_back(static_cast<char>((n + 6) & 0xff));
    framed.push_back(static_cast<char>(((n + 6) >> 8) & 0xff));
    framed.push_back(0x01);
    framed.push_back(0x01);
    framed.push_back(static_cast<char>(n & 0xff));
    framed.push_back(static_cast<char>((n >> 8) & 0xff));
    framed += data;
    return encodeDataToSeiPayloadWithAnnexbFormat(codec, framed, out);
}

int32_t SEIUtility::encodeUserDataToH264SeiNalu(const std::string& data, std::string& out) {
    return encodeDataToSeiPayloadWithAnnexbFormatAndPayloadFormat(0, data, out);
}

int32_t SEIUtility::encodeUserDataToH265seiNalu(const std::string& data, std::string& out) {
    return encodeDataToSeiPayloadWithAnnexbFormatAndPayloadFormat(1, data, out);
}

// 0 when the buffer holds a length-prefixed H.264 SEI NAL unit whose length
// fits behind the prefix.
int32_t SEIUtility::checkH264(const uint8_t* buffer, uint32_t length, uint32_t& nalLength) {
    if (buffer == nullptr || length < 23) return -1;
    if (buffer[4] != 0x06 || (buffer[5] != 0xC8 && buffer[5] != 0xC9)) return -2;
    nalLength = (uint32_t{buffer[0]} << 24) | (uint32_t{buffer[1]} << 16) | (uint32_t{buffer[2]} << 8) | buffer[3];
    if (nalLength < 3 || nalLength > length - 4) return -1;
    return 0;
}

int32_t SEIUtility::get264SEILength(const uint8_t* buffer, uint32_t length) {
    uint32_t nal = 0;
    int32_t r = checkH264(buffer, length, nal);
    return r != 0 ? r : static_cast<int32_t>(nal + 4);
}

int32_t SEIUtility::get264SEIPayload(const uint8_t* buffer, uint32_t length, std::string& out) {
    uint32_t nal = 0;
    int32_t r = checkH264(buffer, length, nal);
    if (r != 0) return r;
    out.assign(reinterpret_cast<const char*>(buffer + 6), nal - 3);
    return static_cast<int32_t>(nal + 4);
}

int32_t SEIUtility::decodeUserDataFromH264PayloadBuffer(const uint8_t* buffer, uint32_t length, std::string& out) {
    uint32_t nal = 0;
    if (checkH264(buffer, length, nal) != 0) return -1;
    decodeUserDataFromSeiPayload(std::string(reinterpret_cast<const char*>(buffer + 6), nal - 3), out);
    return 0;
}

int32_t SEIUtility::findH265Payload(const uint8_t* buffer, uint32_t length, uint32_t& next) {
    if (buffer == nullptr || length < 4 || buffer[0] != 0 || buffer[1] != 0 || buffer[2] != 0 || buffer[3] != 1)
        return -1;
    if (length < 8) return -2;
    if (buffer[4] != 0x4E || buffer[5] != 0x01 || (buffer[6] != 0xC8 && buffer[6] != 0xC9)) return -3;
    for (uint32_t i = 4; i + 3 <= length; ++i) {
        if (buffer[i] != 0 || buffer[i + 1] != 0) continue;
        if (buffer[i + 2] == 1 || (i + 4 <= length && buffer[i + 2] == 0 && buffer[i + 3] == 1)) {
            next = i;
            return 0;
        }
    }
    return -4;
}

int32_t SEIUtility::get265SEILength(const uint8_t* buffer, uint32_t length) {
    uint32_t next = 0;
    int32_t r = findH265Payload(buffer, length, next);
    return r != 0 ? r : static_cast<int32_t>(next);
}

int32_t SEIUtility::get265SEIPayload(const uint8_t* buffer, uint32_t length, std::string& out) {
    uint32_t next = 0;
    int32_t r = findH265Payload(buffer, length, next);
    if (r != 0) return r;
    if (next > 8)
        out.assign(reinterpret_cast<const char*>(buffer + 7), next - 8);
    else
        out.clear();
    return static_cast<int32_t>(next);
}

int32_t SEIUtility::decodeUserDataFromH265PayloadBuffer(const uint8_t* buffer, uint32_t length, std::string& out) {
    std::string payload;
    if (get265SEIPayload(buffer, length, payload) < 0) return -1;
    decodeUserDataFromSeiPayload(payload, out);
    return 0;
}

int32_t SEIUtility::decodeUserDataFromSeiPayload(const std::string& escaped, std::string& out) {
    size_t sizeField = 0;
    while (sizeField < escaped.size() && static_cast<uint8_t>(escaped[sizeField]) == 0xFF) ++sizeField;
    if (sizeField < escaped.size()) ++sizeField;  // the byte that ends the field

    std::string plain;
    plain.reserve(escaped.size());
    int zeros = 0;
    for (char c : escaped) {
        if (zeros >= 2 && c == 0x03) {
            zeros = 0;
            continue;
        }
        zeros = c == 0 ? zeros + 1 : 0;
        plain.push_back(c);
    }
    if (sizeField < plain.size())
        out.assign(plain, sizeField, std::string::npos);
    else
        out.clear();
    return static_cast<int32_t>(plain.size());
}

int32_t SEIUtility::decodeFlv(const uint8_t* buffer, uint32_t length, bool h265, std::string& out) {
    out.clear();
    if (buffer == nullptr || length < 4) return 0;
    uint32_t first;
    std::memcpy(&first, buffer, sizeof first);
    const uint64_t tag = first < 256 ? 4 + uint64_t{first} : 0;
    if (tag + 16 >= length) return 0;
    const uint8_t* nal = buffer + tag + 16;
    const uint32_t rest = static_cast<uint32_t>(length - tag - 16);
    if (h265) {
        decodeUserDataFromH265PayloadBuffer(nal, rest, out);
    } else if (rest > 22) {
        decodeUserDataFromH264PayloadBuffer(nal, rest, out);
    }
    return 0;
}

int32_t SEIUtility::decodeUserDataFromH264FlvPayloadBuffer(const uint8_t* buffer, uint32_t length, std::string& out) {
    return decodeFlv(buffer, length, false, out);
}

int32_t SEIUtility::decodeUserDataFromH265FlvPayloadBuffer(const uint8_t* buffer, uint32_t length, std::string& out) {
    return decodeFlv(buffer, length, true, out);
}

int32_t SEIUtility::decodeSEIPayload(uint32_t uid, const std::string& records, std::vector<VideoExtraInfo>& extra,
                                     std::vector<MixVideoExtraInfo>& mix) {
    const auto* data = reinterpret_cast<const uint8_t*>(records.data());
    const size_t size = records.size();
    size_t pos = 0;
    while (size - pos >= 3) {
        const uint32_t c = be16(data + pos);
        if (c == 0 || pos + c > size) break;
        const uint8_t type = data[pos + 2];
        if (type == 4) {
            decodeMixVideoLayout(uid, data + pos, c, extra, mix);
        } else if (type == 2 && c >= 5) {  // the data length must lie inside the record
            const uint32_t n = be16(data + pos + 3);
            if (n > 0 && n <= c - 5) {
                VideoExtraInfo info;
                info.uid = uid;
                info.extraInfo.assign(reinterpret_cast<const char*>(data + pos + 5), n);
                extra.push_back(std::move(info));
            }
        }
        pos += c;
    }
    return 0;
}

int32_t SEIUtility::decodeMixVideoLayout(uint32_t, const uint8_t* rec, uint32_t c, std::vector<VideoExtraInfo>& extra,
                                         std::vector<MixVideoExtraInfo>& mix) {
    if (c < 4) return 0;
    const uint32_t count = rec[3];
    if (count == 0) return 0;
    int64_t remaining = static_cast<int64_t>(c) - 4;
    uint32_t p = 4;
    for (uint32_t i = 1; i <= count; ++i) {
        if (remaining < 2) break;
        const int64_t E = be16(rec + p);
        // An entry must hold more than its own length field; 0 or 1 would
        // never move the walk on.
        if (E <= 2) break;
        remaining -= 2;
        if (remaining < E - 2) break;
        remaining -= E - 2;

        const int64_t k = rec[p + 2];
        if (k <= E - 3) {
            std::string id(reinterpret_cast<const char*>(rec + p + 3), static_cast<size_t>(k));
            if (E - 3 - k >= 2) {
                const int64_t x = be16(rec + p + 3 + k);
                if (x <= E - 5 - k) {
                    if (x > 0) {
                        VideoExtraInfo info;
                        info.strUid = id;
                        info.extraInfo.assign(reinterpret_cast<const char*>(rec + p + 5 + k), static_cast<size_t>(x));
                        extra.push_back(std::move(info));
                    }
                    if (E - 5 - k - x >= 23) {
                        const uint8_t* q = rec + p + 5 + k + x;
                        if (q[0] & 1) {
                            MixVideoExtraInfo m;
                            m.uid = id;
                            m.alpha = q[1] / 255.0f;
                            m.zOrder = q[2];
                            m.width = be16(q + 3);
                            m.height = be16(q + 5);
                            m.cropX = be16(q + 7);
                            m.cropY = be16(q + 9);
                            m.cropWidth = be16(q + 11);
                            m.cropHeight = be16(q + 13);
                            m.layoutX = be16(q + 15);
                            m.layoutY = be16(q + 17);
                            m.layoutWidth = be16(q + 19);
                            m.layoutHeight = be16(q + 21);
                            mix.push_back(std::move(m));
                        }
                    }
                }
            }
        }
        if (p + E > c) break;
        p += static_cast<uint32_t>(E);
    }
    return 0;
}

int32_t SEIUtility::decodeDSEPayload(uint8_t kind, const uint8_t* payload, uint32_t length,
                                     std::vector<MixAudioExtraInfo>& out) {
    if (kind != 1 || payload == nullptr || length < 7 || payload[2] != 1 || payload[3] == 0) return 0;
    const uint32_t count = payload[3];
    int64_t remaining = static_cast<int64_t>(length) - 4;
    uint32_t pos = 4;
    for (uint32_t i = 0; i < count && remaining >= 4; ++i) {
        const int64_t E = be16(payload + pos);
        const int64_t k = payload[pos + 2];
        if (E > remaining || k >= E - 3) break;
        MixAudioExtraInfo info;
        info.uid.assign(reinterpret_cast<const char*>(payload + pos + 3), static_cast<size_t>(k));
        info.volume = payload[pos + 3 + k];
        out.push_back(std::move(info));
        remaining -= E;
        pos += static_cast<uint32_t>(E);
    }
    return 0;
}
