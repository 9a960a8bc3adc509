#include "effects/imageproc/ImageProc.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

#include "effects/foundation/Log.h"
#include "effects/foundation/Utils.h"

namespace SaffraFilter {

namespace {
// Grey image of the pixels; empty for a pixel format that is not one of
// RGB(A)/BGR(A) or for an empty picture. No pixels for a picture of some
// size is the library's error (it refuses an image over no data).
cv::Mat toGrey(uint8_t* pixels, _SF_PixelFormat format, int width, int height) {
    cv::Mat grey;
    if (width <= 0 || height <= 0) return grey;
    const cv::Mat rgba(height, width, CV_8UC4, pixels, size_t(width) * 4);
    switch (format) {
        case SF_PIXEL_FORMAT_RGB:
        case SF_PIXEL_FORMAT_RGBA:
            cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
            break;
        case SF_PIXEL_FORMAT_BGR:
        case SF_PIXEL_FORMAT_BGRA:
            cv::cvtColor(rgba, grey, cv::COLOR_BGRA2GRAY);
            break;
        default:
            break;
    }
    return grey;
}
}  // namespace

void ImageProc::FindContours(uint8_t* pixels, _SF_PixelFormat format, int width, int height, int mode, int method,
                             float* out, int capacity) {
    const uint64_t start = CurrentTime();
    const cv::Mat grey = toGrey(pixels, format, width, height);
    if (!grey.empty() && out != nullptr) {
        // An unknown mode or method is the library's error, and the caller's.
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(grey, contours, mode, method);
        int l = 0;
        for (const auto& contour : contours) {
            const int p = static_cast<int>(contour.size());
            int n;
            if (l + 2 * p < capacity) {
                n = p;
            } else if (capacity - l - 1 < 2) {
                break;
            } else {
                n = (capacity - l - 1) / 2;
            }
            out[l++] = static_cast<float>(n);
            for (int i = 0; i < n; ++i) {
                out[l++] = static_cast<float>(contour[size_t(i)].x);
                out[l++] = static_cast<float>(contour[size_t(i)].y);
            }
        }
    }
    _LogInfo("SaffraFilter", "FindContours : %d", static_cast<int>(CurrentTime() - start));
}

int ImageProc::FindCorners(uint8_t* pixels, _SF_PixelFormat format, int width, int height, double quality,
                           double minDistance, float* out, int capacity) {
    const cv::Mat grey = toGrey(pixels, format, width, height);
    if (grey.empty() || out == nullptr) return 0;
    // A quality that is not positive, a negative distance or a negative
    // number of corners is the library's error, and the caller's.
    std::vector<cv::Point2f> corners;
    cv::goodFeaturesToTrack(grey, corners, capacity / 2, quality, minDistance, cv::noArray(), 3, false, 0.04);
    int written = 0;
    for (const auto& c : corners) {
        if (capacity - written < 2) break;
        out[written++] = c.x / static_cast<float>(width);
        out[written++] = c.y / static_cast<float>(height);
    }
    return written;
}

}  // namespace SaffraFilter
