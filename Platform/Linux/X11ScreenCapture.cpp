#include "Platform/Linux/X11ScreenCapture.hpp"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "Platform/Linux/X11Session.hpp"

namespace platform::native {

namespace {

// A channel of a TrueColor pixel brought to 8 bits.
inline std::uint32_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    std::uint32_t value = static_cast<std::uint32_t>((pixel & mask) >> shift);
    if (bits >= 8)
        return value >> (bits - 8);
    return (value * 255u) / ((1u << bits) - 1u);
}

struct ImageRelease {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

} // namespace

struct X11ScreenCapture::Connection {
    Display* display = nullptr;
    bool hasShm = false;
    bool hasFixes = false;
    bool hasRandR = false;
    // One shared-memory segment serves every frame. It grows to the largest frame asked for and
    // is kept: windows on displays of different sizes take turns with it instead of attaching a
    // new one (and faulting in all its pages) for each frame. The image is a header over it, made
    // again, without a round trip, when the size changes.
    XShmSegmentInfo shm{};
    std::size_t shmBytes = 0;
    XImage* shmImage = nullptr;
    int shmWidth = 0;
    int shmHeight = 0;
    // Pixels of a format other than 32-bit 0x..RRGGBB, converted; kept for the next frame.
    std::vector<std::uint32_t> converted;

    void dropImage() {
        if (shmImage)
            XDestroyImage(shmImage); // a shared-memory image's header only: the pixels stay
        shmImage = nullptr;
        shmWidth = shmHeight = 0;
    }

    void releaseShm() {
        dropImage();
        if (!shm.shmaddr)
            return;
        XShmDetach(display, &shm);
        shmdt(shm.shmaddr);
        shm = {};
        shmBytes = 0;
    }

    // A segment of at least `bytes`, attached to the server; false when the server cannot share
    // memory with us or the system has none to give.
    bool reserveShm(std::size_t bytes) {
        if (shm.shmaddr && shmBytes >= bytes)
            return true;
        releaseShm();
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0)
            return false;
        void* address = shmat(id, nullptr, 0);
        // Marked for removal at once: the segment goes away with the last detach, also after a crash.
        shmctl(id, IPC_RMID, nullptr);
        if (address == reinterpret_cast<void*>(-1))
            return false;
#ifdef MADV_POPULATE_WRITE
        // The pages made and mapped in one call: read one fault at a time, during the first
        // frame, they cost more than the frame itself. Older kernels refuse it, which only loses that.
        madvise(address, bytes, MADV_POPULATE_WRITE);
#endif
        shm.shmid = id;
        shm.shmaddr = static_cast<char*>(address);
        shm.readOnly = False;
        const int refused = trapErrors(display, [&] {
            XShmAttach(display, &shm);
            return 0;
        });
        if (refused != 0) {
            // A server on another machine cannot share memory with us.
            shmdt(shm.shmaddr);
            shm = {};
            hasShm = false;
            return false;
        }
        shmBytes = bytes;
        return true;
    }

    // A shared-memory image of exactly this size.
    XImage* shmImageOf(int width, int height) {
        if (shmImage && shmWidth == width && shmHeight == height)
            return shmImage;
        dropImage();
        const int screen = DefaultScreen(display);
        XImage* image = XShmCreateImage(display, DefaultVisual(display, screen),
                                        DefaultDepth(display, screen), ZPixmap, nullptr, &shm, width, height);
        if (!image)
            return nullptr;
        if (!reserveShm(static_cast<std::size_t>(image->bytes_per_line) * height)) {
            XDestroyImage(image);
            return nullptr;
        }
        image->data = shm.shmaddr;
        shmImage = image;
        shmWidth = width;
        shmHeight = height;
        return image;
    }

    ~Connection() {
        if (display) {
            releaseShm();
            closeX11Display(display);
        }
    }
};

std::shared_ptr<X11ScreenCapture> X11ScreenCapture::open(const std::string& displayName) {
    // A connection of our own also keeps the X errors of a frame to it: a grab of a rectangle that
    // left the screen fails that call alone, neither ending the process nor showing up in the
    // requests other threads make on theirs.
    Display* display = openX11Display(displayName);
    if (!display)
        return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->display = display;
    connection->hasShm = XShmQueryExtension(display);
    int eventBase = 0, errorBase = 0;
    connection->hasFixes = XFixesQueryExtension(display, &eventBase, &errorBase);
    connection->hasRandR = XRRQueryExtension(display, &eventBase, &errorBase);
    return std::shared_ptr<X11ScreenCapture>(new X11ScreenCapture(std::move(connection)));
}

