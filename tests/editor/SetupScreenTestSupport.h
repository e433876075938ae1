#pragma once

#include "EditorTestSupport.h"
#include "instrument/InstrumentReloadMark.h"
#include "instrument/TestInstruments.h"
#include "processor/InstrumentProcessorSupport.h"

#include "editor/instrument/VirtualInstrumentSetupComponent.h"

#include <vector>

/** The setup screen's inside, for the tests that drive it as a user would. */
struct SetupScreenProbe
{
    tanvo::editor::instrument::VirtualInstrumentSetupComponent& screen;

    juce::ComboBox& instrumentBox() { return screen.instrument.instrumentBox(); }
    juce::ComboBox& routeBox (int slot) { return screen.routing.routeBox (slot); }
    juce::ComboBox& modeBox() { return screen.sampling.modeBoxControl(); }
    juce::ComboBox& renderBox() { return screen.timing.renderModeBox(); }
    juce::Label& status() { return screen.footer.statusLabel(); }
    bool statusIsError() const { return screen.footer.statusIsError(); }
    juce::Label& summary (int line) { return screen.inspector.summaryLine (line); }
    juce::Label& selection() { return screen.keys.selectionLabel(); }
    juce::TextButton& startButton() { return screen.footer.startButton(); }
    juce::TextButton& pluginUiButton() { return screen.instrument.pluginUiButton(); }
    juce::TextButton& rescanButton() { return screen.instrument.rescanButton(); }
    juce::TextButton& detectButton() { return screen.keys.detectKeysButton(); }
    juce::TextButton& includeButton() { return screen.inspector.includeButton(); }
    juce::TextButton& okButton() { return screen.footer.okButton(); }
    juce::TextButton& cancelButton() { return screen.footer.cancelButton(); }
    juce::TextButton& velocityMinus() { return screen.inspector.velocityMinusButton(); }
    juce::TextButton& velocityPlus() { return screen.inspector.velocityPlusButton(); }
    juce::TextButton& roundRobinMinus() { return screen.inspector.roundRobinMinusButton(); }
    juce::TextButton& roundRobinPlus() { return screen.inspector.roundRobinPlusButton(); }
    juce::Slider& noteLength() { return screen.timing.noteLengthSlider(); }
    juce::Slider& triggerInterval() { return screen.timing.triggerIntervalSlider(); }
    tanvo::editor::instrument::VirtualInstrumentSetupComponent::SamplingKeyboard& keyboard() { return screen.keys.keyboard(); }
    tanvo::editor::instrument::SetupVelocityMap& velocityMap() { return screen.inspector.velocityMap(); }
    const SamplingPlan& plan() const { return screen.plan; }
    const juce::BigInteger& selectedNotes() const { return screen.selectedNotes; }
    bool editSelectedNotes() const { return screen.editSelectedNotes; }

    void load() { screen.loadSelectedInstrument (false); }
    void loadAndShowWindow() { screen.loadSelectedInstrument (true); }
    void click (int key, juce::ModifierKeys mods = {}) { screen.keyClicked (key, mods); }
    void tick() { screen.timerCallback(); }
    void setStatusClock (std::function<double()> clock) { screen.footer.setClock (std::move (clock)); }
    void copyKey (int source, int target) { screen.copyNoteSettings (source, target); }
    void press (juce::Button& button) { button.onClick(); }
    void choose (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }
};

namespace tanvo::test
{
/** Waits for the posted start of a run and for an offline bounce to fill the matrix. */
inline bool finishRun (TanvoAudioProcessor& p)
{
    return pumpMessagesUntil ([&p] { return p.offlineJobActive.load() || p.hasRecordedSamples(); }) && finishJob (p);
}

/** Makes the instruments known to the next host, as a finished scan would. */
inline void makeInstrumentsKnown (const std::vector<juce::PluginDescription>& instruments)
{
    juce::KnownPluginList list;

    for (const auto& description : instruments)
        list.addType (description);

    tanvo::VirtualInstrumentHost::saveKnownPluginCache (list);
}

inline std::vector<juce::PluginDescription> describeTestInstruments (std::initializer_list<const char*> bundles)
{
    std::vector<juce::PluginDescription> instruments;

    for (auto* bundle : bundles)
        instruments.push_back (describeTestInstrument (bundle));

    return instruments;
}

inline void makeInstrumentsKnown (std::initializer_list<const char*> bundles)
{
    makeInstrumentsKnown (describeTestInstruments (bundles));
}

/** Stores the instrument as the one last chosen: the next setup screen reloads it by itself. */
inline void saveSelectedInstrument (const juce::PluginDescription& description)
{
    auto settings = tanvo::openUiSettingsFile();
    settings->setValue ("virtualInstrumentSelectedPlugin", description.createIdentifierString());
    settings->saveIfNeeded();
}

/** A standalone editor on a prepared processor whose host knows the given test instruments. */
struct SetupFixture
{
    explicit SetupFixture (std::initializer_list<const char*> bundles, int uiScale = 0)
        : SetupFixture (describeTestInstruments (bundles), uiScale)
    {
    }

    explicit SetupFixture (const std::vector<juce::PluginDescription>& instruments, int uiScale = 0)
    {
        // Each test starts from no stored setup, as a first start would.
        if (auto settings = tanvo::openUiSettingsFile())
        {
            // A copy: each removal saves at once, and the save replaces the set the keys live in.
            const auto keys = settings->getAllProperties().getAllKeys();

            for (const auto& key : keys)
                if (key.startsWith ("virtualInstrument") && key != "virtualInstrumentVST3CacheV1")
                    settings->removeValue (key);

            settings->saveIfNeeded();
        }

        // Nor any instrument reload an earlier run left unfinished.
        tanvo::getInstrumentReloadMarkFolder().deleteRecursively();

        makeInstrumentsKnown (instruments);
        editor = std::make_unique<tanvo::test::EditorFixture> (true, uiScale);
        prepare (*editor->processor, 48000.0, 512);
    }

    TanvoAudioProcessor& processor() { return *editor->processor; }

    SetupScreenProbe open()
    {
        editor->editor->openVirtualInstrumentSetup();
        auto* screen = TanvoEditorTestAccess::getVirtualInstrumentSetup (*editor->editor);
        EXPECT_NE (screen, nullptr);
        return { *screen };
    }

    /** Loads the listed instrument with this name through the screen and waits for it. */
    bool loadThroughScreen (SetupScreenProbe& probe, const juce::String& name)
    {
        for (int i = 0; i < probe.instrumentBox().getNumItems(); ++i)
            if (probe.instrumentBox().getItemText (i).endsWith (name))
                probe.instrumentBox().setSelectedItemIndex (i, juce::dontSendNotification);

        probe.load();
        return pumpMessagesUntil ([this] { return processor().getInstrumentHost().isInstrumentLoaded(); })
               && pumpMessagesUntil ([&probe] { return ! probe.status().getText().startsWith ("LOADING"); });
    }

    std::unique_ptr<tanvo::test::EditorFixture> editor;
};
} // namespace tanvo::test
