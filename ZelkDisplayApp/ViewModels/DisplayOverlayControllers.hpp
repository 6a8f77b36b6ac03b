#pragma once
// What the studio view model asks of the overlay windows that the interface layer draws: the
// on-screen indicator, the identification badges and the privacy curtains. The view model decides
// what is shown and when; an implementation owns the windows, finds each display's screen and
// runs its own hide timers. Every member is called on the main thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ZelkDisplayCore/Models/DisplayModels.hpp"

// The small pill that shows what just changed (brightness, volume, input, a topology profile).
class OnScreenIndicatorController {
public:
    virtual ~OnScreenIndicatorController() = default;
    // Shows the message unchanged on the screen of message.displayID (else the main screen, else the
    // first screen) and hides it 1.45 s after the latest presentation; one panel is reused.
    virtual void present(const DisplayOSDMessage& message) = 0;
};

// The numbered cards that tell the user which screen is which.
class DisplayIdentificationController {
public:
    virtual ~DisplayIdentificationController() = default;
    // Removes earlier badges at once, then shows badge N (1-based position in `displays`) on the
    // screen of each display that has one, all removed 2.4 s later. A display without a screen gets
    // no badge but keeps its number.
    virtual void identify(const std::vector<DisplayDescriptor>& displays) = 0;
    // Removes every badge now and cancels the pending removal.
    virtual void dismissAll() = 0;
};

// What one display's curtain panel must look like.
struct PrivacyCurtainRequest {
    std::uint32_t displayID = 0;
    std::string displayName;
    // Blackout: level 1000, takes the mouse, shows the name and the wake prompt. Otherwise dimming:
    // level 3, clicks pass through, no texts.
    bool blackout = false;
    double opacity = 0; // of the black veil, already clamped by the caller
    // The wake action of a blackout curtain (a tap anywhere on it, or its button). It holds the view
    // model weakly; calling it more than once is harmless.
    std::function<void()> onWake;
    // Whether the Cinema Focus hot key works (no other program holds it): the prompt offers it then.
    bool wakeKeyWorks = true;
};

// Full-screen curtains that dim or black out displays; at most one panel per display.
class PrivacyCurtainController {
public:
    virtual ~PrivacyCurtainController() = default;
    // Creates the display's panel or reuses the one it has, covers the screen's full frame with it,
    // sets level, mouse handling and content from the request and orders it to the front. False
    // when the display has no screen: then no panel is created and an existing one is left as it is.
    virtual bool showCurtain(const PrivacyCurtainRequest& request) = 0;
    // Orders the display's panel out and forgets it; nothing when it has none.
    virtual void removeCurtain(std::uint32_t displayID) = 0;
    // Orders out every panel, also those of displays that are gone, and forgets them all.
    virtual void removeAll() = 0;
    // The displays that have a panel now, in ascending order.
    virtual std::vector<std::uint32_t> curtainDisplayIDs() const = 0;
    // Whether any panel on screen is a blackout curtain. Display records are replaced by every
    // refresh, so the panels are the only place where a blackout still showing is known.
    virtual bool hasBlackoutCurtain() const = 0;
};
