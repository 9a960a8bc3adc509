#pragma once
// Records of the effects engine's flat interface that the foundation
// already needs. The engine core completes this set.


// Pixel formats of frame and texture records.
enum _SF_PixelFormat : int {
  SF_PIXEL_FORMAT_RGB = 2,
  SF_PIXEL_FORMAT_RGBA = 3,
  SF_PIXEL_FORMAT_BGR = 4,
  SF_PIXEL_FORMAT_BGRA = 5,
};

// The interface's rectangle: four doubles and one further 8-byte field.
struct _SF_Rect {
  double x = 0, y = 0, width = 0, height = 0;
  double reserved = 0;
};
