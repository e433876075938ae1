/*
 * Lists plugin descriptions in a combo box and turns the user's picks and button clicks into hook
 * calls. An entry's id is its index in instrumentList plus one, since id 0 means no selection in a
 * JUCE ComboBox; filling, searching and reading back all depend on this. The list and the box
 * therefore have to be replaced together, as showInstruments() does. Selections made by the code
 * are silent, so they do not reach the hooks as choices.
 */
#include "editor/instrument/SetupInstrumentSection.h"

#include "editor/instrument/SetupControlStyle.h"
#include "platform/UncoveredAreaPaint.h"

namespace tanvo::editor::instrument
{
// Each handler checks its hook first, so a hook may be left empty.
SetupInstrumentSection::SetupInstrumentSection (Hooks h)
    : hooks (std::move (h))
{
    styleLabel (heading, "INSTRUMENT", true);
    styleComboBox (box, 0xb8);
    setHelp (box, "Choose the VST3 instrument to sample.");
    setHelp (rescan, "Search installed VST3 instruments and refresh this list.");
    setHelp (pluginUi, "Open the instrument interface to choose sounds and enable its outputs.");

    box.onChange = [this]
    {
        // populating is set while showInstruments() refills the box, so a change raised then does
        // not count as the user's choice.
        if (! populating && hooks.onChosen != nullptr)
            hooks.onChosen();
    };
    box.onShownEntryChosen = [this]
    {
        // No change to tell the box's listeners of: what its menu covered is painted here.
        tanvo::platform::paintUncoveredAreasNow();

        if (hooks.onShownEntryChosen != nullptr)
            hooks.onShownEntryChosen();
    };
    rescan.onClick = [this]
    {
        if (hooks.onRescan != nullptr)
            hooks.onRescan();
    };
    pluginUi.onClick = [this]
    {
        if (hooks.onShowWindow != nullptr)
            hooks.onShowWindow();
    };
}

void SetupInstrumentSection::addTo (juce::Component& screen)
{
    for (auto* c : std::initializer_list<juce::Component*> { &heading, &box, &rescan, &pluginUi })
        screen.addAndMakeVisible (c);
}

void SetupInstrumentSection::place (const SetupLayout& layout)
{
    heading.setFont (juce::Font (12.5f * layout.fontScale, juce::Font::bold));
    heading.setBounds (layout.instrumentHeading);
    box.setBounds (layout.instrumentBox);
    rescan.setBounds (layout.rescanButton);
    pluginUi.setBounds (layout.pluginUiButton);
}

void SetupInstrumentSection::setEnabled (bool unlocked, bool loadedWithEditor)
{
    // An empty list disables the box but not RESCAN, which is the way to fill it.
    box.setEnabled (unlocked && ! instrumentList.empty());
    rescan.setEnabled (unlocked);
    pluginUi.setEnabled (unlocked && loadedWithEditor);
}

// Replacing the list invalidates a pointer obtained earlier from selectedInstrument(). A result of
// 0 can still leave the first entry selected as a fallback, so the caller should not read it as an
// empty box.
int SetupInstrumentSection::showInstruments (std::vector<juce::PluginDescription> instruments, const Shown& shown)
{
    instrumentList = std::move (instruments);

    const juce::ScopedValueSetter<bool> guard (populating, true);
    box.clear (juce::dontSendNotification);

    for (size_t i = 0; i < instrumentList.size(); ++i)
    {
        const auto& description = instrumentList[i];
        const auto text = description.manufacturerName.isNotEmpty() ? description.manufacturerName + " - " + description.name
                                                                      : description.name;

        // An entry without any text is skipped, yet the ids keep counting: if the third
        // description is blank, the fourth still gets id 4 and maps back to index 3.
        if (text.isNotEmpty())
            box.addItem (text, (int) i + 1);
    }

    // Removes a missing instrument's name that an earlier call may have left in the box.
    box.setTextWhenNothingSelected ({});

    // Another instrument shown as chosen would read as the project's.
    if (shown.missingName.has_value())
    {
        showMissingInstrument (*shown.missingName);
        return 0;
    }

    // A loaded instrument is what the screen works with, whatever was chosen in an earlier run.
    auto matching = findEntry (shown.loadedId, shown.loadedName);

    // The saved choice is searched by identifier alone; the empty name switches off the name pass
    // in findEntry().
    if (matching == 0)
        matching = findEntry (shown.savedId, {});

    if (matching > 0)
        box.setSelectedId (matching, juce::dontSendNotification);
    else if (! instrumentList.empty())
        box.setSelectedId (1, juce::dontSendNotification);

    return matching;
}

// With id 0 selected, selectedInstrument() returns nullptr until an entry is picked.
void SetupInstrumentSection::showMissingInstrument (const juce::String& name)
{
    box.setSelectedId (0, juce::dontSendNotification);
    box.setTextWhenNothingSelected (name);
}

void SetupInstrumentSection::showLoadedInstrument (const juce::String& loadedId, const juce::String& loadedName)
{
    if (const int entry = findEntry (loadedId, loadedName); entry > 0)
        box.setSelectedId (entry, juce::dontSendNotification);
}

// Two passes, so that an identifier match far down the list beats a name match near its top. Empty
// arguments match nothing, and among duplicates the first entry wins.
int SetupInstrumentSection::findEntry (const juce::String& identifier, const juce::String& name) const
{
    for (size_t i = 0; i < instrumentList.size(); ++i)
        if (identifier.isNotEmpty() && instrumentList[i].createIdentifierString() == identifier)
            return (int) i + 1;

    for (size_t i = 0; i < instrumentList.size(); ++i)
        if (name.isNotEmpty() && instrumentList[i].name == name)
            return (int) i + 1;

    return 0;
}

// No selection has id 0, which gives index -1 and so nullptr. The pointer refers into
// instrumentList and is valid until the list is next replaced.
const juce::PluginDescription* SetupInstrumentSection::selectedInstrument() const
{
    const int index = box.getSelectedId() - 1;
    return index >= 0 && index < (int) instrumentList.size() ? &instrumentList[(size_t) index] : nullptr;
}

juce::String SetupInstrumentSection::selectedPluginIdentifier() const
{
    const auto* description = selectedInstrument();
    return description != nullptr ? description->createIdentifierString() : juce::String();
}
} // namespace tanvo::editor::instrument
