#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tanvo::editor::instrument
{
/** A list box that also reports when the user picks, from its menu, the entry it already shows.
    juce::ComboBox passes such a pick over in silence, which leaves a preselected entry that
    nothing has acted on out of reach. */
class ChoiceListBox : public juce::ComboBox
{
public:
    /** Called (posted, after the menu closed) when the shown entry was picked again. */
    std::function<void()> onShownEntryChosen;

    void showPopup() override
    {
        const auto shown = getSelectedId();

        for (juce::PopupMenu::MenuItemIterator items (*getRootMenu(), true); items.next();)
        {
            auto& item = items.getItem();
            item.action = nullptr;

            if (shown != 0 && item.itemID == shown)
                item.action = [safe = juce::Component::SafePointer<ChoiceListBox> (this)]
                {
                    if (safe != nullptr && safe->onShownEntryChosen != nullptr)
                        safe->onShownEntryChosen();
                };
        }

        juce::ComboBox::showPopup();
    }
};
} // namespace tanvo::editor::instrument
