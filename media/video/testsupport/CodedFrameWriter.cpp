#include "media/video/testsupport/CodedFrameWriter.h"

namespace media_video_testsupport {

namespace ts = platform::testsupport;

std::vector<std::uint8_t> flvTag(const std::vector<std::uint8_t>& nal, bool hevc, bool key) {
    const std::uint32_t dataSize = std::uint32_t(nal.size()) + 5;
    std::vector<std::uint8_t> t = {9,
                                   std::uint8_t(dataSize >> 16),
                                   std::uint8_t(dataSize >> 8),
                                   std::uint8_t(dataSize),
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   std::uint8_t(((key ? 1 : 2) << 4) | (hevc ? 12 : 7)),
                                   1,
                                   0,
                                   0,
                                   0};
    t.insert(t.end(), nal.begin(), nal.end());
    return t;
}

std::vector<std::uint8_t> avcRecord(const std::vector<std::uint8_t>& sps, const std::vector<std::uint8_t>& pps) {
    std::vector<std::uint8_t> r = {
        1, sps[1], sps[2], sps[3], 0xFF, 0xE1, std::uint8_t(sps.size() >> 8), std::uint8_t(sps.size())};
    r.insert(r.end(), sps.begin(), sps.end());
    r.insert(r.end(), {1, std::uint8_t(pps.size() >> 8), std::uint8_t(pps.size())});
    r.insert(r.end(), pps.begin(), pps.end());
    return r;
}

std::vector<std::uint8_t> keyFrame(const std::vector<std::uint8_t>& header, const std::vector<std::uint8_t>& tag) {
    const auto h = std::uint32_t(header.size());
    std::vector<std::uint8_t> f = {std::uint8_t(h), std::uint8_t(h >> 8), std::uint8_t(h >> 16), std::uint8_t(h >> 24)};
    f.insert(f.end(), header.begin(), header.end());
    f.insert(f.end(), tag.begin(), tag.end());
    return f;
}

std::vector<CodedFrame> packStream(const ts::EncodedStream& stream, bool hevc) {
    std::vector<CodedFrame> frames;
    std::vector<std::uint8_t> vps, sps, pps;
    for (const auto& unit : stream.units) {
        std::vector<std::uint8_t> nalData;
        for (auto nal : ts::splitAnnexB(unit.annexB)) {
            const int type = hevc ? (nal.data[0] >> 1) & 0x3F : nal.data[0] & 0x1F;
            std::vector<std::uint8_t> bytes(nal.data, nal.data + nal.size);
            if (hevc ? type == 32 : false) {
                vps = bytes;
                continue;
            }
            if (hevc ? type == 33 : type == 7) {
                sps = bytes;
                continue;
            }
            if (hevc ? type == 34 : type == 8) {
                pps = bytes;
                continue;
            }
            if (!hevc && type == 9) continue;
            for (int s = 24; s >= 0; s -= 8) nalData.push_back(std::uint8_t(nal.size >> s));
            nalData.insert(nalData.end(), nal.data, nal.data + nal.size);
        }
        CodedFrame f;
        f.pts = std::uint64_t(unit.pts);
        f.dts = std::uint64_t(unit.dts < 0 ? 0 : unit.dts);
        const auto tag = flvTag(nalData, hevc, unit.key);
        if (unit.key) {
            f.frameType = 0;
            std::vector<std::uint8_t> header;
            if (hevc) {
                for (const auto* set : {&vps, &sps, &pps}) {
                    header.insert(header.end(), {0, 0, 0, 1});
                    header.insert(header.end(), set->begin(), set->end());
                }
            } else {
                header = avcRecord(sps, pps);
            }
            f.bytes = keyFrame(header, tag);
        } else {
            // Non-reference pictures are the B pictures of these test streams;
            // the engine hands them in as P unless told otherwise.
            f.frameType = 1;
            f.bytes = tag;
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

}  // namespace media_video_testsupport
