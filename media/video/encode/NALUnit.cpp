#include "media/video/encode/NALUnit.h"

#include <cmath>

void NalBitReader::ResetBitstream() {
    m_idx = 0;
    m_nBits = 0;
    m_byte = 0;
    m_cZeros = 0;
    m_failed = false;
}

std::uint8_t NalBitReader::GetBYTE() {
    if (!m_pData || m_idx >= m_cBytes) return 0;
    const std::uint8_t b = m_pData[m_idx++];
    if (b == 0) {
        ++m_cZeros;
        if (m_cZeros >= 2 && m_idx < m_cBytes && m_pData[m_idx] == 3) {
            ++m_idx;
            m_cZeros = 0;
        }
    } else {
        m_cZeros = 0;
    }
    return b;
}

std::uint32_t NalBitReader::GetBit() {
    if (m_nBits == 0) {
        m_byte = GetBYTE();
        m_nBits = 8;
    }
    --m_nBits;
    return (m_byte >> m_nBits) & 1u;
}

std::uint32_t NalBitReader::GetWord(int bits) {
    std::uint32_t v = 0;
    for (int i = 0; i < bits; ++i) v = (v << 1) | GetBit();
    return v;
}

std::uint32_t NalBitReader::GetUE() {
    int zeros = 0;
    while (GetBit() == 0) {
        if (++zeros > 31) {
            m_failed = true;
            return 0;
        }
    }
    if (zeros == 0) return 0;
    return std::uint32_t((std::uint64_t(1) << zeros) - 1 + GetWord(zeros));
}

std::int32_t NalBitReader::GetSE() {
    const std::uint32_t k = GetUE();
    return (k & 1) ? std::int32_t((k + 1) / 2) : -std::int32_t(k / 2);
}

void NalBitReader::Skip(int bits) {
    if (bits <= 0) return;
    if (std::uint32_t(bits) <= m_nBits) {
        m_nBits -= std::uint32_t(bits);
        return;
    }
    bits -= int(m_nBits);
    m_nBits = 0;
    while (bits >= 8) {
        GetBYTE();
        bits -= 8;
    }
    if (bits > 0) {
        m_byte = GetBYTE();
        m_nBits = std::uint32_t(8 - bits);
    }
}

bool NALUnit::GetStartCode(const std::uint8_t*& begin, const std::uint8_t*& scan, std::uint32_t& remaining) {
    const std::uint8_t* lowest = begin;
    while (remaining > 3) {
        if (scan[0] == 0 && scan[1] == 0 && scan[2] == 1) {
            begin = scan;
            while (begin > lowest && begin[-1] == 0) --begin;
            scan += 3;
            remaining -= 3;
            return true;
        }
        ++scan;
        --remaining;
    }
    return false;
}

bool NALUnit::Parse(const std::uint8_t* buffer, std::uint32_t space, int lengthSize, bool end) {
    if (!buffer) return false;
    if (lengthSize > 0) {
        if (space < std::uint32_t(lengthSize)) return false;
        std::uint32_t size = 0;
        for (int i = 0; i < lengthSize; ++i) size = (size << 8) | buffer[i];
        if (std::uint64_t(space) < std::uint64_t(size) + std::uint32_t(lengthSize)) return false;
        m_pStartCodeStart = buffer;
        m_pData = buffer + lengthSize;
        m_cBytes = size;
        ResetBitstream();
        return true;
    }
    const std::uint8_t* begin = buffer;
    const std::uint8_t* scan = buffer;
    std::uint32_t remaining = space;
    if (!GetStartCode(begin, scan, remaining)) return false;
    const std::uint8_t* data = scan;
    const std::uint8_t* nextBegin = data;
    const std::uint8_t* nextScan = data;
    std::uint32_t nextRemaining = remaining;
    std::uint32_t size = 0;
    if (GetStartCode(nextBegin, nextScan, nextRemaining))
        size = std::uint32_t(nextBegin - data);
    else if (end)
        size = remaining;
    else
        return false;
    m_pStartCodeStart = begin;
    m_pData = data;
    m_cBytes = size;
    ResetBitstream();
    return true;
}

