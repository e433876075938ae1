// The project chooser in a real window, used as a user does: a click into its file name box, the
// path typed there key by key, and one click on Open.

#include "EditorPictureSupport.h"
#include "WindowInputSupport.h"
#include "processor/SyntheticMatrix.h"
#include "support/ScratchFolder.h"

namespace
{
template <typename Type>
Type* findInside (juce::Component& within, const std::function<bool (Type&)>& wanted)
{
    if (auto* found = dynamic_cast<Type*> (&within); found != nullptr && wanted (*found))
        return found;

    for (auto* child : within.getChildren())
        if (auto* found = findInside<Type> (*child, wanted))
            return found;

    return nullptr;
}

/** The open chooser's parts a user works with. */
struct Chooser
{
    juce::Component::SafePointer<juce::FileChooserDialogBox> dialog;
    juce::TextEditor* nameBox = nullptr;
    juce::TextButton* openButton = nullptr;
    juce::FileListComponent* list = nullptr;

    /** Where the file's row of the list is, once the list has read its folder. */
    juce::Rectangle<int> rowOf (const juce::File& file) const
    {
        auto& contents = list->directoryContentsList;

        for (int i = 0; i < contents.getNumFiles(); ++i)
            if (contents.getFile (i) == file)
                return list->getRowPosition (i, true);

        return {};
    }
};

/** The chooser once it is on the screen, with its folder read; nothing when it did not come. */
std::optional<Chooser> waitForChooser (tanvo::test::EditorFixture& f)
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    Chooser chooser;

    const auto shown = f.runTimerUntil ([&] {
        chooser.dialog = modal.getNumModalComponents() > 0 ? dynamic_cast<juce::FileChooserDialogBox*> (modal.getModalComponent (0)) : nullptr;
        chooser.list = chooser.dialog != nullptr ? findInside<juce::FileListComponent> (*chooser.dialog, [] (auto&) { return true; }) : nullptr;
        return chooser.list != nullptr && chooser.dialog->isShowing() && ! chooser.list->directoryContentsList.isStillLoading();
    });

    if (! shown)
        return std::nullopt;

    chooser.nameBox = findInside<juce::TextEditor> (*chooser.dialog, [] (juce::TextEditor& box) {
        return dynamic_cast<juce::FileBrowserComponent*> (box.getParentComponent()) != nullptr;
    });
    chooser.openButton = findInside<juce::TextButton> (*chooser.dialog, [] (juce::TextButton& button) { return button.getButtonText() == "Open"; });
    return chooser;
}

/** A press and release of the left button at a point of the component, handed to its window as JUCE
    hands it those of the X server, with what the press posted handled before the release comes. */
void clickThroughWindow (juce::Component& target, juce::Point<int> at)
{
    auto* peer = target.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto position = peer->getComponent().getLocalPoint (&target, at).toFloat();
    const auto time = juce::Time::currentTimeMillis();
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    peer->handleMouseEvent (mouse, position, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, time);
    tanvo::test::dispatchPendingMessages();
    peer->handleMouseEvent (mouse, position, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, time + 80);
    tanvo::test::dispatchPendingMessages();
}

void clickThroughWindow (juce::Component& target)
{
    clickThroughWindow (target, target.getLocalBounds().getCentre());
}
} // namespace

