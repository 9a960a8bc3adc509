#pragma once
// H.264 elementary-stream reading: a NAL unit with an emulation-aware bit
// reader, parsers of the sequence parameter set, slice header and SEI built on
// it, and conversions between 4-byte length prefixes and start codes. Nothing
// here copies stream data: every object points into a buffer the caller owns
// and keeps alive while it reads.

#include <cstdint>

// The bit reader shared by the H.264 and HEVC units. Reads past the end of
// the unit yield zero bits; an exp-Golomb code with more than 31 leading zeros
// (a damaged stream) reads as 0 and marks the reader as failed.
class NalBitReader {
public:
    virtual ~NalBitReader() = default;
    void ResetBitstream();
    std::uint8_t GetBYTE();
    std::uint32_t GetBit();
    std::uint32_t GetWord(int bits);
    std::uint32_t GetUE();
    std::int32_t GetSE();
    void Skip(int bits);
    bool failed() const { return m_failed; }

    const std::uint8_t* m_pStartCodeStart = nullptr;
    const std::uint8_t* m_pData = nullptr;
    std::uint32_t m_cBytes = 0;

protected:
    std::uint32_t m_idx = 0;
    std::uint32_t m_nBits = 0;
    std::uint8_t m_byte = 0;
    std::uint32_t m_cZeros = 0;
    bool m_failed = false;
};

class NALUnit : public NalBitReader {
public:
    NALUnit() = default;
    ~NALUnit() override = default;

    // Locates one unit: with lengthSize > 0 the unit follows a big-endian
    // length of that many bytes; with 0 it follows a start code and ends at
    // the next start code (or at the end of the buffer when `end` is set).
    bool Parse(const std::uint8_t* buffer, std::uint32_t space, int lengthSize, bool end);
    // Finds the next 00 00 01 at or after `scan` while more than 3 bytes remain.
    static bool GetStartCode(const std::uint8_t*& begin, const std::uint8_t*& scan, std::uint32_t& remaining);
    bool setStartPoint(const std::uint8_t* buffer, std::int64_t offset, std::int64_t totalSize);

    int Type() const { return m_pData && m_cBytes ? (m_pData[0] & 0x1F) : 0; }
    const std::uint8_t* Start() const { return m_pData; }
    std::uint32_t Length() const { return m_cBytes; }
};

// Pictures wider or taller than this are refused.
constexpr int kH264MaxSpsDimension = 2000;

class SeqParamSet {
public:
    virtual ~SeqParamSet() = default;
    bool Parse(NALUnit* nalu);

    int Profile() const { return m_Profile; }
    std::uint8_t Compat() const { return m_Compatibility; }
    int Level() const { return m_Level; }
    int FrameBits() const { return m_FrameBits; }
    int NumRefFrames() const { return m_NumRefFrames; }
    int EncodedWidth() const { return m_cx; }
    int EncodedHeight() const { return m_cy; }
    bool Interlaced() const { return !m_bFrameOnly; }
    bool FrameOnly() const { return m_bFrameOnly; }
    struct Rect {
        int left = 0, top = 0, right = 0, bottom = 0;
    };
    const Rect& CropRect() const { return m_rcFrame; }
    int FrameRate() const { return m_frameRate; }

private:
    bool ParseVUI(NALUnit* nalu);
    void ParseHRD(NALUnit* nalu);

    int m_Profile = 0;
    std::uint8_t m_Compatibility = 0;
    int m_Level = 0;
    int m_FrameBits = 0;
    int m_NumRefFrames = 0;
    int m_cx = 0, m_cy = 0;
    bool m_bFrameOnly = false;
    Rect m_rcFrame;
    int m_frameRate = 0;
};

// FFmpeg picture-type numbering: 1 I, 2 P, 3 B, 5 SI, 6 SP.
class SliceHeader {
public:
    explicit SliceHeader(int frameBits = 0) : m_framenumBits(frameBits) {}
    virtual ~SliceHeader() = default;
    bool ParseSliceType(NALUnit* nalu);
    bool Parse(NALUnit* nalu, bool frameOnly);

    void setFrameBits(int bits) { m_framenumBits = bits; }
    int FrameNum() const { return m_framenum; }
    int PPSId() const { return m_ppsId; }
    int PicType() const { return m_picType; }
    int Bottom() const { return m_bottom; }
    bool IsBSlice() const { return m_picType == 3; }

private:
    bool readType(NALUnit* nalu);
    int m_framenumBits = 0;
    int m_framenum = 0;
    int m_ppsId = 0;
    int m_picType = 0;
    int m_bottom = -1;
};

class SEIMessage {
public:
    explicit SEIMessage(NALUnit* nalu);
    int payloadType() const { return m_type; }
    int payloadLength() const { return m_length; }
    int payloadOffset() const { return m_idxPayload; }
    NALUnit* unit() const { return m_pnalu; }

private:
    NALUnit* m_pnalu;
    int m_type = 0;
    int m_length = 0;
    int m_idxPayload = 0;
};

// Passes over a scaling list.
void ScalingList(int size, NALUnit* nalu);

std::uint32_t getIntFromBigEndian(const std::uint8_t* p);
void sizeToData(std::uint8_t* p, std::uint32_t length);
// Moves past every leading SEI unit of a length-prefixed buffer.
void skipSEIdata(const std::uint8_t*& data, std::int32_t& length);
// Length fields to start codes, in place; returns the number of coded slices.
int reconstruct264Data(std::uint8_t* buffer, std::int32_t length);
