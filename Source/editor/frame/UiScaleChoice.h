#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

namespace tanvo::editor
{
/** The room a display offers the editor: its user area and what the window frame around the
    editor takes. No display at all (known false) lets every preset fit. */
struct DisplayRoom
{
    bool known = false;
    int userWidth = 0;
    int userHeight = 0;
    int horizontalAllowance = 24;
    int verticalAllowance = 72;
};

bool uiScaleFitsDisplay (int preset, const DisplayRoom& room) noexcept;

/** The room a display's user area offers an editor shown in a window: the window's additions
    around the editor (the system's frame, and whatever the window puts above or beside the
    editor, such as the muted-input bar) count, at least the default allowances; the window's
    current size does not, so a maximised window judges a scale by what fits on the screen. */
DisplayRoom makeDisplayRoom (juce::Rectangle<int> userArea, juce::BorderSize<int> windowFrame, juce::Point<int> editorPositionInWindow) noexcept;

/** 2 when 200 % fits, else 1 when 150 % fits, else 0. */
int largestFittingUiScale (const DisplayRoom& room) noexcept;

/** The preset itself when it fits, else the largest that fits. */
int fittingUiScale (int preset, const DisplayRoom& room) noexcept;

/** The preset an editor starts with: the stored setting when there is one (clamped to 0..2), else
    the processor's stored scale (clamped), made to fit the display. */
int chooseStartupUiScale (std::optional<int> storedSetting, int processorScale, const DisplayRoom& room) noexcept;

/** The display the editor is on (or will open on) and the room its window frame leaves. */
DisplayRoom findDisplayRoom (const juce::Component& editor);

/** While it lives, findDisplayRoom reports this room instead of asking the desktop. Tests use it:
    on Linux JUCE falls back to the X display ":0" when none is named, so the room would otherwise
    depend on whatever display the machine happens to run. Message thread only. */
class ScopedDisplayRoom
{
public:
    explicit ScopedDisplayRoom (DisplayRoom room);
    ~ScopedDisplayRoom();

private:
    std::optional<DisplayRoom> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedDisplayRoom)
};
} // namespace tanvo::editor
