#include "platform/capture/ScreenCapture.h"

#include <libyuv.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#if ORVANE_HAVE_XCB_RANDR
#include <xcb/randr.h>
#endif

#include <sys/uio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The pointer's picture comes from the server's XFIXES extension. Its two
// requests are sent through libxcb's generic request path, so no further
// library is needed for them.
xcb_extension_t gXFixesId = {"XFIXES", 0};
constexpr std::uint8_t kXFixesQueryVersion = 0;
constexpr std::uint8_t kXFixesGetCursorImage = 4;

void* xfixesRequest(xcb_connection_t* c, std::uint8_t opcode, void* body, std::size_t length) {
    iovec parts[4];
    parts[2].iov_base = body;
    parts[2].iov_len = length;
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    const xcb_protocol_request_t request{2, &gXFixesId, opcode, 0};
    const unsigned int sequence = xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &request);
    xcb_generic_error_t* error = nullptr;
    void* reply = xcb_wait_for_reply(c, sequence, &error);
    std::free(error);
    return reply;
}

// The server answers cursor requests only to a client that told it which
// version it speaks.
bool announceXFixes(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &gXFixesId);
    if (!ext || !ext->present) return false;
    struct {
        std::uint8_t major, minor;
        std::uint16_t length;
        std::uint32_t clientMajor, clientMinor;
    } body{0, 0, 0, 4, 0};
    void* reply = xfixesRequest(c, kXFixesQueryVersion, &body, sizeof body);
    if (!reply) return false;
    std::uint32_t serverMajor = 0;
    std::memcpy(&serverMajor, static_cast<const std::uint8_t*>(reply) + 8, 4);
    std::free(reply);
    return serverMajor >= 1;
}

// Blends the current pointer picture (premultiplied ARGB) into a grabbed
// B, G, R, X picture of `screen` whose top-left is (x0, y0).
void drawPointer(xcb_connection_t* c, const xcb_screen_t* screen, int x0, int y0, int w, int h, std::uint8_t* pixels) {
    xcb_query_pointer_reply_t* where = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
    const bool here = where && where->same_screen;
    std::free(where);
    if (!here) return;
    struct {
        std::uint8_t major, minor;
        std::uint16_t length;
    } body{0, 0, 0};
    auto* reply = static_cast<std::uint8_t*>(xfixesRequest(c, kXFixesGetCursorImage, &body, sizeof body));
    if (!reply) return;
    std::int16_t x, y;
    std::uint16_t width, height, xhot, yhot;
    std::uint32_t words;
    std::memcpy(&words, reply + 4, 4);
    std::memcpy(&x, reply + 8, 2);
    std::memcpy(&y, reply + 10, 2);
    std::memcpy(&width, reply + 12, 2);
    std::memcpy(&height, reply + 14, 2);
    std::memcpy(&xhot, reply + 16, 2);
    std::memcpy(&yhot, reply + 18, 2);
    // A reply shorter than its picture is not drawn.
    if (std::size_t(width) * height > words) {
        std::free(reply);
        return;
    }
    const auto* image = reinterpret_cast<const std::uint32_t*>(reply + 32);
    const int left = x - xhot - x0, top = y - yhot - y0;
    for (int row = std::max(0, -top); row < height && top + row < h; ++row) {
        for (int col = std::max(0, -left); col < width && left + col < w; ++col) {
            const std::uint32_t p = image[std::size_t(row) * width + col];
            const std::uint32_t alpha = p >> 24;
            if (alpha == 0) continue;
            std::uint8_t* d = pixels + (std::size_t(top + row) * std::size_t(w) + std::size_t(left + col)) * 4;
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t source = (p >> (8 * k)) & 0xff;
                d[k] = std::uint8_t(std::min<std::uint32_t>(255, source + (d[k] * (255 - alpha) + 127) / 255));
            }
        }
    }
    std::free(reply);
}

}  // namespace

struct ScreenCaptureSession::Impl {
    xcb_connection_t* connection = nullptr;
    std::string displayName;
    xcb_shm_seg_t segment = 0;
    int shmId = -1;
    std::uint8_t* memory = nullptr;
    std::size_t size = 0;
    bool pointerPictures = false;  // the server gives the pointer's picture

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
    s->impl_->pointerPictures = announceXFixes(s->impl_->connection);
    return s;
}

ScreenCaptureSession::~ScreenCaptureSession() = default;