X11ScreenCapture::X11ScreenCapture(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

X11ScreenCapture::~X11ScreenCapture() = default;

CaptureLookup X11ScreenCapture::findDisplay(DisplayID id) {
    std::lock_guard lock(mutex_);
    Display* display = connection_->display;
    if (!connection_->hasRandR)
        return CaptureLookup{std::nullopt, std::string("The X server has no RandR extension.")};
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!resources)
        return CaptureLookup{std::nullopt, std::string("The X server gave no screen resources.")};
    CaptureLookup result;
    for (int i = 0; i < resources->noutput && !result.region; ++i) {
        if (resources->outputs[i] != id)
            continue;
        XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (output && output->crtc) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc)) {
                if (crtc->mode && crtc->width > 0 && crtc->height > 0)
                    result.region = CaptureRegion{
                        id, DisplayRect{static_cast<double>(crtc->x), static_cast<double>(crtc->y),
                                        static_cast<double>(crtc->width), static_cast<double>(crtc->height)}};
                XRRFreeCrtcInfo(crtc);
            }
        }
        if (output)
            XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);
    return result;
}

CaptureShot X11ScreenCapture::grab(const CaptureRegion& region) {
    CaptureShot shot;
    shot.error = lend(region, [&](const FrameView& view) {
        CapturedFrame frame{view.width, view.height,
                            std::vector<std::uint32_t>(static_cast<std::size_t>(view.width) * view.height)};
        for (int row = 0; row < view.height; ++row) {
            const std::uint32_t* in = view.pixels + static_cast<std::size_t>(row) * view.stride;
            std::uint32_t* out = frame.pixels.data() + static_cast<std::size_t>(row) * view.width;
            for (int col = 0; col < view.width; ++col)
                out[col] = 0xFF000000u | in[col];
        }
        shot.frame = std::move(frame);
    });
    return shot;
}

std::string X11ScreenCapture::lend(const CaptureRegion& region,
                                   const std::function<void(const FrameView&)>& use) {
    std::lock_guard lock(mutex_);
    Connection& c = *connection_;
    Display* display = c.display;
    const Window root = DefaultRootWindow(display);
    const int x = static_cast<int>(std::lround(region.rect.x));
    const int y = static_cast<int>(std::lround(region.rect.y));
    const int width = static_cast<int>(std::lround(region.rect.width));
    const int height = static_cast<int>(std::lround(region.rect.height));
    if (width <= 0 || height <= 0)
        return "The display has no pixels to capture.";

    // Both reads wait for the server's answer, which is an error when it refused.
    XImage* image = nullptr;
    std::unique_ptr<XImage, ImageRelease> owned; // an image of its own when shared memory failed
    if (c.hasShm) {
        image = c.shmImageOf(width, height);
        if (image && !XShmGetImage(display, root, image, x, y, AllPlanes))
            image = nullptr;
    }
    if (!image) {
        image = XGetImage(display, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                          AllPlanes, ZPixmap);
        owned.reset(image);
    }
    if (!image)
        return "The X server refused to read the display's pixels.";

    // The usual format is lent as the server wrote it (the pointer is drawn into the image, which
    // is ours); any other is converted first.
    std::uint32_t* pixels = nullptr;
    std::size_t stride = 0;
    if (image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
        image->blue_mask == 0xFF && image->byte_order == LSBFirst && image->bytes_per_line % 4 == 0) {
        pixels = reinterpret_cast<std::uint32_t*>(image->data);
        stride = static_cast<std::size_t>(image->bytes_per_line / 4);
    } else {
        c.converted.resize(static_cast<std::size_t>(width) * height);
        for (int row = 0; row < height; ++row) {
            std::uint32_t* out = c.converted.data() + static_cast<std::size_t>(row) * width;
            for (int col = 0; col < width; ++col) {
                const unsigned long pixel = XGetPixel(image, col, row);
                out[col] = (channel(pixel, image->red_mask) << 16) |
                           (channel(pixel, image->green_mask) << 8) | channel(pixel, image->blue_mask);
            }
        }
        pixels = c.converted.data();
        stride = static_cast<std::size_t>(width);
    }

    if (c.hasFixes) {
        if (XFixesCursorImage* cursor = XFixesGetCursorImage(display)) {
            // The cursor's pixels are premultiplied ARGB in the low 32 bits of each long.
            const int left = cursor->x - cursor->xhot - x;
            const int top = cursor->y - cursor->yhot - y;
            for (int cy = 0; cy < cursor->height; ++cy) {
                const int fy = top + cy;
                if (fy < 0 || fy >= height)
                    continue;
                for (int cx = 0; cx < cursor->width; ++cx) {
                    const int fx = left + cx;
                    if (fx < 0 || fx >= width)
                        continue;
                    const auto src = static_cast<std::uint32_t>(cursor->pixels[cy * cursor->width + cx]);
                    const std::uint32_t alpha = src >> 24;
                    if (alpha == 0)
                        continue;
                    std::uint32_t& dst = pixels[static_cast<std::size_t>(fy) * stride + fx];
                    std::uint32_t result = 0;
                    for (int shift = 0; shift <= 16; shift += 8) {
                        const std::uint32_t s = (src >> shift) & 0xFF;
                        const std::uint32_t d = (dst >> shift) & 0xFF;
                        result |= std::min(255u, s + (d * (255 - alpha) + 127) / 255) << shift;
                    }
                    dst = result;
                }
            }
            XFree(cursor);
        }
    }
    use(FrameView{width, height, stride, pixels});
    return {};
}

} // namespace platform::native
