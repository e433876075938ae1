// The settings window's input mute, device type, one-size buffer list and player-instrument key.

#include "AudioSetupTestSupport.h"
#include "EditorTestSupport.h"

#include "editor/settings/MinimalAudioSettingsComponent.h"
#include "export/PlayerInstrumentWriter.h"

#include <sys/stat.h>

using namespace tanvo::editor;
using tanvo::editor::settings::makeBufferSizeList;
using tanvo::editor::settings::makeDeviceTypeList;
using tanvo::editor::settings::MinimalAudioSettingsComponent;
using tanvo::test::makeFakeDevice;
using tanvo::test::StudioRig;

namespace
{
/** A settings window on a rig whose input mute the window can read, sized like the editor. */
struct MutedRig
{
    // The mute is set before the window is built, since the window shows on opening what
    // getInputMuted returns. The callbacks capture this, so a MutedRig must stay where it was
    // built.
    explicit MutedRig (bool muted = true)
    {
        rig.inputMuted = muted;
        rig.context.getInputMuted = [this] { return rig.inputMuted; };

        MinimalAudioSettingsComponent::MessageBoxes boxes;
        boxes.warn = [this] (const juce::String& title, const juce::String& message) { warnings.add (title + ": " + message); };
        // Answers a confirmation with no, at once. Only the window built here gets this box; a
        // later open() without arguments passes an empty confirm.
        boxes.confirm = [] (const juce::String&, const juce::String&, std::function<void (bool)> done) { done (false); };
        open (boxes);
    }

    // Puts a fresh window on the same rig, so the devices, the mute and the recorded warnings
    // carry over. The new window is constructed before the assignment destroys the old one, and
    // references into the old window dangle from then on.
    void open (MinimalAudioSettingsComponent::MessageBoxes boxes = {})
    {
        if (boxes.warn == nullptr)
            boxes.warn = [this] (const juce::String& title, const juce::String& message) { warnings.add (title + ": " + message); };

        // The apply callback reports success before it returns, so a test can check the result of
        // OK straight after confirmOk().
        window = std::make_unique<MinimalAudioSettingsComponent> (
            rig.context, rig.processor, 0, [] (MinimalAudioSettingsComponent::ApplyCompletion done) { done (true, {}); }, [] {},
            [this] (bool devicesChosen) { closeRequests.add (devicesChosen); }, boxes);
        window->setBounds (0, 0, 700, 573);
    }

    // Declared before window so that it is destroyed after it: the window is built on the rig's
    // context and processor.
    StudioRig rig;
    std::unique_ptr<MinimalAudioSettingsComponent> window;
    juce::StringArray warnings;
    juce::Array<bool> closeRequests;
};

// Reads the rows by index, not by item ID, so the result also pins their order in the list.
juce::StringArray rowTexts (const juce::ComboBox& box)
{
    juce::StringArray texts;

    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add (box.getItemText (i));

    return texts;
}

// Permission bits of the file, or -1 if it cannot be read, which no real mode equals. The mask
// removes the file type: a regular file's 0100600 becomes 0600.
int fileMode (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}
} // namespace

//============================================================================== input mute
TEST (SettingsWindow, MuteInputShowsTheMuteAndOnlyTheUserLiftsIt)
{
    MutedRig f;
    auto& toggle = f.window->inputsOutputs.muteInputToggle;

    // Opening shows the mute a first start leaves, and leaves it.
    EXPECT_TRUE (toggle.getToggleState());
    // The rig is checked as well as the toggle, so a window that changed the mute merely by
    // opening would fail here.
    EXPECT_TRUE (f.rig.inputMuted);
    EXPECT_TRUE (toggle.isShowing() || toggle.isVisible());
    EXPECT_EQ (toggle.getProperties()["settingsHelpText"].toString(),
               "Silence every audio input. A first start mutes the input; LEARN and REC refuse while it is muted.");

    // The click is posted as a message, so the mute changes only once the messages are dispatched.
    toggle.triggerClick();
    tanvo::test::dispatchPendingMessages();
    EXPECT_FALSE (f.rig.inputMuted) << "the user unmutes";
    EXPECT_FALSE (toggle.getToggleState());

    // CANCEL puts back what was in force when the window opened, like every other value.
    f.window->cancel();
    EXPECT_TRUE (f.rig.inputMuted);

    // OK keeps the user's choice and stores it with the device state.
    f.open();
    // Reached through f.window again, because toggle belongs to the window that open() has just
    // replaced.
    f.window->inputsOutputs.muteInputToggle.triggerClick();
    tanvo::test::dispatchPendingMessages();
    // Counted after the click, so the higher count below has to come from OK itself.
    const auto saves = f.rig.deviceStateSaves;
    ASSERT_TRUE (f.window->confirmOk());
    EXPECT_FALSE (f.rig.inputMuted);
    EXPECT_GT (f.rig.deviceStateSaves, saves);

    // An unmuted input opens unmuted and may be muted on purpose.
    f.open();
    // The third window starts from the unmuted state that OK kept, so this click mutes.
    EXPECT_FALSE (f.window->inputsOutputs.muteInputToggle.getToggleState());
    f.window->inputsOutputs.muteInputToggle.triggerClick();
    tanvo::test::dispatchPendingMessages();
    EXPECT_TRUE (f.rig.inputMuted);
}

