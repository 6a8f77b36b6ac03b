#pragma once
// While it lives, the overlays and floating windows act as on a desktop where nothing blends a
// window with what lies under it; the default comes back at its end.
#include "ZelkDisplayApp/Views/DisplayOSDOverlayController.hpp"

namespace zelk::test {

struct WithoutCompositing {
    WithoutCompositing() { DisplayOverlayComposition::composited() = false; }
    ~WithoutCompositing() { DisplayOverlayComposition::composited() = true; }
    WithoutCompositing(const WithoutCompositing&) = delete;
    WithoutCompositing& operator=(const WithoutCompositing&) = delete;
};

} // namespace zelk::test
