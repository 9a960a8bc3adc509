#include "platform/capture/ScreenCapture.h"

#include <libyuv.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace platform {

struct ScreenCaptureSession::Impl {
    xcb_connection_t* connection = nullptr;
    std::string displayName;
    xcb_shm_seg_t segment = 0;
    int shmId = -1;
    std::uint8_t* memory = nullptr;
    std::size_t size = 0;

    void releaseSegment() {
        if (memory) {
            xcb_shm_detach(connection, segment);
            shmdt(memory);
            memory = nullptr;
        }
        size = 0;
    }
    ~Impl() {
        if (!connection) return;
        releaseSegment();
        xcb_disconnect(connection);
    }
    xcb_screen_t* screen(std::uint32_t index) const {
        auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (std::uint32_t i = 0; it.rem; ++i, xcb_screen_next(&it))
            if (i == index) return it.data;
        return nullptr;
    }
};

std::unique_ptr<ScreenCaptureSession> ScreenCaptureSession::open(const std::string& displayName) {
    std::unique_ptr<ScreenCaptureSession> s(new ScreenCaptureSession());
    s->impl_ = std::make_unique<Impl>();
    s->impl_->connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    if (!s->impl_->connection || xcb_connection_has_error(s->impl_->connection)) {
        if (s->impl_->connection) xcb_disconnect(s->impl_->connection);
        s->impl_->connection = nullptr;
        return nullptr;
    }
    const char* env = std::getenv("DISPLAY");
    s->impl_->displayName = !displayName.empty() ? displayName : env ? env : "";
    xcb_shm_query_version_reply_t* version =
        xcb_shm_query_version_reply(s->impl_->connection, xcb_shm_query_version(s->impl_->connection), nullptr);
    if (!version) return nullptr;
    std::free(version);
    return s;
}

ScreenCaptureSession::~ScreenCaptureSession() = default;

std::vector<ScreenDisplay> ScreenCaptureSession::displays() const {
    std::vector<ScreenDisplay> out;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(impl_->connection));
    for (std::uint32_t i = 0; it.rem; ++i, xcb_screen_next(&it))
        out.push_back({i, impl_->displayName + "." + std::to_string(i),
                       {0, 0, int(it.data->width_in_pixels), int(it.data->height_in_pixels)}});
    return out;
}

bool ScreenCaptureSession::ensureSegment(std::size_t bytes) {
    if (impl_->memory && impl_->size >= bytes) return true;
    impl_->releaseSegment();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* mem = shmat(id, nullptr, 0);
    if (mem == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    impl_->segment = xcb_generate_id(impl_->connection);
    xcb_generic_error_t* err =
        xcb_request_check(impl_->connection, xcb_shm_attach_checked(impl_->connection, impl_->segment, id, 0));
    // Both sides are attached: marked for removal now, the segment goes when
    // both detach (or either process ends).
    shmctl(id, IPC_RMID, nullptr);
    if (err) {
        std::free(err);
        shmdt(mem);
        return false;
    }
    impl_->memory = static_cast<std::uint8_t*>(mem);
    impl_->size = bytes;
    return true;
}

CVPixelBufferRef ScreenCaptureSession::grabNV12(std::uint32_t display, ScreenRect rect) {
    xcb_screen_t* screen = impl_->screen(display);
    if (!screen) return nullptr;
    const int x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
    const int x1 = std::min(rect.x + rect.width, int(screen->width_in_pixels));
    const int y1 = std::min(rect.y + rect.height, int(screen->height_in_pixels));
    const int w = (x1 - x0) & ~1, h = (y1 - y0) & ~1;
    if (w <= 0 || h <= 0) return nullptr;
    if (screen->root_depth != 24 && screen->root_depth != 32) return nullptr;
    if (!ensureSegment(std::size_t(w) * std::size_t(h) * 4)) return nullptr;
    xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
        impl_->connection,
        xcb_shm_get_image(impl_->connection, screen->root, std::int16_t(x0), std::int16_t(y0), std::uint16_t(w),
                          std::uint16_t(h), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, impl_->segment, 0),
        nullptr);
    if (!reply) return nullptr;
    std::free(reply);
    CVPixelBufferRef pb;
    if (CVPixelBuffer::create(w, h, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pb) != noErr) return nullptr;
    // Z-pixmap at depth 24/32 on a little-endian server: B, G, R, X per pixel,
    // which is libyuv's "ARGB".
    libyuv::ARGBToNV12(impl_->memory, w * 4, pb->baseAddressOfPlane(0), int(pb->bytesPerRowOfPlane(0)),
                       pb->baseAddressOfPlane(1), int(pb->bytesPerRowOfPlane(1)), w, h);
    pb->setYCbCrMatrix(kCVImageBufferYCbCrMatrix_ITU_R_601_4);
    return pb;
}

}  // namespace platform