//============================================================================== device type
TEST (SettingsLists, DeviceTypesAndADeviceOfOneBufferSize)
{
    // The IDs follow the position in the list starting at 1, since a JUCE combo box takes 0 to
    // mean that nothing is selected. "JACK" is second and gets 2.
    const auto types = makeDeviceTypeList ({ "ALSA", "JACK" }, "JACK");
    ASSERT_EQ (types.items.size(), 2u);
    EXPECT_EQ (types.items[0].text, "ALSA");
    EXPECT_EQ (types.selectedId, 2);
    EXPECT_TRUE (types.enabled);
    EXPECT_FALSE (makeDeviceTypeList ({ "ALSA" }, "ALSA").enabled) << "nothing to choose";

    // A device that runs at one size only (JACK's period) offers that size alone.
    StudioRig rig;
    auto& server = tanvo::test::FakeAudioDeviceType::addTo (rig.manager, "Server", false);
    auto spec = makeFakeDevice ("system", 2, 2, { 48000.0 });
    spec.bufferSizes = { 256 };
    spec.defaultBufferSize = 256;
    server.addDevice (spec);
    rig.manager.setCurrentAudioDeviceType ("Server", true);
    ASSERT_NE (rig.manager.getCurrentAudioDevice(), nullptr);

    // Here the selected ID is the buffer size itself, 256, and not a position as in the device
    // type list.
    const auto one = makeBufferSizeList (rig.manager.getCurrentAudioDevice());
    ASSERT_EQ (one.items.size(), 1u);
    EXPECT_EQ (one.items[0].text, "256 Samples");
    EXPECT_EQ (one.selectedId, 256);
}