// The chooser starts on the open project, whose row the list highlights. A path typed over it, or
// typed after a click on another row, opens with one click on Open; a row clicked after typing
// still puts its file in the box, and that file opens.
TEST (WindowProjectChooser, ATypedPathOpensWithOneClickOnOpen)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    const auto folder = tanvo::test::makeScratchFolder ("chooser-typed-path");
    const auto current = folder.getChildFile ("current.tanvo");
    const auto other = folder.getChildFile (juce::String::fromUTF8 ("\xe9\xbc\x93\xe3\x82\xad\xe3\x83\x83\xe3\x83\x88.tanvo")); // 鼓キット
    const auto typed = folder.getChildFile ("elsewhere").getChildFile ("typed.tanvo");
    ASSERT_TRUE (typed.getParentDirectory().createDirectory());
    juce::String message;

    // Listed beside the others, so that the screenshot shows a right-to-left name as it is read.
    const auto rightToLeft = folder.getChildFile (juce::String::fromUTF8 ("\xd8\xb7\xd8\xa8\xd9\x84_\xd8\xb3\xd9\x81\xd9\x84\xd9\x8a.tanvo")); // طبل_سفلي

    for (const auto& project : { current, other, rightToLeft, typed })
        ASSERT_TRUE (tanvo::test::saveSmallMatrixProject (project, juce::XmlElement ("EDITOR"), message)) << message;

    const struct Case
    {
        const char* what;
        bool clickRowFirst, clickRowAfterTyping;
        juce::File opened;
    } cases[] = {
        { "a path typed over the highlighted project", false, false, typed },
        { "a path typed after a click on another row", true, false, typed },
        { "another row clicked after typing", false, true, other },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        tanvo::test::EditorFixture f (true, 0);
        auto& editor = *f.editor;
        f.processor->projectPath = current.getFullPathName();
        tanvo::test::EditorWindow window (editor, "Tanvo typed path");
        ASSERT_TRUE (window.waitUntilShown (screen).has_value());

        ASSERT_TRUE (editor.keyPressed (juce::KeyPress ('o', juce::ModifierKeys::commandModifier, 0)));
        auto chooser = waitForChooser (f);
        ASSERT_TRUE (chooser.has_value()) << "no chooser opened";
        ASSERT_NE (chooser->nameBox, nullptr);
        ASSERT_NE (chooser->openButton, nullptr);
        ASSERT_TRUE (f.runTimerUntil ([&] { return chooser->list->getSelectedFile (0) == current; })) << "the chooser starts on the open project";

        // The window manager has placed and focused the chooser's window: a late focus change would
        // take the keys.
        ASSERT_TRUE (tanvo::test::focusWindowOf (screen, *chooser->list));

        if (c.clickRowFirst)
        {
            clickThroughWindow (*chooser->list, chooser->rowOf (other).getCentre());
            ASSERT_EQ (chooser->nameBox->getText(), other.getFileName());
        }

        clickThroughWindow (*chooser->nameBox);
        ASSERT_TRUE (chooser->nameBox->hasKeyboardFocus (false));
        tanvo::test::typeText (*chooser->nameBox, typed.getFullPathName());
        ASSERT_EQ (chooser->nameBox->getText(), typed.getFullPathName());

        if (c.clickRowAfterTyping)
        {
            clickThroughWindow (*chooser->list, chooser->rowOf (other).getCentre());
            ASSERT_EQ (chooser->nameBox->getText(), other.getFileName());
        }

        if (&c == cases)
        {
            // The box tells the dialog of its text on a later message: Open is lit for the typed
            // project once that has come and been painted.
            ASSERT_TRUE (f.runTimerUntil ([&chooser] { return chooser->openButton->isEnabled(); }));
            tanvo::test::pumpMessages (100);
            screen.takeScreenshot ("project-chooser-typed-path");
        }

        clickThroughWindow (*chooser->openButton);
        ASSERT_TRUE (f.runTimerUntil ([&chooser] { return chooser->dialog == nullptr; })) << "one click on Open left the chooser open";

        // Replacing the open project is asked first.
        ASSERT_TRUE (f.runTimerUntil ([&editor] { return TanvoEditorTestAccess::getProjectPrompt (editor) != nullptr; }));
        auto* prompt = TanvoEditorTestAccess::getProjectPrompt (editor);
        ASSERT_EQ (prompt->getPrimaryButton().getButtonText(), "OPEN");
        clickThroughWindow (prompt->getPrimaryButton());
        ASSERT_TRUE (f.runTimerUntil ([&editor] { return editor.statusMessage.getText() == "PROJECT OPENED"; }))
            << editor.statusMessage.getText();
        EXPECT_EQ (f.processor->projectPath, c.opened.getFullPathName());
    }

    folder.deleteRecursively();
}
