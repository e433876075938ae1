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

/** 2 when 200 % fits, else 1 when 150 % fits, else 0. */
int largestFittingUiScale (const DisplayRoom& room) noexcept;

/** The preset itself when it fits, else the largest that fits. */
int fittingUiScale (int preset, const DisplayRoom& room) noexcept;

/** The preset an editor starts with: the stored setting when there is one (clamped to 0..2), else
    the processor's stored scale (clamped), made to fit the display. */
int chooseStartupUiScale (std::optional<int> storedSetting, int processorScale, const DisplayRoom& room) noexcept;

/** The display the editor is on (or will open on) and the room its window frame leaves. */
DisplayRoom findDisplayRoom (const juce::Component& editor);
} // namespace tanvo::editor
