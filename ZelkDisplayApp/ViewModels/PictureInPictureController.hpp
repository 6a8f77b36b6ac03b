#pragma once
// What the studio view model and the views ask of the picture-in-picture windows: at most one
// floating mirror window per display identifier. The interface layer implements it (windows,
// capture loop); the view model only opens, closes and prunes, and mirrors `activeDisplayIDs`.
// Every member is called on the main thread.
#include <cstdint>
#include <set>

#include "ZelkDisplayCore/Models/DisplayModels.hpp"
#include "ZelkKit/Localization/ZelkLanguage.hpp"
#include "ZelkKit/Utilities/ZelkPublished.hpp"

class PictureInPictureController {
public:
    virtual ~PictureInPictureController() = default;

    // The displays that have an open window; an implementation assigns it after every change, so
    // it always equals the set of open windows.
    zelk::Published<std::set<std::uint32_t>> activeDisplayIDs;

    // Brings the display's window to the front, or opens a new one for `descriptor` (its frame sets
    // the window's shape) and starts capturing. The window keeps `language` for its texts.
    virtual void openPIP(const DisplayDescriptor& descriptor, ZelkLanguage language) = 0;
    // Stops capturing and closes the display's window; nothing when it has none.
    virtual void closePIP(std::uint32_t displayID) = 0;
    // Closes the windows of every display that is not in `activeDisplayIDs`.
    virtual void pruneDisconnectedDisplays(const std::set<std::uint32_t>& activeDisplayIDs) = 0;
    // Closes the display's window when it has one, else opens one (openPIP).
    virtual void togglePIP(const DisplayDescriptor& descriptor, ZelkLanguage language) = 0;
    // closePIP for every open window.
    virtual void closeAllPIPs() = 0;
};
