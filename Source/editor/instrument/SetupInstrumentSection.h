#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>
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
    /** PLUGIN UI is lit only for a loaded instrument that has an editor to show. */
    void setEnabled (bool unlocked, bool loadedWithEditor);

    /** What the list shows: the loaded instrument (its identifier, else its name; empty when
        none is loaded) before the one saved as the last choice. While the project's instrument
        is missing (its name given, empty when it has none), no entry is shown as chosen. */
    struct Shown
    {
        juce::String loadedId, loadedName, savedId;
        std::optional<juce::String> missingName {};
    };

    /** Fills the list and selects the loaded instrument's entry, else the saved one's, else the
        first one; with a missing instrument, none (see showMissingInstrument). Returns the
        selected entry's id when it is the loaded or saved one, else 0. */
    int showInstruments (std::vector<juce::PluginDescription> instruments, const Shown& shown);

    /** Selects no entry and shows the project's missing instrument's name, dimmed, in the box:
        it is the project's, though it cannot be chosen. Any entry picked then is a change. */
    void showMissingInstrument (const juce::String& name);

    /** Selects the loaded instrument's entry again (after a load that failed) without filling
        the list; nothing when it is not listed. */
    void showLoadedInstrument (const juce::String& loadedId, const juce::String& loadedName);

    bool isEmpty() const noexcept { return instrumentList.empty(); }
    /** The instrument of the selected entry, or nullptr. */
    const juce::PluginDescription* selectedInstrument() const;
    juce::String selectedPluginIdentifier() const;

    juce::ComboBox& instrumentBox() noexcept { return box; }
    juce::TextButton& pluginUiButton() noexcept { return pluginUi; }
    juce::TextButton& rescanButton() noexcept { return rescan; }

private:
    /** The id of the entry with this identifier, else of the one with this name; 0 when none. */
    int findEntry (const juce::String& identifier, const juce::String& name) const;

    Hooks hooks;
    std::vector<juce::PluginDescription> instrumentList;
    bool populating = false;
    juce::Label heading;
    ChoiceListBox box;
    juce::TextButton rescan { "RESCAN" }, pluginUi { "PLUGIN UI" };
};
} // namespace tanvo::editor::instrument
