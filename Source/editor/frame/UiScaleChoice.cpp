/*
 * Settles which scale preset the editor can use on its display. findDisplayRoom locates the
 * display and measures the window around the editor, makeDisplayRoom turns this into a user area
 * and allowances, and the fitting functions compare scaled editor sizes with them. A room held in
 * a function-local static, set by ScopedDisplayRoom, replaces the measuring while it is present.
 */
#include "editor/frame/UiScaleChoice.h"
#include "editor/frame/DesignGeometry.h"

namespace tanvo::editor
{
namespace
{
std::optional<DisplayRoom>& displayRoomOverride()
{
    static std::optional<DisplayRoom> room;
    return room;
}
} // namespace

// The earlier override is saved before the body replaces it, so scopes can nest provided they end
// in reverse order.
ScopedDisplayRoom::ScopedDisplayRoom (DisplayRoom room) : previous (displayRoomOverride())
{
    displayRoomOverride() = room;
}

ScopedDisplayRoom::~ScopedDisplayRoom()
{
    displayRoomOverride() = previous;
}

bool uiScaleFitsDisplay (int preset, const DisplayRoom& room) noexcept
{
    if (! room.known)
        return true;

    const auto needed = scaledEditorSize (preset);
    return needed.x + room.horizontalAllowance <= room.userWidth && needed.y + room.verticalAllowance <= room.userHeight;
}

// Preset 0 is returned untested: it is the last resort even on a display too small for it.
int largestFittingUiScale (const DisplayRoom& room) noexcept
{
    return uiScaleFitsDisplay (2, room) ? 2 : (uiScaleFitsDisplay (1, room) ? 1 : 0);
}

int fittingUiScale (int preset, const DisplayRoom& room) noexcept
{
    return uiScaleFitsDisplay (preset, room) ? preset : largestFittingUiScale (room);
}

int chooseStartupUiScale (std::optional<int> storedSetting, int processorScale, const DisplayRoom& room) noexcept
{
    // A stored 7 becomes 2, and may then be lowered to fit; the stored value itself is left alone.
    const auto preset = juce::jlimit (0, 2, storedSetting.value_or (processorScale));
    return fittingUiScale (preset, room);
}

DisplayRoom findDisplayRoom (const juce::Component& editor)
{
    if (const auto& room = displayRoomOverride())
        return *room;

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = nullptr;
    auto* topLevel = editor.getTopLevelComponent();
    // getTopLevelComponent returns the editor itself when it has no parent. Its bounds then say
    // nothing about a screen unless it is on the desktop, so the mouse position picks the display
    // instead.
    const auto inWindow = editor.isOnDesktop() || (topLevel != nullptr && topLevel != &editor);

    if (inWindow)
        display = displays.getDisplayForRect (editor.getScreenBounds());

    if (display == nullptr)
        display = displays.getDisplayForPoint (juce::Desktop::getMousePosition());

    if (display == nullptr)
        display = displays.getPrimaryDisplay();

    if (display == nullptr)
        return {};

    juce::BorderSize<int> frame;
    juce::Point<int> position;

    // Without an enclosing window, frame and position stay zero and the default allowances apply.
    if (topLevel != nullptr && topLevel != &editor)
    {
        position = topLevel->getLocalPoint (&editor, juce::Point<int>());

        if (auto* peer = topLevel->getPeer())
            if (const auto size = peer->getFrameSizeIfPresent())
                frame = *size;
    }

    return makeDisplayRoom (display->userArea, frame, position);
}

DisplayRoom makeDisplayRoom (juce::Rectangle<int> userArea, juce::BorderSize<int> windowFrame, juce::Point<int> editorPositionInWindow) noexcept
{
    DisplayRoom room;
    room.known = true;
    room.userWidth = userArea.getWidth();
    room.userHeight = userArea.getHeight();

    // What lies left of and above the editor inside the window is taken to lie right of and
    // below it as well (a frame the window draws itself is the same on every side).
    const auto left = juce::jmax (0, editorPositionInWindow.x), top = juce::jmax (0, editorPositionInWindow.y);
    room.horizontalAllowance = juce::jmax (room.horizontalAllowance, windowFrame.getLeftAndRight() + 2 * left);
    // Below the editor the left margin is counted, since the top one may include a bar. With a
    // frame of 30 above and 1 below and the editor at (8, 40), this gives 31 + 40 + 8 = 79, which
    // exceeds the default 72.
    room.verticalAllowance = juce::jmax (room.verticalAllowance, windowFrame.getTopAndBottom() + top + left);
    return room;
}
} // namespace tanvo::editor