bool NALUnit::setStartPoint(const std::uint8_t* buffer, std::int64_t offset, std::int64_t totalSize) {
    if (!buffer || offset < 0 || totalSize <= 0 || offset >= totalSize) return false;
    m_pStartCodeStart = nullptr;
    m_pData = buffer + offset;
    m_cBytes = std::uint32_t(totalSize - offset);
    ResetBitstream();
    return true;
}

void ScalingList(int size, NALUnit* nalu) {
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) next = int((std::int64_t(last) + nalu->GetSE() + 256) % 256);
        if (next != 0) last = next;
    }
}

bool SeqParamSet::Parse(NALUnit* nalu) {
    if (!nalu || !nalu->Start() || nalu->Length() == 0 || nalu->Type() != 7) return false;
    nalu->ResetBitstream();
    nalu->Skip(8);
    const int profile = int(nalu->GetWord(8));
    const std::uint8_t compat = std::uint8_t(nalu->GetWord(8));
    const int level = int(nalu->GetWord(8));
    nalu->GetUE();
    if (profile == 100 || profile == 110 || profile == 122 || profile == 144) {
        if (nalu->GetUE() == 3) nalu->Skip(1);
        nalu->GetUE();
        nalu->GetUE();
        nalu->Skip(1);
        if (nalu->GetBit()) {
            for (int i = 0; i < 8; ++i)
                if (nalu->GetBit()) ScalingList(i < 6 ? 16 : 64, nalu);
        }
    }
    const int frameBits = int(nalu->GetUE() + 4u);
    const std::uint32_t pocType = nalu->GetUE();
    if (pocType == 0) {
        nalu->GetUE();
    } else if (pocType == 1) {
        nalu->Skip(1);
        nalu->GetSE();
        nalu->GetSE();
        // A count from a damaged set would read on far past the unit's end;
        // once the reader has failed there, the parse is lost anyway.
        const std::uint32_t n = nalu->GetUE();
        for (std::uint32_t i = 0; i < n && !nalu->failed(); ++i) nalu->GetSE();
    } else if (pocType != 2) {
        return false;
    }
    const int numRef = int(nalu->GetUE());
    nalu->Skip(1);
    const std::int64_t cx = (std::int64_t(nalu->GetUE()) + 1) * 16;
    std::int64_t cy = (std::int64_t(nalu->GetUE()) + 1) * 16;
    if (cx > kH264MaxSpsDimension || cy > kH264MaxSpsDimension || nalu->failed()) return false;
    const bool frameOnly = nalu->GetBit() != 0;
    if (!frameOnly) nalu->Skip(1);
    nalu->Skip(1);
    Rect rc;
    if (nalu->GetBit()) {
        int offsets[4];
        for (auto& o : offsets) o = int(nalu->GetUE() * 2u);
        const int left = offsets[0], right = offsets[1];
        const int top = offsets[2], bottom = offsets[3];
        rc = {left, top, right, bottom};
        // Offsets come from the stream unchecked: the sums wrap rather than overflow.
        if (left < right && top < bottom) {
            rc.right = int(std::uint32_t(cx) - std::uint32_t(right));
            rc.bottom = int(std::uint32_t(cy) - std::uint32_t(bottom));
        }
    }
    if (!frameOnly) {
        cy *= 2;
        rc.top = int(std::uint32_t(rc.top) * 2u);
        rc.bottom = int(std::uint32_t(rc.bottom) * 2u);
    }
    m_Profile = profile;
    m_Compatibility = compat;
    m_Level = level;
    m_FrameBits = frameBits;
    m_NumRefFrames = numRef;
    m_cx = int(cx);
    m_cy = int(cy);
    m_bFrameOnly = frameOnly;
    m_rcFrame = rc;
    if (nalu->GetBit()) ParseVUI(nalu);
    return !nalu->failed();
}

