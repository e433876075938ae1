#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/UncoveredAreaPaint.h"
#include "platform/WindowPaintClock.h"
#include "platform/WindowSystemFlush.h"

namespace tanvo::platform
{
namespace
{
/** How long after a chooser opened the window's picture is taken. */
constexpr int pictureTakenAfterOpenMs = 200;

/** How long a kept window picture outlives its chooser's result: a window manager takes the
    chooser's frame away, and so uncovers the window, in its own time after the program closed it. */
constexpr int pictureKeptAfterCloseMs = 500;

/** The component whose picture stands for the window: the outermost opaque one that holds the
    component below its top-level window (an opaque component's picture needs no transparency,
    and the window paints nothing beneath it), else the top-level window's child that holds it.
    JUCE paints a top-level component straight into its window, and only a child through its
    buffered image. */
juce::Component* windowPictureComponentOf (juce::Component& inWindow)
{
    auto* top = inWindow.getTopLevelComponent();

    if (top == &inWindow || top->getPeer() == nullptr)
        return nullptr;

    juce::Component* outermostOpaque = nullptr;
    auto* content = &inWindow;

    for (auto* c = &inWindow; c != top; c = c->getParentComponent())
    {
        content = c;

        if (c->isOpaque())
            outermostOpaque = c;
    }

    return outermostOpaque != nullptr ? outermostOpaque : content;
}

/** Paints into the component's buffered image what is not in it yet, at the scale its window
    paints at (another scale would have the window paint it all again). Through a single pixel:
    what matters is what the buffered image holds. */
void completePicture (juce::Component& content)
{
    auto* picture = content.getCachedComponentImage();
    auto* peer = content.getPeer();

    if (picture == nullptr || peer == nullptr)
        return;

    const auto scale = (float) peer->getPlatformScaleFactor() * (float) peer->getBounds().getWidth()
                       / (float) juce::jmax (1, peer->getComponent().getWidth());
    juce::Image pixel (juce::Image::RGB, 1, 1, false);
    juce::Graphics g (pixel);
    g.addTransform (juce::AffineTransform::scale (scale));
    picture->paint (g);
}
} // namespace

void paintUncoveredAreasNow()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The server's requests to paint come back before the reply to the round trip, and the
    // confirmations of the windows' last pictures with them, without which a window paints
    // nothing.
    syncWindowSystem();
    dispatchQueuedWindowEvents();
    WindowPaintClock::paintPendingRegions();
    syncWindowSystem();
}

KeptWindowPicture::KeptWindowPicture (juce::Component& inWindow)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* content = windowPictureComponentOf (inWindow);

    if (content == nullptr || content->getCachedComponentImage() != nullptr)
        return;

    content->setBufferedToImage (true);
    kept = content;

    // Taken once the chooser shows: a whole paint before it would hold its opening up.
    juce::Timer::callAfterDelay (pictureTakenAfterOpenMs, [content = kept] {
        if (content != nullptr)
            completePicture (*content);
    });
}

KeptWindowPicture::~KeptWindowPicture()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto* c = kept.getComponent())
        c->setBufferedToImage (false);
}

void afterUncoveredAreasPainted (std::function<void()> action)
{
    afterUncoveredAreasPainted (nullptr, std::move (action));
}

void afterUncoveredAreasPainted (std::shared_ptr<KeptWindowPicture> keptPicture, std::function<void()> action)
{
    paintUncoveredAreasNow();

    juce::MessageManager::callAsync ([keptPicture = std::move (keptPicture), action = std::move (action)]() mutable {
        paintUncoveredAreasNow();

        if (keptPicture != nullptr)
            juce::Timer::callAfterDelay (pictureKeptAfterCloseMs, [keptPicture = std::move (keptPicture)] {});

        if (action != nullptr)
            action();
    });
}
} // namespace tanvo::platform
