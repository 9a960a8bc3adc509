#pragma once
// HEVC coefficient scan orders, built once: diagonal up-right, horizontal
// and vertical, for whole transform blocks (4x4 groups in the group scan,
// positions in each group by the same scan) and for the groups themselves.

#include <cstdint>

namespace x265 {

enum ZqScanType { ZQ_SCAN_DIAG = 0, ZQ_SCAN_HOR = 1, ZQ_SCAN_VER = 2, ZQ_NUM_SCAN_TYPES = 3 };

// Positions (y * size + x) in coding order of a block of log2 size 2..5.
const uint16_t* zqScanOrder(int scanType, int log2Size);
// Group positions (gy * groupsPerRow + gx) in coding order, log2 of the
// number of groups per row 0..3.
const uint16_t* zqScanOrderCG(int scanType, int log2GroupsPerRow);

}  // namespace x265
