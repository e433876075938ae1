/*
 * Draws the About card over the editor, fades it, and turns clicks into either opening the support
 * address or closing the card. Opening and closing set a flag, and advanceFade moves the opacity
 * towards it step by step, so the fade runs only while something keeps calling that method.
 * Painting works in design units under a scale transform and records where the link landed. The
 * mouse handlers convert their pixels back to design units and test them against that rectangle,
 * so hover and clicks follow the last paint.
 */
#include "editor/dialogs/AboutOverlayComponent.h"
#include "editor/look/ClippedLayers.h"

namespace tanvo::editor
{
namespace
{
const juce::Colour gold (0xffd5bf7a);
const juce::Colour lightText (0xfff6f1e2);

constexpr const char* tagline = "Tanvo transforms drum recordings into organized, production-ready sample libraries.";
constexpr const char* description =
    "Record live sessions or import multichannel recordings, automatically detect individual hits, and arrange them into "
    "velocity and round-robin layers while keeping every microphone perfectly aligned. Review the matrix, correct only the "
    "samples that need attention, and export a consistently named library ready for use in your sampler or production workflow.";

/** Takes a row of up to the height off the top of the area. */
juce::Rectangle<int> takeRow (juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop (juce::jmin (height, area.getHeight()));
}

juce::Rectangle<int> centredWidth (juce::Rectangle<int> row, int width)
{
    // A row narrower than the asked width keeps its own width, so the result never sticks out at
    // the sides.
    return row.withSizeKeepingCentre (juce::jmin (width, row.getWidth()), row.getHeight());
}
} // namespace

AboutOverlayComponent::AboutOverlayComponent()
    : launcher ([] (const juce::URL& url) { return url.launchInDefaultBrowser(); })
{
    setVisible (false);
    setInterceptsMouseClicks (true, true);
}

void AboutOverlayComponent::setPictures (const juce::Drawable* newEmblem, const juce::Drawable* newLogo)
{
    emblem = newEmblem;
    makerLogo = newLogo;
    repaint();
}

void AboutOverlayComponent::setUiScale (float scale)
{
    uiScale = scale;
    repaint();
}

void AboutOverlayComponent::setOverlayArea (juce::Rectangle<int> designArea)
{
    overlayArea = designArea;
    repaint();
}

// An empty launcher is allowed: a click on the link then does nothing, and it does not close the
// card either.
void AboutOverlayComponent::setLinkLauncher (LinkLauncher newLauncher)
{
    launcher = std::move (newLauncher);
}

// Leaves the opacity alone, so a card reopened in mid-fade continues from where it stands. The
// card is visible, and so takes clicks, even before the first fade step; toFront (false) raises it
// without taking the keyboard focus.
void AboutOverlayComponent::open()
{
    aboutOpen = true;
    setVisible (true);
    toFront (false);
}

void AboutOverlayComponent::closeAtOnce()
{
    aboutOpen = false;
    opacity = 0.0f;
    setVisible (false);
    repaint();
}

bool AboutOverlayComponent::isOnLink (juce::Point<float> p) const noexcept
{
    return ! linkBounds.isEmpty() && p.x >= (float) linkBounds.getX() && p.y >= (float) linkBounds.getY()
           && p.x < (float) linkBounds.getRight() && p.y < (float) linkBounds.getBottom();
}

void AboutOverlayComponent::advanceFade()
{
    const auto previous = opacity;

    // A step covers a share of the remaining distance: opening goes 0, 0.22, 0.39 and closing goes
    // 1, 0.66, 0.44. Closing would only creep towards 0, so it snaps there below 0.01, which lets
    // setVisible hide the card.
    if (aboutOpen)
        opacity += (1.0f - opacity) * 0.22f;
    else if ((opacity -= opacity * 0.34f) < 0.01f)
        opacity = 0.0f;

    setVisible (opacity > 0.0f);

    if (opacity > 0.0f)
        toFront (false);

    // Near full opacity the steps shrink below 0.001 and repainting stops, although the opacity
    // still creeps towards 1.
    if (std::abs (opacity - previous) > 0.001f)
        repaint();
}

juce::Rectangle<int> AboutOverlayComponent::paintCard (juce::Graphics& g, juce::Rectangle<int> area, float opacity, bool hovered,
                                                       const juce::Drawable* emblem, const juce::Drawable* makerLogo)
{
    const auto a = juce::jlimit (0.0f, 1.0f, opacity);

    if (area.isEmpty() || a <= 0.0f)
        return {};

    g.setColour (juce::Colours::black.withAlpha (0.72f * a));
    g.fillRect (area);

    const auto card = area.reduced (32, 22);
    g.setColour (juce::Colour (0xfff2e8d1).withAlpha (0.18f * a));
    g.fillRoundedRectangle (card.toFloat(), 10.0f);
    g.setColour (gold.withAlpha (0.45f * a));
    g.drawRoundedRectangle (card.toFloat(), 10.0f, 1.0f);

    auto content = card.reduced (28, 12);
    const auto contentBottom = content.getBottom();

    // Bottom up: the maker's logo, a 4-unit gap, then the 40-unit footer holding the version.
    auto lower = content;
    const auto logo = centredWidth (lower.removeFromBottom (juce::jmin (14, lower.getHeight())), 46);
    lower.removeFromBottom (juce::jmin (4, lower.getHeight()));
    const auto footer = lower.removeFromBottom (juce::jmin (40, lower.getHeight()));
    // Ends the content where the footer starts, so the rows taken from the top below shrink to
    // nothing in a low area instead of running into the version text.
    content.setBottom (juce::jmax (content.getY(), footer.getY()));

    const auto emblemBox = centredWidth (takeRow (content, 64), 48);
    takeRow (content, 5);
    const auto taglineBox = takeRow (content, 32).reduced (22, 0);
    takeRow (content, 4);
    const auto descriptionBox = takeRow (content, 62).reduced (18, 0);
    takeRow (content, 91);
    // In the default 700 x 477 overlay area the link comes out at x 321, y 361, 58 x 15. The gaps
    // are cut as rows too, so a low card loses the link first: it becomes empty, is not drawn and
    // cannot be clicked.
    const auto link = centredWidth (takeRow (content, 15), 58);

    if (emblem != nullptr && ! emblemBox.isEmpty())
        drawWithinClipped (g, *emblem, emblemBox.toFloat(), juce::RectanglePlacement::centred, a);

    g.setColour (lightText.withAlpha (0.94f * a));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawFittedText (tagline, taglineBox, juce::Justification::centred, 2, 0.82f);

    g.setColour (lightText.withAlpha (0.72f * a));
    g.setFont (juce::Font (11.0f));
    g.drawFittedText (description, descriptionBox, juce::Justification::centred, 5, 0.86f);

    if (! link.isEmpty())
    {
        g.setColour (gold.withAlpha (0.95f * a * (hovered ? 1.0f : 0.76f)));
        g.setFont (juce::Font (11.0f, juce::Font::underlined));
        g.drawText ("Support", link, juce::Justification::centred, false);
    }

    auto footerRows = footer.withTrimmedTop (juce::jmin (5, footer.getHeight()));
    const auto version = takeRow (footerRows, 15);
    g.setColour (gold.withAlpha (0.95f * a * 0.64f));
    g.setFont (juce::Font (11.0f));
    g.drawFittedText (juce::String ("VERSION ") + versionText, version, juce::Justification::centred, 1, 0.74f);

    if (makerLogo != nullptr && ! logo.isEmpty() && logo.getBottom() <= contentBottom)
        drawWithinClipped (g, *makerLogo, logo.toFloat(), juce::RectanglePlacement::centred, a);

    return link;
}

void AboutOverlayComponent::paint (juce::Graphics& g)
{
    // A paint that stops early leaves no clickable link behind.
    linkBounds = {};
    g.addTransform (juce::AffineTransform::scale (uiScale));
    linkBounds = paintCard (g, overlayArea, opacity, linkHovered, emblem, makerLogo);
}

void AboutOverlayComponent::setLinkHovered (bool hovered)
{
    linkHovered = hovered;
    setMouseCursor (hovered ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void AboutOverlayComponent::mouseMove (const juce::MouseEvent& e)
{
    // Acts only on a change, as setLinkHovered repaints the whole component.
    if (const auto hovered = isOnLink (toDesign (e.position)); hovered != linkHovered)
        setLinkHovered (hovered);
}

void AboutOverlayComponent::mouseExit (const juce::MouseEvent&)
{
    if (linkHovered)
        setLinkHovered (false);
}

void AboutOverlayComponent::mouseDown (const juce::MouseEvent& e)
{
    // At a UI scale of 2, pixel (700, 740) becomes (350, 370), which lies on a link spanning 321
    // to 379 and 361 to 376. The link is tested before aboutOpen, so it still works while the card
    // fades out; a click elsewhere is then taken without effect.
    if (isOnLink (toDesign (e.position)))
    {
        if (launcher != nullptr)
            launcher (juce::URL (supportPageAddress));
    }
    else if (aboutOpen)
    {
        close();
    }
}
} // namespace tanvo::editor