bool SeqParamSet::ParseVUI(NALUnit* nalu) {
    if (nalu->GetBit()) {
        if (nalu->GetWord(8) == 255) nalu->Skip(32);
    }
    if (nalu->GetBit()) nalu->Skip(1);
    if (nalu->GetBit()) {
        nalu->Skip(3 + 1);
        if (nalu->GetBit()) nalu->Skip(24);
    }
    if (nalu->GetBit()) {
        nalu->GetUE();
        nalu->GetUE();
    }
    if (nalu->GetBit()) {
        const std::uint32_t units = nalu->GetWord(32);
        const std::uint32_t scale = nalu->GetWord(32);
        nalu->Skip(1);
        // Up to 2^31 ticks a second from 32-bit fields: past int's range it stops there.
        const float rate = units ? std::ceil(float(scale) / (2.0f * float(units))) : 0.0f;
        m_frameRate = rate >= 2147483648.0f ? 2147483647 : int(rate);
    }
    const bool nal = nalu->GetBit() != 0;
    if (nal) ParseHRD(nalu);
    const bool vcl = nalu->GetBit() != 0;
    if (vcl) ParseHRD(nalu);
    if (nal || vcl) nalu->Skip(1);
    nalu->Skip(1);
    if (nalu->GetBit()) {
        nalu->Skip(1);
        for (int i = 0; i < 6; ++i) nalu->GetUE();
    }
    return true;
}

void SeqParamSet::ParseHRD(NALUnit* nalu) {
    const std::uint32_t count = nalu->GetUE();
    nalu->Skip(8);
    for (std::uint32_t i = 0; i <= count && !nalu->failed(); ++i) {
        nalu->GetUE();
        nalu->GetUE();
        nalu->Skip(1);
    }
    nalu->Skip(20);
}

namespace {
const int kPicTypes[5] = {2, 3, 1, 6, 5};
}

bool SliceHeader::readType(NALUnit* nalu) {
    if (!nalu || !nalu->Start() || nalu->Length() == 0) return false;
    const int type = nalu->Type();
    if (type != 1 && type != 2 && type != 5) return false;
    nalu->ResetBitstream();
    nalu->Skip(8);
    nalu->GetUE();
    const std::uint32_t sliceType = nalu->GetUE();
    if (sliceType > 9 || nalu->failed()) return false;
    m_picType = kPicTypes[sliceType % 5];
    return true;
}

bool SliceHeader::ParseSliceType(NALUnit* nalu) { return readType(nalu); }

bool SliceHeader::Parse(NALUnit* nalu, bool frameOnly) {
    if (!readType(nalu)) return false;
    m_ppsId = int(nalu->GetUE());
    m_framenum = int(nalu->GetWord(m_framenumBits));
    m_bottom = -1;
    if (!frameOnly && nalu->GetBit()) m_bottom = int(nalu->GetBit());
    return true;
}

SEIMessage::SEIMessage(NALUnit* nalu) : m_pnalu(nalu) {
    if (!nalu || !nalu->Start()) return;
    const std::uint8_t* p = nalu->Start();
    const std::uint32_t n = nalu->Length();
    std::uint32_t idx = 1;
    auto readValue = [&] {
        int v = 0;
        while (idx < n && p[idx] == 0xFF) {
            v += 255;
            ++idx;
        }
        if (idx < n) v += p[idx++];
        return v;
    };
    m_type = readValue();
    m_length = readValue();
    m_idxPayload = int(idx);
}

std::uint32_t getIntFromBigEndian(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void sizeToData(std::uint8_t* p, std::uint32_t length) {
    p[0] = std::uint8_t(length >> 24);
    p[1] = std::uint8_t(length >> 16);
    p[2] = std::uint8_t(length >> 8);
    p[3] = std::uint8_t(length);
}

void skipSEIdata(const std::uint8_t*& data, std::int32_t& length) {
    if (!data || length < 5) return;
    while (length > 4) {
        const std::uint64_t n = getIntFromBigEndian(data);
        if (n + 4 > std::uint64_t(length)) return;
        if ((data[4] & 0x1F) != 6) return;
        data += n + 4;
        length -= std::int32_t(n + 4);
    }
}

int reconstruct264Data(std::uint8_t* buffer, std::int32_t length) {
    if (!buffer || length <= 0) return 0;
    int slices = 0;
    std::int64_t pos = 0;
    while (pos + 4 <= length) {
        const std::uint32_t n = getIntFromBigEndian(buffer + pos);
        buffer[pos] = 0;
        buffer[pos + 1] = 0;
        buffer[pos + 2] = 0;
        buffer[pos + 3] = 1;
        if (pos + 4 < length) {
            const int t = buffer[pos + 4] & 0x0F;
            if (t == 1 || t == 5) ++slices;
        }
        pos += 4 + std::int64_t(n);
    }
    return slices;
}
