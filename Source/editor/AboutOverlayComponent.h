#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tanvo::editor
{
/** The About card over the editor. The editor fades it in and out through its alpha; its
    artwork is not drawn yet. */
class AboutOverlayComponent : public juce::Component
{
public:
    AboutOverlayComponent() { setInterceptsMouseClicks (false, false); }
};
} // namespace tanvo::editor
