#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

#include "editor/instrument/SetupChoiceListBox.h"
#include "editor/instrument/SetupLayout.h"

namespace tanvo::editor::instrument
{
/** The INSTRUMENT panel of the setup screen: the list of known instruments, RESCAN and PLUGIN UI.
    Loading and scanning belong to the screen, which hears of the user's choices through the hooks. */
class SetupInstrumentSection
{
public:
    struct Hooks
    {
        std::function<void()> onChosen;            // another entry was picked
        std::function<void()> onShownEntryChosen;  // the entry already shown was picked again
        std::function<void()> onRescan;
        std::function<void()> onShowWindow;
    };

    explicit SetupInstrumentSection (Hooks hooks);

    void addTo (juce::Component& screen);
    void place (const SetupLayout& layout);
    void setEnabled (bool unlocked, bool loaded);

    /** Fills the list and selects the entry of the saved or loaded instrument, else the first one.
        Returns the selected entry's id when it is the saved or loaded one, else 0. */
    int showInstruments (std::vector<juce::PluginDescription> instruments, const juce::String& savedId,
                         const juce::String& loadedName);

    bool isEmpty() const noexcept { return instrumentList.empty(); }
    /** The instrument of the selected entry, or nullptr. */
    const juce::PluginDescription* selectedInstrument() const;
    juce::String selectedPluginIdentifier() const;

    juce::ComboBox& instrumentBox() noexcept { return box; }
    juce::TextButton& pluginUiButton() noexcept { return pluginUi; }
    juce::TextButton& rescanButton() noexcept { return rescan; }

private:
    Hooks hooks;
    std::vector<juce::PluginDescription> instrumentList;
    bool populating = false;
    juce::Label heading;
    ChoiceListBox box;
    juce::TextButton rescan { "RESCAN" }, pluginUi { "PLUGIN UI" };
};
} // namespace tanvo::editor::instrument
