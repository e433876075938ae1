/*
 * Picks the UI size preset, 0 to 2, that the screen has room for. findDisplayRoom measures the
 * usable screen area and what the window adds around the editor, and the other functions decide
 * from that value alone. A ScopedDisplayRoom replaces the measurement for as long as it lives.
 */
#include "UiScaleChoice.h"
#include "DesignGeometry.h"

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

// The earlier override is saved before the body replaces it, so nested scopes work if they end in
// reverse order.
ScopedDisplayRoom::ScopedDisplayRoom (DisplayRoom room) : previous (displayRoomOverride())
{
    displayRoomOverride() = room;
}

ScopedDisplayRoom::~ScopedDisplayRoom()
{
    displayRoomOverride() = previous;
}

// An unknown room accepts every preset, so a choice is not reduced without a measurement. An exact
// fit counts as fitting.
bool uiScaleFitsDisplay (int preset, const DisplayRoom& room) noexcept
{
    if (! room.known)
        return true;

    const auto needed = scaledEditorSize (preset);
    return needed.x + room.horizontalAllowance <= room.userWidth && needed.y + room.verticalAllowance <= room.userHeight;
}

// Preset 0 is the last resort and is returned even if it does not fit either.
int largestFittingUiScale (const DisplayRoom& room) noexcept
{
    return uiScaleFitsDisplay (2, room) ? 2 : (uiScaleFitsDisplay (1, room) ? 1 : 0);
}

int fittingUiScale (int preset, const DisplayRoom& room) noexcept
{
    return uiScaleFitsDisplay (preset, room) ? preset : largestFittingUiScale (room);
}

// A stored setting outranks the processor's scale. A stored 5 becomes 2 and is then reduced if the
// display is too small.
int chooseStartupUiScale (std::optional<int> storedSetting, int processorScale, const DisplayRoom& room) noexcept
{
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
    // Outside a window the editor's bounds say nothing about a screen, so the display under the
    // mouse is used instead, then the primary one.
    const auto inWindow = editor.isOnDesktop() || (topLevel != nullptr && topLevel != &editor);

    if (inWindow)
        display = displays.getDisplayForRect (editor.getScreenBounds());

    if (display == nullptr)
        display = displays.getDisplayForPoint (juce::Desktop::getMousePosition());

    if (display == nullptr)
        display = displays.getPrimaryDisplay();

    if (display == nullptr)
        return {};

    DisplayRoom room;
    room.known = true;
    room.userWidth = display->userArea.getWidth();
    room.userHeight = display->userArea.getHeight();

    if (topLevel != nullptr && topLevel != &editor)
    {
        // The window's extra size can only raise the default allowance: a window 1020 wide around
        // an editor of 1000 needs at least 20.
        room.horizontalAllowance = juce::jmax (room.horizontalAllowance, topLevel->getWidth() - editor.getWidth());
        room.verticalAllowance = juce::jmax (room.verticalAllowance, topLevel->getHeight() - editor.getHeight());
    }

    return room;
}
} // namespace tanvo::editor
