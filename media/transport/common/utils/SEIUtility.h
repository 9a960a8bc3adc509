#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VideoExtraInfo {
    uint32_t uid = 0;
    std::string strUid;
    std::string extraInfo;  // bytes
};

struct MixVideoExtraInfo {
    std::string uid;  // string uid of the source
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t cropX = 0;
    uint32_t cropY = 0;
    uint32_t cropWidth = 0;
    uint32_t cropHeight = 0;
    uint32_t layoutX = 0;
    uint32_t layoutY = 0;
    uint32_t layoutWidth = 0;
    uint32_t layoutHeight = 0;
    uint32_t zOrder = 0;
    float alpha = 0;
};

struct MixAudioExtraInfo {
    std::string uid;
    uint32_t volume = 0;
};

// User data and mixing layouts carried in video SEI NAL units, and mixed
// audio volumes carried in AAC data stream elements. Every reader stops at
// the first inconsistency and keeps what it decoded so far.
class SEIUtility {
public:
    SEIUtility() = delete;

    // codec 0 H.264, 1 H.265. Appends start code, NAL header, payload type
    // 201, size field, escaped payload and 0x80; returns the payload length.
    static int32_t encodeDataToSeiPayloadWithAnnexbFormat(int32_t codec, const std::string& payload, std::string& out);
    static int32_t encodeDataToSeiPayloadWithAnnexbFormatAndPayloadFormat(int32_t codec, const std::string& data,
                                                                          std::string& out);
    static int32_t encodeUserDataToH264SeiNalu(const std::string& data, std::string& out);
    static int32_t encodeUserDataToH265seiNalu(const std::string& data, std::string& out);

    static int32_t get264SEILength(const uint8_t* buffer, uint32_t length);
    static int32_t get264SEIPayload(const uint8_t* buffer, uint32_t length, std::string& out);
    static int32_t decodeUserDataFromH264PayloadBuffer(const uint8_t* buffer, uint32_t length, std::string& out);
    static int32_t get265SEILength(const uint8_t* buffer, uint32_t length);
    static int32_t get265SEIPayload(const uint8_t* buffer, uint32_t length, std::string& out);
    static int32_t decodeUserDataFromH265PayloadBuffer(const uint8_t* buffer, uint32_t length, std::string& out);
    static int32_t decodeUserDataFromSeiPayload(const std::string& escaped, std::string& out);
    static int32_t decodeUserDataFromH264FlvPayloadBuffer(const uint8_t* buffer, uint32_t length, std::string& out);
    static int32_t decodeUserDataFromH265FlvPayloadBuffer(const uint8_t* buffer, uint32_t length, std::string& out);

    static int32_t decodeSEIPayload(uint32_t uid, const std::string& records, std::vector<VideoExtraInfo>& extra,
                                    std::vector<MixVideoExtraInfo>& mix);
    static int32_t decodeMixVideoLayout(uint32_t unused, const uint8_t* record, uint32_t length,
                                        std::vector<VideoExtraInfo>& extra, std::vector<MixVideoExtraInfo>& mix);
    static int32_t decodeDSEPayload(uint8_t kind, const uint8_t* payload, uint32_t length,
                                    std::vector<MixAudioExtraInfo>& out);

private:
    static int32_t checkH264(const uint8_t* buffer, uint32_t length, uint32_t& nalLength);
    static int32_t findH265Payload(const uint8_t* buffer, uint32_t length, uint32_t& next);
    static int32_t decodeFlv(const uint8_t* buffer, uint32_t length, bool h265, std::string& out);
};
