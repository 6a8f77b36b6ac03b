#pragma once
// Screenshots on X11: the display is a RandR output, its region the rectangle of the CRTC that
// drives it; a frame is read with MIT-SHM (plain GetImage where the server offers no shared
// memory) and the pointer image from XFixes is drawn into it. The capturer has an X connection of
// its own so that a frame being read never waits on (or holds up) the rest of the application,
// and its X errors stay with it.
#include <memory>
#include <mutex>
#include <string>

#include "platform/ScreenCapture.hpp"

namespace platform::native {

class X11ScreenCapture : public ScreenCapture {
public:
    // nullptr when `displayName` (empty: $DISPLAY) does not answer.
    static std::shared_ptr<X11ScreenCapture> open(const std::string& displayName = {});
    ~X11ScreenCapture() override;

    CaptureLookup findDisplay(DisplayID display) override;
    CaptureShot grab(const CaptureRegion& region) override;
    std::string lend(const CaptureRegion& region, const std::function<void(const FrameView&)>& use) override;

    struct Connection;

private:
    explicit X11ScreenCapture(std::unique_ptr<Connection> connection);
    std::mutex mutex_;
    std::unique_ptr<Connection> connection_;
};

} // namespace platform::native