namespace {

#if ORVANE_HAVE_XCB_RANDR
// The name of the output a screen shows on: its primary output when one is
// set and lit, else the first connected output driven by a CRTC. Empty when
// the server has no RandR or no such output.
std::string randrOutputName(xcb_connection_t* c, xcb_window_t root) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
    if (!ext || !ext->present) return {};
    xcb_randr_query_version_reply_t* version =
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 3), nullptr);
    if (!version) return {};
    const bool hasPrimary = version->major_version > 1 || version->minor_version >= 3;
    std::free(version);

    xcb_randr_output_t primary = XCB_NONE;
    if (hasPrimary) {
        if (auto* reply = xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, root), nullptr)) {
            primary = reply->output;
            std::free(reply);
        }
    }
    xcb_randr_get_screen_resources_current_reply_t* resources =
        xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr);
    if (!resources) return {};
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources);
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources);
    std::string first, chosen;
    for (int i = 0; i < count && chosen.empty(); ++i) {
        xcb_randr_get_output_info_reply_t* info = xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr);
        if (!info) continue;
        if (info->connection == XCB_RANDR_CONNECTION_CONNECTED && info->crtc != XCB_NONE) {
            std::string name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info)),
                             std::size_t(xcb_randr_get_output_info_name_length(info)));
            if (outputs[i] == primary)
                chosen = name;
            else if (first.empty())
                first = name;
        }
        std::free(info);
    }
    std::free(resources);
    return chosen.empty() ? first : chosen;
}
#endif

}  // namespace

std::vector<ScreenDisplay> ScreenCaptureSession::displays() const {
    std::vector<ScreenDisplay> out;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(impl_->connection));
    for (std::uint32_t i = 0; it.rem; ++i, xcb_screen_next(&it)) {
        std::string name;
#if ORVANE_HAVE_XCB_RANDR
        name = randrOutputName(impl_->connection, it.data->root);
#endif
        if (name.empty()) name = impl_->displayName + "." + std::to_string(i);
        out.push_back({i, name, {0, 0, int(it.data->width_in_pixels), int(it.data->height_in_pixels)}});
    }
    return out;
}

namespace {

// A string property of a window (empty when absent).
std::string stringProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_ANY, 0, 1024), nullptr);
    if (!reply) return {};
    const int length = xcb_get_property_value_length(reply);
    std::string value(static_cast<const char*>(xcb_get_property_value(reply)), std::size_t(std::max(length, 0)));
    std::free(reply);
    return value;
}

// WM_CLASS holds instance and class, each NUL-terminated: the class names
// the application.
std::string windowOwner(xcb_connection_t* c, xcb_window_t w) {
    const std::string cls = stringProperty(c, w, XCB_ATOM_WM_CLASS);
    const std::size_t split = cls.find('\0');
    if (split != std::string::npos && split + 1 < cls.size()) {
        std::string name = cls.substr(split + 1);
        name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
        if (!name.empty()) return name;
    }
    return stringProperty(c, w, XCB_ATOM_WM_NAME);
}

}  // namespace

std::vector<ScreenWindow> ScreenCaptureSession::windows() const {
    std::vector<ScreenWindow> out;
    xcb_connection_t* c = impl_->connection;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (std::uint32_t display = 0; it.rem; ++display, xcb_screen_next(&it)) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, it.data->root), nullptr);
        if (!tree) continue;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        // The tree lists windows bottom to top; the picker wants the front first.
        for (int i = count - 1; i >= 0; --i) {
            const xcb_window_t w = children[i];
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
            const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                               attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
            std::free(attributes);
            if (!shown) continue;
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
            if (!g) continue;
            out.push_back({display, windowOwner(c, w), {int(g->x), int(g->y), int(g->width), int(g->height)}});
            std::free(g);
        }
        std::free(tree);
    }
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
    // The server's picture of the root leaves the pointer out; a shared screen
    // shows it, as the viewer expects to follow it.
    if (impl_->pointerPictures) drawPointer(impl_->connection, screen, x0, y0, w, h, impl_->memory);
    CVPixelBufferRef pb;
    if (CVPixelBuffer::createForWriting(w, h, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pb) != noErr)
        return nullptr;
    // Z-pixmap at depth 24/32 on a little-endian server: B, G, R, X per pixel,
    // which is libyuv's "ARGB".
    libyuv::ARGBToNV12(impl_->memory, w * 4, pb->baseAddressOfPlane(0), int(pb->bytesPerRowOfPlane(0)),
                       pb->baseAddressOfPlane(1), int(pb->bytesPerRowOfPlane(1)), w, h);
    pb->setYCbCrMatrix(kCVImageBufferYCbCrMatrix_ITU_R_601_4);
    return pb;
}

}  // namespace platform
