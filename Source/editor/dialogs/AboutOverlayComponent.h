#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace tanvo::editor
{
/** The one address the About card's link opens. Nothing from outside ever becomes part of it. */
inline constexpr const char* supportPageAddress = "https://tanvo.example/support";

/** The About card over the editor: emblem, description, the support link, the version and the
    maker's logo, painted in the 700 x 573 design space over the overlay area. Hidden until
    opened; it fades in and out through the editor's poll (advanceFade) and, while it shows,
    takes every click: one on the link opens the support page, one anywhere else closes it. */
class AboutOverlayComponent : public juce::Component
{
public:
    /** Opens an address in the default browser; tests replace it. */
    using LinkLauncher = std::function<bool (const juce::URL&)>;

    static constexpr const char* versionText = "0.3.5";

    AboutOverlayComponent();

    /** The pictures stay owned by the caller and must outlive the overlay. */
    void setPictures (const juce::Drawable* emblem, const juce::Drawable* makerLogo);
    void setUiScale (float scale);
    void setOverlayArea (juce::Rectangle<int> designArea);
    void setLinkLauncher (LinkLauncher launcher);

    void open();
    void close() noexcept { aboutOpen = false; }
    /** Gone at once, without the fade (the settings window opens). */
    void closeAtOnce();

    bool isOpen() const noexcept { return aboutOpen; }
    float getOpacity() const noexcept { return opacity; }
    /** Where the link was drawn last, in design units; empty before the first paint. */
    juce::Rectangle<int> getLinkBounds() const noexcept { return linkBounds; }
    bool isLinkHovered() const noexcept { return linkHovered; }
    /** The design point lies on the link (left and top inclusive). */
    bool isOnLink (juce::Point<float> designPoint) const noexcept;

    /** One 16 ms step of the fade: towards 1 by 0.22 while open, towards 0 by 0.34 after. */
    void advanceFade();

    /** Paints the card into a design-space graphics context; returns where the link went
        (empty when nothing was drawn). */
    static juce::Rectangle<int> paintCard (juce::Graphics& g, juce::Rectangle<int> area, float opacity, bool linkHovered,
                                           const juce::Drawable* emblem, const juce::Drawable* makerLogo);

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    juce::Point<float> toDesign (juce::Point<float> pixel) const noexcept { return pixel / juce::jmax (0.01f, uiScale); }
    void setLinkHovered (bool hovered);

    const juce::Drawable* emblem = nullptr;
    const juce::Drawable* makerLogo = nullptr;
    LinkLauncher launcher;
    juce::Rectangle<int> overlayArea { 0, 69, 700, 477 };
    juce::Rectangle<int> linkBounds;
    float uiScale = 1.0f;
    float opacity = 0.0f;
    bool aboutOpen = false;
    bool linkHovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutOverlayComponent)
};
} // namespace tanvo::editor