TEST (SettingsWindow, DeviceTypeChoiceOpensThatTypesDeviceAndCancelPutsItBack)
{
    MutedRig f (false);
    auto& other = tanvo::test::FakeAudioDeviceType::addTo (f.rig.manager, "Other", false);
    other.addDevice (makeFakeDevice ("Desk", 2, 2, { 48000.0 }));
    // The constructor's window was built before "Other" was added, so a new one is opened to list
    // both types.
    f.open();

    EXPECT_EQ (rowTexts (f.window->inputsOutputs.deviceTypeList), juce::StringArray ({ "Studio", "Other" }));
    EXPECT_EQ (f.window->inputsOutputs.deviceTypeList.getText(), "Studio");
    EXPECT_TRUE (f.window->inputsOutputs.deviceTypeList.isEnabled());

    // ID 2 is the second row, "Other". The synchronous notification runs the handler before the
    // call returns, so the device can be checked at once.
    f.window->inputsOutputs.deviceTypeList.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (f.rig.manager.getCurrentAudioDeviceType(), "Other");
    ASSERT_NE (f.rig.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (f.rig.manager.getCurrentAudioDevice()->getName(), "Desk");
    EXPECT_EQ (f.window->inputsOutputs.outputDeviceList.getText(), "Desk") << "the device lists follow the type";
    EXPECT_EQ (tanvo::test::setBitsOf (f.rig.manager.getCurrentAudioDevice()->getActiveInputChannels()), juce::Array<int> ({ 0, 1 }))
        << "every input open for the meters";

    // CANCEL has to restore more than the type: the separate input and output devices in use
    // before must be open again too.
    f.window->cancel();
    EXPECT_EQ (f.rig.manager.getCurrentAudioDeviceType(), "Studio");
    ASSERT_NE (f.rig.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (f.rig.current().inputDeviceName, "Interface In");
    EXPECT_EQ (f.rig.current().outputDeviceName, "Interface Out");
    EXPECT_TRUE (f.warnings.isEmpty()) << f.warnings.joinIntoString ("\n");
}

//============================================================================== player-instrument key
TEST (SettingsWindow, PlayerKeyFieldChecksStoresAndNeverShowsTheKey)
{
    // Removes a key that an earlier test or run may have left, as the first status check expects
    // none.
    tanvo::getUiSettingsFile().deleteFile();
    MutedRig f (false);
    auto& field = f.window->playerKey.field;
    const auto& status = f.window->playerKey.status;

    EXPECT_EQ (status.getText(), "NO PLAYER KEY");
    EXPECT_NE (field.getPasswordCharacter(), 0) << "typed digits show as dots";

    // The refused entries are made from this key: one digit short, which leaves 63, then the full
    // 64 with a letter at index 3 that is no hex digit.
    const juce::String goodKey ("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    const std::pair<juce::String, juce::String> refused[] = {
        { goodKey.dropLastCharacters (1), "KEY NEEDS 64 HEX DIGITS" },
        { goodKey.replaceSection (3, 1, "x"), "KEY NEEDS 64 HEX DIGITS" },
        { juce::String::repeatedString ("0", 64), "AN ALL-ZERO KEY IS UNUSABLE" },
    };

    for (const auto& [typed, message] : refused)
    {
        field.setText (typed, false);
        // Called directly, without the return key, so the result code can be checked along with
        // the status text. The field must come back empty even though the key was refused.
        EXPECT_NE (f.window->enterPlayerKey(), morvel::qvi::WrappingKeyEntry::stored);
        EXPECT_EQ (status.getText(), message);
        EXPECT_TRUE (field.isEmpty()) << "the typed text is not kept";
        EXPECT_FALSE (morvel::qvi::hasQviWrappingKey());
    }

    // A refused entry must not create the settings file either.
    EXPECT_FALSE (tanvo::getUiSettingsFile().existsAsFile());

    // Return in the field enters the key.
    field.setText (goodKey.toUpperCase(), false);
    // The text editor posts its return key notification as a message, so the key is entered only
    // when the messages are dispatched.
    field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    tanvo::test::dispatchPendingMessages();

    EXPECT_EQ (status.getText(), "PLAYER KEY SET");
    EXPECT_TRUE (field.isEmpty());
    EXPECT_TRUE (morvel::qvi::hasQviWrappingKey());
    // Only the owner may read or write the file that holds the key.
    EXPECT_EQ (fileMode (tanvo::getUiSettingsFile()), 0600);

    morvel::qvi::WrappingKey stored;
    // Reads the key back from the file rather than from the window. The bytes print as lower-case
    // hex without spaces, so matching goodKey also shows that typing it in upper case made no
    // difference.
    ASSERT_TRUE (morvel::qvi::readQviWrappingKey (tanvo::getUiSettingsFile(), stored));
    EXPECT_EQ (juce::String::toHexString (stored.bytes.data(), (int) stored.bytes.size(), 0), goodKey);

    // Nothing on the window shows the key, and CANCEL does not take an entered key back.
    for (auto* child : f.window->getChildren())
    {
        // The fragment is part of goodKey, and ignoring case also catches the upper-case form that
        // was typed.
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            EXPECT_FALSE (label->getText().containsIgnoreCase ("aabbccdd")) << label->getText();
        }
    }

    f.window->cancel();
    EXPECT_TRUE (morvel::qvi::hasQviWrappingKey());

    // A window opened later says a key is set, and shows nothing of it.
    f.open();
    // The status comes from the stored key, since nothing has been typed into this window.
    EXPECT_EQ (f.window->playerKey.status.getText(), "PLAYER KEY SET");
    EXPECT_TRUE (f.window->playerKey.field.isEmpty());
    // Takes the test key away again, so that later tests do not find it in the settings file.
    tanvo::getUiSettingsFile().deleteFile();
}
