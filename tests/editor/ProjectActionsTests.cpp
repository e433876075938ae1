#include "EditorPictureSupport.h"
#include "EditorTestSupport.h"
#include "ImportReviewSupport.h"
#include "SetupScreenTestSupport.h"

#include "processor/SyntheticMatrix.h"
#include "app/QuitRequest.h"
#include "instrument/TestInstruments.h"
#include "processor/ProjectInstrument.h"
#include "project/ProjectSessionSupport.h"
#include "project/ProjectWriting.h"
#include "support/FilePermissions.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <thread>

using tanvo::test::EditorFixture;

namespace
{
void fillSmallMatrix (TanvoAudioProcessor& p)
{
    tanvo::test::fillMatrix (p, { { -30.0f, -29.0f }, { -20.0f, -19.0f } });
}

bool runUntil (EditorFixture& f, const std::function<bool()>& condition)
{
    return f.runTimerUntil (condition);
}

bool runUntilIdle (EditorFixture& f)
{
    return runUntil (f, [&f] { return ! f.editor->isOperationRunning() && ! TanvoEditorTestAccess::hasPendingProjectAction (*f.editor); });
}

/** Choosers that answer with the paths the test lines up, and remember what they were asked. */
struct ScriptedChoosers
{
    explicit ScriptedChoosers (TanvoAudioProcessorEditor& editor)
    {
        TanvoEditorTestAccess::setFileChooserLauncher (editor, [this] (const TanvoAudioProcessorEditor::FileChooserRequest& request,
                                               std::function<void (juce::String)> callback)
        {
            requests.push_back (request);
            const auto answer = answers.empty() ? juce::String() : answers.front();

            if (! answers.empty())
                answers.erase (answers.begin());

            juce::MessageManager::callAsync ([callback, answer] { callback (answer); });
        });
    }

    std::vector<juce::String> answers;
    std::vector<TanvoAudioProcessorEditor::FileChooserRequest> requests;
};

void press (juce::Button& button)
{
    button.triggerClick();
    tanvo::test::dispatchPendingMessages();
    tanvo::test::dispatchPendingMessages();
}

/** Writes a project of the 2 x 2 session, changed first as the test needs, with that EDITOR element. */
void writeProject (const juce::File& project, const std::function<void (TanvoAudioProcessor&)>& change = {},
                   const juce::XmlElement& editorState = juce::XmlElement ("EDITOR"))
{
    TanvoAudioProcessor source;
    fillSmallMatrix (source);

    if (change != nullptr)
        change (source);

    juce::String message;
    ASSERT_TRUE (source.saveProject (project, editorState, message)) << message;
}

/** The two ways the user replaces the session: a New project, and the open of that project. */
struct SessionReplacement
{
    const char* name;
    std::function<void (EditorFixture&)> replaceSession;
};

std::vector<SessionReplacement> replacementsOfTheSession (const juce::File& project)
{
    return { { "New project", [] (EditorFixture& f) { f.editor->newProject(); } },
             { "project opened", [project] (EditorFixture& f) { f.editor->openProject (project); } } };
}

/** Asks for SAVE AS..., the chooser answering with the path: the question the editor asks then
    before writing, if any. */
tanvo::editor::ChoiceDialogComponent* questionOfSaveAs (EditorFixture& f, ScriptedChoosers& choosers, const juce::File& file)
{
    choosers.answers.push_back (file.getFullPathName());
    f.editor->saveProject (true);
    tanvo::test::dispatchPendingMessages(); // the chooser's answer
    return TanvoEditorTestAccess::getProjectPrompt (*f.editor);
}

/** Another user, for the tests that put their files in a shared folder (the administrator's only). */
constexpr uid_t anotherUser = 65534;

/** A folder that everyone may write and that is sticky, as /tmp is; an invalid File where it
    could not be made. */
juce::File makeSharedFolder (const tanvo::test::Scratch& scratch)
{
    const auto shared = scratch.file ("shared");
    return shared.createDirectory() && ::chmod (shared.getFullPathName().toRawUTF8(), 01777) == 0 ? shared : juce::File();
}

/** Gives the file to another user, with the permissions. */
bool giveToAnotherUser (const juce::File& file, mode_t mode)
{
    return ::chown (file.getFullPathName().toRawUTF8(), anotherUser, (gid_t) -1) == 0 && ::chmod (file.getFullPathName().toRawUTF8(), mode) == 0;
}

/** Saves the editor's session as the path through the chooser and waits for the save. */
void saveAs (EditorFixture& f, ScriptedChoosers& choosers, const juce::File& file)
{
    choosers.answers.push_back (file.getFullPathName());
    f.editor->saveProject (true);
    tanvo::test::dispatchPendingMessages(); // the chooser's answer
    ASSERT_TRUE (runUntilIdle (f));
    tanvo::test::dispatchPendingMessages();
}
} // namespace

TEST (EditorProjectActions, SaveReopenAndTheChangeSignature)
{
    tanvo::test::Scratch scratch;
    const auto project = scratch.file ("kit.tanvo");
    {
        EditorFixture f (true);
        ScriptedChoosers choosers (*f.editor);
        fillSmallMatrix (*f.processor);
        f.editor->cyclePlaybackOrder(); // VV, kept in the editor's element

        // Typed without the extension: the chooser starts in the documents folder and the file gets ".tanvo".
        saveAs (f, choosers, scratch.file ("kit"));
        ASSERT_EQ (choosers.requests.size(), 1u);
        EXPECT_EQ (choosers.requests[0].title, "Save Tanvo project");
        EXPECT_EQ (choosers.requests[0].pattern, "*.tanvo");
        EXPECT_EQ (choosers.requests[0].initialFile.getFileName(), "Untitled.tanvo");
        EXPECT_EQ (f.editor->statusMessage.getText(), "PROJECT SAVED");
        EXPECT_TRUE (project.existsAsFile());
        EXPECT_EQ (f.processor->projectPath, project.getFullPathName());
        EXPECT_FALSE (f.editor->hasUnsavedChanges());

        // Selecting and viewing changes nothing; the playback order does.
        f.editor->selectSlot (3, true);
        f.editor->selectSlotBank (1);
        EXPECT_FALSE (f.editor->hasUnsavedChanges());
        f.editor->cyclePlaybackOrder();
        EXPECT_TRUE (f.editor->hasUnsavedChanges());
        f.editor->cyclePlaybackOrder();
        f.editor->cyclePlaybackOrder();
        EXPECT_FALSE (f.editor->hasUnsavedChanges());

        // A plain save writes to the project's own path without a chooser.
        f.editor->saveProject (false);
        ASSERT_TRUE (runUntilIdle (f));
        EXPECT_EQ (choosers.requests.size(), 1u);
        EXPECT_EQ (f.editor->statusMessage.getText(), "PROJECT SAVED");
    }

    EditorFixture g (true);
    g.editor->openProject (project); // over an empty untitled session: no question
    EXPECT_EQ (TanvoEditorTestAccess::getProjectPrompt (*g.editor), nullptr);
    ASSERT_TRUE (runUntilIdle (g));
    EXPECT_EQ (g.editor->statusMessage.getText(), "PROJECT OPENED");
    EXPECT_EQ (g.processor->samples.size(), 4u);
    EXPECT_EQ (g.editor->getPlaybackOrderName(), "VV");
    EXPECT_EQ ((int) TanvoEditorTestAccess::getVelocitySlider (*g.editor).getValue(), 2);
    EXPECT_EQ ((int) TanvoEditorTestAccess::getRoundRobinSlider (*g.editor).getValue(), 2);
    EXPECT_EQ (g.processor->projectPath, project.getFullPathName());
    EXPECT_FALSE (g.editor->hasUnsavedChanges());
}

TEST (EditorProjectActions, SaveAsMovesTheCaptionTheRecentListAndLaterSavesToTheNewFile)
{
    tanvo::test::Scratch scratch;
    const auto fresh = scratch.file ("Fresh.tanvo"), take1 = scratch.file ("Take1.tanvo"), take2 = scratch.file ("Take2.tanvo");
    writeProject (take1);
    const auto bytesOf = [] (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    };

    // Save As of a new project, from the project menu.
    {
        EditorFixture f (true);
        ScriptedChoosers choosers (*f.editor);
        fillSmallMatrix (*f.processor);
        choosers.answers.push_back (fresh.getFullPathName());
        f.editor->handleProjectMenuResult (13);
        tanvo::test::dispatchPendingMessages();
        ASSERT_TRUE (runUntilIdle (f));
        EXPECT_EQ (f.editor->statusMessage.getText(), "PROJECT SAVED");
        EXPECT_TRUE (TanvoEditorTestAccess::getProjectButton (*f.editor).getButtonText().startsWith ("Fresh ")) << TanvoEditorTestAccess::getProjectButton (*f.editor).getButtonText();
        EXPECT_EQ (TanvoEditorTestAccess::getRecentProjects (*f.editor)[0], fresh.getFullPathName());
    }

    // Take1 opened, saved as Take2: the caption, the recent list and every later save follow Take2.
    EditorFixture f (true);
    ScriptedChoosers choosers (*f.editor);
    f.editor->openProject (take1);
    ASSERT_TRUE (runUntilIdle (f));
    EXPECT_TRUE (TanvoEditorTestAccess::getProjectButton (*f.editor).getButtonText().startsWith ("Take1 "));

    choosers.answers.push_back (take2.getFullPathName());
    f.editor->handleProjectMenuResult (13);
    tanvo::test::dispatchPendingMessages();
    ASSERT_TRUE (runUntilIdle (f));
    ASSERT_TRUE (take2.existsAsFile());
    EXPECT_TRUE (TanvoEditorTestAccess::getProjectButton (*f.editor).getButtonText().startsWith ("Take2 ")) << TanvoEditorTestAccess::getProjectButton (*f.editor).getButtonText();
    EXPECT_EQ (TanvoEditorTestAccess::getRecentProjects (*f.editor)[0], take2.getFullPathName());
    EXPECT_EQ (TanvoEditorTestAccess::getRecentProjects (*f.editor)[1], take1.getFullPathName());

    ASSERT_TRUE (tanvo::test::renderFolder().createDirectory());
    EXPECT_TRUE (tanvo::test::writeRenderPng (f.snapshot(), "project-caption-after-save-as"));

    // A change, then SAVE from the menu: Take2 is written, Take1 stays as it was.
    const auto take1Before = bytesOf (take1), take2Before = bytesOf (take2);
    f.editor->cyclePlaybackOrder();
    f.editor->handleProjectMenuResult (12);
    ASSERT_TRUE (runUntilIdle (f));
    EXPECT_EQ (f.editor->statusMessage.getText(), "PROJECT SAVED");
    EXPECT_EQ (choosers.requests.size(), 1u) << "a plain save asks for no file";
    EXPECT_EQ (bytesOf (take1), take1Before);
    EXPECT_NE (bytesOf (take2), take2Before);
    EXPECT_TRUE (TanvoEditorTestAccess::getProjectButton (*f.editor).getButtonText().startsWith ("Take2 "));
}

TEST (EditorProjectActions, PromptsBeforeReplacingTheSession)
{
    tanvo::test::Scratch scratch;
    const auto first = scratch.file ("first.tanvo");
    EditorFixture f (true);
    ScriptedChoosers choosers (*f.editor);
    fillSmallMatrix (*f.processor);
    saveAs (f, choosers, first);
    ASSERT_TRUE (first.existsAsFile());

    // A saved, unchanged project asks to replace it; CANCEL keeps it.
    f.editor->openProject (first);
    tanvo::test::dispatchPendingMessages();
    auto* prompt = TanvoEditorTestAccess::getProjectPrompt (*f.editor);
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getPrimaryButton().getButtonText(), "OPEN");
    EXPECT_FALSE (prompt->getCancelButton().isVisible());
    press (prompt->getSecondaryButton());
    EXPECT_EQ (TanvoEditorTestAccess::getProjectPrompt (*f.editor), nullptr);
    EXPECT_FALSE (f.editor->isOperationRunning());

    // A new project over unsaved changes asks to save; CANCEL keeps everything, DON'T SAVE resets.
    f.editor->cyclePlaybackOrder();
    ASSERT_TRUE (f.editor->hasUnsavedChanges());
    f.editor->newProject();
    prompt = TanvoEditorTestAccess::getProjectPrompt (*f.editor);
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getPrimaryButton().getButtonText(), "SAVE");
    EXPECT_EQ (prompt->getSecondaryButton().getButtonText(), "DON'T SAVE");
    press (prompt->getCancelButton());
    EXPECT_EQ (TanvoEditorTestAccess::getProjectPrompt (*f.editor), nullptr);
    EXPECT_EQ (f.processor->samples.size(), 4u);
    EXPECT_EQ (f.processor->projectPath, first.getFullPathName());

    f.editor->newProject();
    ASSERT_NE (TanvoEditorTestAccess::getProjectPrompt (*f.editor), nullptr);
    press (TanvoEditorTestAccess::getProjectPrompt (*f.editor)->getSecondaryButton());
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (TanvoEditorTestAccess::getProjectPrompt (*f.editor), nullptr);
    EXPECT_TRUE (f.processor->samples.empty());
    EXPECT_TRUE (f.processor->projectPath.isEmpty());
    EXPECT_FALSE (f.editor->hasUnsavedChanges());

    // An untitled session with samples asks to save before an open; SAVE asks for a file, and a
    // cancelled chooser leaves the open unrun.
    fillSmallMatrix (*f.processor);
    f.editor->openProject (first);
    prompt = TanvoEditorTestAccess::getProjectPrompt (*f.editor);
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getPrimaryButton().getButtonText(), "SAVE");
    const auto asked = choosers.requests.size();
    press (prompt->getPrimaryButton());
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (choosers.requests.size(), asked + 1);
    EXPECT_EQ (TanvoEditorTestAccess::getProjectPrompt (*f.editor), nullptr);
    EXPECT_FALSE (f.editor->isOperationRunning());
    EXPECT_TRUE (f.processor->projectPath.isEmpty());
}

TEST (EditorProjectActions, AProjectOpenedDuringAnImportReviewClosesTheReview)
{
    tanvo::test::Scratch scratch;
    const auto project = scratch.file ("kit.tanvo");
    writeProject (project);

    // Stems under review in an empty session (so no replace question was asked); a project
    // dropped meanwhile opens: its library must not be replaced by an IMPORT without the question.
    EditorFixture f (true);
    f.editor->openImportAnalysis (tanvo::test::makeReviewAnalysis (2, 2));
    ASSERT_NE (TanvoEditorTestAccess::getImportAnalysis (*f.editor), nullptr);
    f.editor->filesDropped ({ project.getFullPathName() }, 10, 10);
    ASSERT_TRUE (runUntilIdle (f));
    EXPECT_EQ (f.editor->statusMessage.getText(), "PROJECT OPENED");
    EXPECT_EQ (f.processor->samples.size(), 4u);
    EXPECT_EQ (TanvoEditorTestAccess::getImportAnalysis (*f.editor), nullptr);
}

TEST (EditorProjectActions, SavingUnderAnotherExtensionAsksBeforeReplacingTheProject)
{
    tanvo::test::Scratch scratch;
    const auto existing = scratch.file ("snare.tanvo");
    ASSERT_TRUE (existing.replaceWithText ("someone else's project"));

    EditorFixture f (true);
    ScriptedChoosers choosers (*f.editor);
    fillSmallMatrix (*f.processor);

    auto* prompt = questionOfSaveAs (f, choosers, scratch.file ("snare.wav"));
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getPrimaryButton().getButtonText(), "REPLACE");
    press (prompt->getSecondaryButton());
    EXPECT_FALSE (f.editor->isOperationRunning());
    EXPECT_EQ (existing.loadFileAsString(), "someone else's project");
    EXPECT_TRUE (f.processor->projectPath.isEmpty());

    prompt = questionOfSaveAs (f, choosers, scratch.file ("snare.wav"));
    ASSERT_NE (prompt, nullptr);
    press (prompt->getPrimaryButton());
    ASSERT_TRUE (runUntilIdle (f));
    EXPECT_EQ (f.editor->statusMessage.getText(), "PROJECT SAVED");
    EXPECT_EQ (f.processor->projectPath, existing.getFullPathName());
    EXPECT_NE (existing.loadFileAsString(), "someone else's project");
    EXPECT_FALSE (scratch.file ("snare.wav").exists());
}

TEST (EditorProjectActions, CtrlSOverAReadOnlyProjectSaysSoAndKeepsItAndSaveAsStillSaves)
{
    tanvo::test::Scratch scratch;
    const auto project = scratch.file ("Locked.tanvo"), copy = scratch.file ("Copy.tanvo");
    writeProject (project);
    ASSERT_EQ (::chmod (project.getFullPathName().toRawUTF8(), 0400), 0);
    juce::MemoryBlock before;
    ASSERT_TRUE (project.loadFileAsData (before));

    for (const auto preset : { 0, 2 })
    {
        EditorFixture f (true, preset);
        ScriptedChoosers choosers (*f.editor);
        f.editor->openProject (project);
        ASSERT_TRUE (runUntilIdle (f));
        ASSERT_EQ (f.editor->statusMessage.getText(), "PROJECT OPENED");
        f.editor->cyclePlaybackOrder();

        EXPECT_TRUE (f.editor->keyPressed (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)));
        ASSERT_TRUE (runUntilIdle (f));
        EXPECT_TRUE (choosers.requests.empty());
        EXPECT_EQ (f.editor->statusMessage.getText(), "SAVE FAILED: Project file is read-only; use SAVE AS to save elsewhere");
        EXPECT_TRUE (f.editor->hasUnsavedChanges());
        juce::MemoryBlock after;
        ASSERT_TRUE (project.loadFileAsData (after));
        EXPECT_TRUE (after == before);
        EXPECT_EQ (tanvo::test::permissionsOf (project), 0400);
        EXPECT_EQ (tanvo::test::countSaveLeftovers (scratch.folder), 0);

        ASSERT_TRUE (tanvo::test::renderFolder().createDirectory());
        EXPECT_TRUE (tanvo::test::writeRenderPng (f.snapshot(), juce::String ("status-read-only-project-") + (preset == 0 ? "100" : "200")));

        // SAVE AS... writes the session elsewhere, and later saves go there.
        saveAs (f, choosers, copy);
        EXPECT_EQ (f.editor->statusMessage.getText(), "PROJECT SAVED");
        EXPECT_EQ (f.processor->projectPath, copy.getFullPathName());
        EXPECT_FALSE (f.editor->hasUnsavedChanges());
        copy.deleteFile();
    }
}

TEST (EditorProjectActions, CtrlSOnAProjectOpenedThroughALinkSavesTheProjectTheLinkNames)
{
    tanvo::test::Scratch scratch;
    const auto real = scratch.file ("real/Kit.tanvo"), link = scratch.file ("Kit.tanvo");
    ASSERT_TRUE (real.getParentDirectory().createDirectory());
    writeProject (real);
    ASSERT_EQ (::symlink ("real/Kit.tanvo", link.getFullPathName().toRawUTF8()), 0);

    {
        EditorFixture f (true);
        f.editor->openProject (link);
        ASSERT_TRUE (runUntilIdle (f));
        f.editor->cyclePlaybackOrder(); // VV
        EXPECT_TRUE (f.editor->keyPressed (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)));
        ASSERT_TRUE (runUntilIdle (f));
        EXPECT_EQ (f.editor->statusMessage.getText(), "PROJECT SAVED");
        EXPECT_EQ (f.processor->projectPath, link.getFullPathName());
    }

    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (link.getLinkedTarget(), real);
    EXPECT_EQ (tanvo::test::countSaveLeftovers (scratch.folder) + tanvo::test::countSaveLeftovers (real.getParentDirectory()), 0);

    EditorFixture g (true);
    g.editor->openProject (real);
    ASSERT_TRUE (runUntilIdle (g));
    EXPECT_EQ (g.editor->getPlaybackOrderName(), "VV");
}

TEST (EditorProjectActions, AProjectWhoseFolderAndNameAreNotUtf8IsSavedWhereItWasOpenedFrom)
{
    // Names from older systems carry bytes that are not UTF-8; a byte after the folder's "\xff"
    // was the separator, which a walk of the path as text stepped over.
    tanvo::test::Scratch scratch;
    const auto bytesName = [] (const juce::File& folder, const char* name) {
        return juce::File (folder.getFullPathName() + "/" + juce::String::fromUTF8 (name, (int) std::strlen (name)));
    };
    const auto folder = bytesName (scratch.folder, "p\xff\xfe");
    const auto project = bytesName (folder, "p\xff\xfe.tanvo");
    ASSERT_EQ (::mkdir (folder.getFullPathName().toRawUTF8(), 0700), 0);
    writeProject (scratch.file ("plain.tanvo"));
    ASSERT_EQ (::rename (scratch.file ("plain.tanvo").getFullPathName().toRawUTF8(), project.getFullPathName().toRawUTF8()), 0);

    {
        EditorFixture f (true);
        f.editor->openProject (project);
        ASSERT_TRUE (runUntilIdle (f));
        ASSERT_EQ (f.editor->statusMessage.getText(), "PROJECT OPENED");
        f.editor->cyclePlaybackOrder(); // VV

        EXPECT_TRUE (f.editor->keyPressed (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)));
        ASSERT_TRUE (runUntilIdle (f));
        EXPECT_EQ (f.editor->statusMessage.getText(), "PROJECT SAVED");
        EXPECT_FALSE (f.editor->hasUnsavedChanges());
        EXPECT_EQ (f.processor->projectPath.toStdString(), project.getFullPathName().toStdString());
    }

    // Saved in place: the folder holds the project alone, and nothing was made beside the folder.
    const auto countEntries = [] (const juce::File& in)
    {
        int count = 0;

        for ([[maybe_unused]] const auto& entry : juce::RangedDirectoryIterator (in, false, "*", juce::File::findFilesAndDirectories))
            ++count;

        return count;
    };

    EXPECT_EQ (countEntries (scratch.folder), 1);
    EXPECT_EQ (countEntries (folder), 1);

    EditorFixture g (true);
    g.editor->openProject (project);
    ASSERT_TRUE (runUntilIdle (g));
    EXPECT_EQ (g.editor->getPlaybackOrderName(), "VV");
}

TEST (EditorProjectActions, CtrlSOverALinkAnotherUserPutAtTheProjectsNameInASharedFolderIsRefused)
{
    // Another user replaces the opened project with a link in a folder everyone may write: the
    // save would overwrite the user's notes, or land in that user's own file for them to read.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the administrator, to give a link to another user";

    tanvo::test::Scratch scratch;
    const auto shared = makeSharedFolder (scratch), project = shared.getChildFile ("song.tanvo");
    const auto notes = scratch.file ("home/notes.txt"), theirs = shared.getChildFile ("theirs.txt");
    ASSERT_TRUE (shared.isDirectory() && notes.getParentDirectory().createDirectory());
    ASSERT_TRUE (notes.replaceWithText ("my notes") && theirs.replaceWithText ("their file"));
    ASSERT_EQ (::chmod (notes.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (giveToAnotherUser (theirs, 0666));

    for (const auto& target : { notes, theirs })
    {
        SCOPED_TRACE (target.getFileName());
        project.deleteFile();
        writeProject (project);
        const auto textBefore = target.loadFileAsString();
        const auto modeBefore = tanvo::test::permissionsOf (target);

        EditorFixture f (true);
        f.editor->openProject (project);
        ASSERT_TRUE (runUntilIdle (f));
        ASSERT_EQ (f.editor->statusMessage.getText(), "PROJECT OPENED");

        ASSERT_TRUE (project.deleteFile());
        ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), project.getFullPathName().toRawUTF8()), 0);
        ASSERT_EQ (::lchown (project.getFullPathName().toRawUTF8(), anotherUser, (gid_t) -1), 0);

        f.editor->cyclePlaybackOrder();
        EXPECT_TRUE (f.editor->keyPressed (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)));
        ASSERT_TRUE (runUntilIdle (f));
        EXPECT_EQ (f.editor->statusMessage.getText(), "SAVE FAILED: Project file is another user's link; use SAVE AS to save elsewhere");
        EXPECT_TRUE (f.editor->hasUnsavedChanges());
        EXPECT_EQ (target.loadFileAsString(), textBefore);
        EXPECT_EQ (tanvo::test::permissionsOf (target), modeBefore);
        EXPECT_EQ (project.getLinkedTarget(), target);
        EXPECT_EQ (tanvo::test::countSaveLeftovers (shared) + tanvo::test::countSaveLeftovers (notes.getParentDirectory()), 0);

        ASSERT_TRUE (tanvo::test::renderFolder().createDirectory());
        EXPECT_TRUE (tanvo::test::writeRenderPng (f.snapshot(), "status-another-users-link"));
    }
}

TEST (EditorProjectActions, CtrlSNeverHandsTheProjectToAFileAnotherUserPutAtItsNameInASharedFolder)
{
    // In a folder everyone may write, another user puts a 0666 file of their own at the project's
    // name (after a cleaner removed the user's): replaced with its owner and mode, the user's
    // project would be theirs. It is refused whenever it comes, and stays theirs as it was.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the administrator, to give a file to another user";

    tanvo::test::Scratch scratch;
    const auto shared = makeSharedFolder (scratch), project = shared.getChildFile ("song.tanvo");
    ASSERT_TRUE (shared.isDirectory());

    const auto putTheirs = [&project]
    {
        project.deleteFile();
        ASSERT_TRUE (project.replaceWithText ("their file") && giveToAnotherUser (project, 0666));
    };

    const struct
    {
        const char* name;
        std::optional<tanvo::project::ProjectSaveStep> step; // none: before the save
    } moments[] = {
        { "there before the save", std::nullopt },
        { "put there as the saved file takes the project's permissions", tanvo::project::ProjectSaveStep::beforeAttributes },
        { "put there just before the saved file replaces the project", tanvo::project::ProjectSaveStep::beforeReplace },
    };

    const juce::ScopeGuard noHook { [] { tanvo::project::detail::duringProjectSave = nullptr; } };

    for (const auto& moment : moments)
    {
        SCOPED_TRACE (moment.name);
        project.deleteFile();
        writeProject (project);

        EditorFixture f (true);
        f.editor->openProject (project);
        ASSERT_TRUE (runUntilIdle (f));
        ASSERT_EQ (f.editor->statusMessage.getText(), "PROJECT OPENED");
        f.editor->cyclePlaybackOrder();

        if (moment.step.has_value())
            tanvo::project::detail::duringProjectSave = [&putTheirs, step = *moment.step] (const juce::File&, tanvo::project::ProjectSaveStep now) {
                if (now == step)
                    putTheirs();
            };
        else
            putTheirs();

        EXPECT_TRUE (f.editor->keyPressed (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)));
        ASSERT_TRUE (runUntilIdle (f));
        tanvo::project::detail::duringProjectSave = nullptr;

        EXPECT_EQ (f.editor->statusMessage.getText(), "SAVE FAILED: Project file is another user's; use SAVE AS to save elsewhere");
        EXPECT_TRUE (f.editor->hasUnsavedChanges());
        EXPECT_EQ (project.loadFileAsString(), "their file");
        struct stat theirs {};
        ASSERT_EQ (::stat (project.getFullPathName().toRawUTF8(), &theirs), 0);
        EXPECT_EQ (theirs.st_uid, anotherUser);
        EXPECT_EQ (theirs.st_mode & 07777, 0666u);
        EXPECT_EQ (tanvo::test::countSaveLeftovers (shared), 0);

        ASSERT_TRUE (tanvo::test::renderFolder().createDirectory());
        EXPECT_TRUE (tanvo::test::writeRenderPng (f.snapshot(), "status-another-users-file"));
    }
}

TEST (EditorProjectActions, SaveAsOntoAnotherUsersLinkOrFileInASharedFolderSaysToChooseAnotherName)
{
    // The save would refuse the name: it is said at once, without asking to replace what is there
    // first, and the advice is to choose again, not to use the SAVE AS just used.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the administrator, to give a link or a file to another user";

    tanvo::test::Scratch scratch;
    const auto shared = makeSharedFolder (scratch), elsewhere = scratch.file ("elsewhere");
    ASSERT_TRUE (shared.isDirectory() && elsewhere.createDirectory());

    const auto link = shared.getChildFile ("Link.tanvo"), file = shared.getChildFile ("File.tanvo");
    const auto linkTarget = elsewhere.getChildFile ("Link.tanvo");
    ASSERT_EQ (::symlink (linkTarget.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::lchown (link.getFullPathName().toRawUTF8(), anotherUser, (gid_t) -1), 0);
    ASSERT_TRUE (file.replaceWithText ("their file") && giveToAnotherUser (file, 0666));

    const struct
    {
        juce::File chosen;
        const char* status;
    } cases[] = {
        { link, "SAVE FAILED: Project file is another user's link; choose another name or folder" },
        { file, "SAVE FAILED: Project file is another user's; choose another name or folder" },
    };

    for (const auto preset : { 0, 2 })
    {
        EditorFixture f (true, preset);
        ScriptedChoosers choosers (*f.editor);
        fillSmallMatrix (*f.processor);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.chosen.getFileName());
            EXPECT_EQ (questionOfSaveAs (f, choosers, c.chosen), nullptr) << "asked to replace a name the save refuses";
            ASSERT_TRUE (runUntilIdle (f));
            EXPECT_EQ (f.editor->statusMessage.getText(), c.status);
            EXPECT_TRUE (f.processor->projectPath.isEmpty());
        }

        EXPECT_FALSE (linkTarget.exists());
        EXPECT_EQ (file.loadFileAsString(), "their file");
        EXPECT_EQ (tanvo::test::countSaveLeftovers (shared) + tanvo::test::countSaveLeftovers (elsewhere), 0);

        ASSERT_TRUE (tanvo::test::renderFolder().createDirectory());
        EXPECT_TRUE (tanvo::test::writeRenderPng (f.snapshot(), juce::String ("status-save-as-another-users-file-") + (preset == 0 ? "100" : "200")));
    }
}

TEST (EditorProjectActions, SaveAsOntoANameALinkHoldsAsksAsForAFile)
{
    // The chooser asks only about a name that leads to a file: a link to nothing is a free name
    // to it, and a save through the link would make a file where the link points.
    tanvo::test::Scratch scratch;
    const auto elsewhere = scratch.file ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto link = scratch.file ("Take.tanvo"), target = elsewhere.getChildFile ("Take.tanvo");
    ASSERT_EQ (::symlink ("elsewhere/Take.tanvo", link.getFullPathName().toRawUTF8()), 0);

    EditorFixture f (true);
    ScriptedChoosers choosers (*f.editor);
    fillSmallMatrix (*f.processor);

    // CANCEL: nothing is made.
    auto* prompt = questionOfSaveAs (f, choosers, link);
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getPrimaryButton().getButtonText(), "REPLACE");
    press (prompt->getSecondaryButton());
    EXPECT_FALSE (f.editor->isOperationRunning());
    EXPECT_FALSE (target.exists());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (f.processor->projectPath.isEmpty());

    // REPLACE: the project is saved where the link points, and the link stays.
    prompt = questionOfSaveAs (f, choosers, link);
    ASSERT_NE (prompt, nullptr);
    press (prompt->getPrimaryButton());
    ASSERT_TRUE (runUntilIdle (f));
    EXPECT_EQ (f.editor->statusMessage.getText(), "PROJECT SAVED");
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_EQ (link.getLinkedTarget(), target);

    // Now that it leads to a file, the chooser has asked already: no second question.
    f.editor->cyclePlaybackOrder();
    EXPECT_EQ (questionOfSaveAs (f, choosers, link), nullptr);
    ASSERT_TRUE (runUntilIdle (f));
    EXPECT_EQ (f.editor->statusMessage.getText(), "PROJECT SAVED");
    EXPECT_FALSE (f.editor->hasUnsavedChanges());
}

TEST (EditorProjectActions, AnActionAskedForDuringAnOperationWaitsAndThenRuns)
{
    tanvo::test::Scratch scratch;
    const auto project = scratch.file ("wait.tanvo");
    writeProject (project);

    EditorFixture f (true);
    std::atomic<bool> release { false };
    f.editor->startBackgroundOperation ("AUTO TRIM", [&release] (BackgroundOperationProgress&, juce::String&)
    {
        while (! release.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        return true;
    }, nullptr, false, nullptr);

    f.editor->openProject (project);
    EXPECT_TRUE (TanvoEditorTestAccess::hasPendingProjectAction (*f.editor));
    EXPECT_EQ (f.editor->statusMessage.getText(),
               juce::String::fromUTF8 ("PROJECT ACTION PENDING \xe2\x80\x94 FINISHING CURRENT OPERATION"));

    f.editor->newProject(); // a further action is dropped
    f.runTimer (100.0);
    EXPECT_TRUE (f.processor->samples.empty());

    release = true;
    ASSERT_TRUE (runUntil (f, [&f] { return f.editor->statusMessage.getText() == "PROJECT OPENED" && ! f.editor->isOperationRunning(); }));
    EXPECT_EQ (f.processor->samples.size(), 4u);
    EXPECT_EQ (TanvoEditorTestAccess::getProjectPrompt (*f.editor), nullptr);
}

TEST (EditorProjectActions, ACorruptEditorElementRefusesTheOpenAndKeepsTheSession)
{
    tanvo::test::Scratch scratch;
    const auto good = scratch.file ("good.tanvo");
    juce::XmlElement editorState ("EDITOR");
    editorState.setAttribute ("viewStart", 0.5);
    writeProject (good, {}, editorState);

    for (const auto* attribute : { "viewStart", "viewEnd", "exportRate" })
    {
        const auto bad = scratch.file (juce::String (attribute) + ".tanvo");
        tanvo::test::rewriteProject (good, bad, [attribute] (juce::XmlElement& root)
        {
            root.getChildByName ("EDITOR")->setAttribute (attribute, "nan");
        });

        EditorFixture f (true);
        tanvo::test::fillMatrix (*f.processor, { { -12.0f } });
        const auto before = tanvo::test::fingerprint (*f.processor);

        f.editor->openProject (bad);
        tanvo::test::dispatchPendingMessages();

        // The one-cell session with a sample asks to save first; DON'T SAVE goes on to the open.
        ASSERT_NE (TanvoEditorTestAccess::getProjectPrompt (*f.editor), nullptr);
        press (TanvoEditorTestAccess::getProjectPrompt (*f.editor)->getSecondaryButton());
        ASSERT_TRUE (runUntilIdle (f));
        tanvo::test::dispatchPendingMessages();
        EXPECT_EQ (f.editor->statusMessage.getText(), "OPEN FAILED: Invalid project number") << attribute;
        EXPECT_EQ (tanvo::test::fingerprint (*f.processor), before) << attribute;
        EXPECT_TRUE (f.processor->projectPath.isEmpty());
    }
}

namespace
{
struct QuitEnvironment : tanvo::QuitRequest::Environment
{
    bool dismissModalComponents() override { return false; }
    void requestQuitAfter (int) override {}
    tanvo::EditorProjectActions* findEditor() override { return editor; }
    void quitNow() override { ++quits; }

    tanvo::EditorProjectActions* editor = nullptr;
    int quits = 0;
};
} // namespace

TEST (EditorProjectActions, TheQuitRequestAndTheCommandLineReachTheEditor)
{
    tanvo::test::Scratch scratch;
    const auto project = scratch.file ("cli.tanvo");
    writeProject (project);

    EditorFixture f (true);
    juce::Component* component = f.editor.get();
    auto* actions = dynamic_cast<tanvo::EditorProjectActions*> (component);
    ASSERT_NE (actions, nullptr);

    // The application hands the command line's project to the editor.
    actions->openProject (project);
    ASSERT_TRUE (runUntilIdle (f));
    EXPECT_EQ (f.processor->samples.size(), 4u);

    QuitEnvironment environment;
    environment.editor = actions;
    tanvo::QuitRequest quit (environment);

    // Unchanged: quits at once.
    quit.request();
    EXPECT_EQ (environment.quits, 1);

    // Changed: the editor asks; CANCEL stays, DON'T SAVE quits.
    f.editor->cyclePlaybackOrder();
    quit.request();
    EXPECT_EQ (environment.quits, 1);
    ASSERT_NE (TanvoEditorTestAccess::getProjectPrompt (*f.editor), nullptr);
    press (TanvoEditorTestAccess::getProjectPrompt (*f.editor)->getCancelButton());
    EXPECT_EQ (environment.quits, 1);

    quit.request();
    ASSERT_NE (TanvoEditorTestAccess::getProjectPrompt (*f.editor), nullptr);
    press (TanvoEditorTestAccess::getProjectPrompt (*f.editor)->getSecondaryButton());
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (environment.quits, 2);
    EXPECT_TRUE (quit.isConfirmed());
}

TEST (EditorProjectActions, InputsTheDeviceLacksAreReportedAfterAnOpen)
{
    tanvo::test::Scratch scratch;

    for (const auto stereo : { true, false })
    {
        const auto project = scratch.file (stereo ? "stereo.tanvo" : "mono.tanvo");
        writeProject (project, [stereo] (TanvoAudioProcessor& source)
        {
            source.slots[0].input = 11;
            source.slots[0].stereo = stereo;
            source.setNoiseFloor (3, { -61.0f, true });
        });

        EditorFixture f (true);
        TanvoEditorTestAccess::setInputChannelCounter (*f.editor, [] { return 12; });
        f.editor->openProject (project);
        ASSERT_EQ (TanvoEditorTestAccess::getProjectPrompt (*f.editor), nullptr);
        ASSERT_TRUE (runUntilIdle (f));

        if (stereo)
        {
            // The pair needs 13 inputs: the slot is named, every floor must be learned again.
            EXPECT_EQ (f.editor->statusMessage.getText(),
                       f.processor->getSlotName (0) + ": saved input is unavailable. Review input routing before recording.");
            EXPECT_FALSE (f.processor->getNoiseFloor (3).learned);
            ASSERT_NE (TanvoEditorTestAccess::getPresetFallbackDialog (*f.editor), nullptr);
        }
        else
        {
            EXPECT_EQ (f.editor->statusMessage.getText(), "PROJECT OPENED");
            EXPECT_TRUE (f.processor->getNoiseFloor (3).learned);
            EXPECT_EQ (TanvoEditorTestAccess::getPresetFallbackDialog (*f.editor), nullptr);
        }
    }
}

TEST (EditorProjectActions, AnInstrumentThatCannotBeRestoredIsReportedAndKeptForTheNextSave)
{
    tanvo::test::Scratch scratch;
    const auto project = scratch.file ("instrument.tanvo");
    juce::XmlElement editorState ("EDITOR");
    auto* instrument = editorState.createNewChildElement ("INSTRUMENT");
    instrument->setAttribute ("identifier", "VST3-Ghost-00000000-00000000");
    instrument->setAttribute ("name", "Ghost");
    writeProject (project, {}, editorState);

    EditorFixture f (true);
    ScriptedChoosers choosers (*f.editor);
    f.editor->openProject (project);
    // The open installs the library on its worker: the count is read under the library's lock.
    ASSERT_TRUE (runUntil (f, [&f]
    {
        const std::lock_guard<std::mutex> guard (f.processor->libraryLock);
        return f.processor->samples.size() == 4 && ! f.editor->isOperationRunning();
    }));
    tanvo::test::dispatchPendingMessages();
    f.runTimer (16.0);

    EXPECT_TRUE (f.editor->statusMessage.getText().startsWith ("Instrument unavailable: Ghost.")) << f.editor->statusMessage.getText();
    EXPECT_FALSE (TanvoEditorTestAccess::getProcessingOverlay (*f.editor).isVisible());
    EXPECT_FALSE (f.editor->hasUnsavedChanges());

    // The next save writes the instrument element again.
    f.editor->saveProject (false);
    ASSERT_TRUE (runUntilIdle (f));
    EXPECT_EQ (f.editor->statusMessage.getText(), "PROJECT SAVED");
    const auto stored = juce::parseXML (f.processor->getEditorStateText());
    ASSERT_NE (stored, nullptr);
    ASSERT_NE (stored->getChildByName ("INSTRUMENT"), nullptr);
    EXPECT_EQ (stored->getChildByName ("INSTRUMENT")->getStringAttribute ("name"), "Ghost");
}

// A project whose instrument is gone (its bundle moved away) or broken (its binary replaced): the
// open says so in the program's words, in a dialog that stays until the user has read it, and
// unloads the instrument of the session before. The setup screen loads nothing by itself and shows
// no other instrument as chosen (not the one chosen last in another session), Esc keeps the
// project's routes and Ctrl+S stores them with the project's instrument, which comes back with its
// routes once its bundle does. Until then the user can choose another from the list. The two cases
// render at 100 % and 200 %: what is shown is the same.
TEST (EditorProjectActions, AProjectWhoseInstrumentIsMissingKeepsItAndItsRoutes)
{
    const auto unavailable = juce::String ("Instrument unavailable: Tanvo Test Sine. Recorded audio is available; "
                                           "instrument state is retained in the project.");
    const auto twoBus = tanvo::test::describeTestInstrument ("TanvoTestTwoBus");

    for (const auto replaceBinary : { false, true })
    {
        SCOPED_TRACE (replaceBinary ? "binary replaced" : "bundle moved away");
        tanvo::test::Scratch scratch;

        // A bundle of its own, never loaded in this process before: JUCE keeps every binary it has
        // seen, failed or not, by its path.
        const auto bundle = scratch.file (replaceBinary ? "plugins replaced" : "plugins moved").getChildFile ("TanvoTestSine.vst3");
        ASSERT_TRUE (juce::File (TANVO_TEST_VST3_DIR).getChildFile ("TanvoTestSine.vst3").copyDirectoryTo (bundle));
        auto sine = tanvo::test::describeTestInstrument ("TanvoTestSine");
        sine.fileOrIdentifier = bundle.getFullPathName();
        tanvo::test::makeInstrumentsKnown (std::vector<juce::PluginDescription> { sine, twoBus });
        tanvo::test::saveSelectedInstrument (twoBus);

        // Without its description: the test instruments share one binary, and so one plug-in id,
        // by which a project finds its instrument installed elsewhere.
        juce::XmlElement editorState ("EDITOR");
        auto* instrument = editorState.createNewChildElement ("INSTRUMENT");
        instrument->setAttribute ("identifier", sine.createIdentifierString());
        instrument->setAttribute ("name", sine.name);
        juce::XmlElement state ("TANVO_TEST_INSTRUMENT");
        state.setAttribute ("counter", 7);
        instrument->setAttribute ("state", tanvo::test::hostStateFor (state).toBase64Encoding());
        const auto project = scratch.file ("missing instrument.tanvo");
        writeProject (project, [] (TanvoAudioProcessor& p)
        {
            p.routeBus[0] = 0;
            p.routeBus[3] = 0;
        }, editorState);

        const auto away = scratch.file ("moved away");

        const auto binary = bundle.getChildFile ("Contents/x86_64-linux/TanvoTestSine.so");
        ASSERT_TRUE (replaceBinary ? binary.replaceWithText ("not a plug-in") : bundle.moveFileTo (away));

        const auto renderScale = juce::String (replaceBinary ? "-200" : "-100");

        {
            EditorFixture f (true, replaceBinary ? 2 : 0);
            tanvo::test::prepare (*f.processor, 48000.0, 512);
            auto& host = f.processor->getInstrumentHost();
            ASSERT_TRUE (tanvo::test::loadAndWait (host, twoBus).ok) << "the session's instrument before the open";

            // The loaded instrument is an unsaved change of the session: DON'T SAVE.
            f.editor->openProject (project);
            tanvo::test::dispatchPendingMessages();
            auto* prompt = TanvoEditorTestAccess::getProjectPrompt (*f.editor);
            ASSERT_NE (prompt, nullptr);
            press (prompt->getSecondaryButton());
            ASSERT_TRUE (runUntil (f, [&f]
            {
                return ! f.editor->isOperationRunning() && ! TanvoEditorTestAccess::hasPendingProjectAction (*f.editor)
                       && TanvoEditorTestAccess::getChoiceDialog (*f.editor) != nullptr;
            })) << f.editor->statusMessage.getText();
            EXPECT_EQ (f.editor->statusMessage.getText(), unavailable);
            EXPECT_FALSE (host.isInstrumentLoaded()) << host.getLoadedInstrumentName() << " is not the project's instrument";
            EXPECT_EQ (f.processor->routeBus[0].load(), 0);
            EXPECT_EQ (f.processor->routeBus[3].load(), 0);

            // The sentence whole, until OK.
            auto* dialog = TanvoEditorTestAccess::getChoiceDialog (*f.editor);
            ASSERT_NE (dialog, nullptr);
            EXPECT_EQ (dialog->getTitle(), "INSTRUMENT NOT RESTORED");
            EXPECT_EQ (dialog->getMessage(), unavailable);
            EXPECT_FALSE (dialog->getSecondaryButton().isVisible());
            EXPECT_FALSE (dialog->getCancelButton().isVisible());
            f.runTimer (5000.0);
            ASSERT_EQ (TanvoEditorTestAccess::getChoiceDialog (*f.editor), dialog);

            tanvo::test::renderFolder().createDirectory();
            EXPECT_TRUE (tanvo::test::writeRenderPng (f.snapshot(), "instrument-not-restored" + renderScale));

            press (dialog->getPrimaryButton());
            EXPECT_EQ (TanvoEditorTestAccess::getChoiceDialog (*f.editor), nullptr);

            // The setup screen offers what is there, says what is missing and loads nothing. Its
            // list shows the missing instrument's name, faded, and no entry as chosen; the route
            // boxes show the routes kept for SL1 and SL4 the same way, by the output's number (its
            // name is the instrument's), and NONE for the other slots.
            const auto showsTheMissingInstrument = [] (SetupScreenProbe& screenProbe)
            {
                auto& box = screenProbe.instrumentBox();
                EXPECT_EQ (box.getSelectedId(), 0) << box.getText() << " is shown as chosen";
                EXPECT_EQ (box.getText(), "");
                EXPECT_EQ (box.getTextWhenNothingSelected(), "Tanvo Test Sine");

                for (int slot = 0; slot < 10; ++slot)
                {
                    auto& route = screenProbe.routeBox (slot);
                    EXPECT_EQ (route.getText(), "") << "SL" << slot + 1;
                    EXPECT_EQ (route.getTextWhenNothingSelected(), slot == 0 || slot == 3 ? "OUTPUT 1" : "NONE") << "SL" << slot + 1;
                }
            };
            const auto loadsBefore = host.getLatestLoad();
            f.editor->openVirtualInstrumentSetup();
            auto* screen = TanvoEditorTestAccess::getVirtualInstrumentSetup (*f.editor);
            ASSERT_NE (screen, nullptr);
            SetupScreenProbe probe { *screen };
            tanvo::test::dispatchPendingMessages();
            probe.tick();
            EXPECT_EQ (probe.instrumentBox().getNumItems(), replaceBinary ? 2 : 1);
            EXPECT_EQ (probe.status().getText(), "INSTRUMENT UNAVAILABLE: TANVO TEST SINE");
            showsTheMissingInstrument (probe);
            EXPECT_TRUE (tanvo::test::writeRenderPng (f.snapshot(), "setup-instrument-unavailable" + renderScale));
            EXPECT_EQ (host.getLatestLoad(), loadsBefore) << "a load began";
            EXPECT_FALSE (host.isInstrumentLoaded());

            // Esc, then Ctrl+S.
            EXPECT_TRUE (screen->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
            ASSERT_TRUE (runUntil (f, [&f] { return TanvoEditorTestAccess::getVirtualInstrumentSetup (*f.editor) == nullptr; }));
            EXPECT_EQ (f.processor->routeBus[0].load(), 0);
            EXPECT_EQ (f.processor->routeBus[3].load(), 0);
            EXPECT_TRUE (f.editor->keyPressed (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0)));
            ASSERT_TRUE (runUntilIdle (f));
            EXPECT_EQ (f.editor->statusMessage.getText(), "PROJECT SAVED");

            // Opened again, the screen still shows the missing instrument. An entry chosen from
            // the list loads: the broken one fails and leaves the project's instrument shown; the
            // other becomes the instrument.
            f.editor->openVirtualInstrumentSetup();
            screen = TanvoEditorTestAccess::getVirtualInstrumentSetup (*f.editor);
            ASSERT_NE (screen, nullptr);
            SetupScreenProbe again { *screen };
            showsTheMissingInstrument (again);

            const auto choose = [&again, &f] (const juce::String& name)
            {
                auto& box = again.instrumentBox();
                int id = 0;

                for (int i = 0; i < box.getNumItems(); ++i)
                    if (box.getItemText (i).endsWith (" - " + name))
                        id = box.getItemId (i);

                if (id == 0)
                    return false;

                again.choose (box, id);
                return runUntil (f, [&again] { return ! again.status().getText().startsWith ("LOADING"); });
            };

            if (replaceBinary)
            {
                ASSERT_TRUE (choose ("Tanvo Test Sine"));
                EXPECT_TRUE (again.statusIsError()) << again.status().getText();
                EXPECT_FALSE (host.isInstrumentLoaded());
                showsTheMissingInstrument (again);
            }

            ASSERT_TRUE (choose ("Tanvo Test Two Bus"));
            EXPECT_EQ (again.status().getText(), "TANVO TEST TWO BUS LOADED");
            EXPECT_EQ (host.getLoadedInstrumentName(), "Tanvo Test Two Bus");
            EXPECT_TRUE (again.instrumentBox().getText().endsWith (" - Tanvo Test Two Bus"));

            // Its outputs are listed and routed as for any instrument loaded.
            EXPECT_EQ (again.routeBox (0).getText(), "MAIN  /  STEREO");
            EXPECT_EQ (again.routeBox (3).getText(), "NONE");
            EXPECT_EQ (again.routeBox (3).getNumItems(), 3);
            EXPECT_EQ (again.routeBox (3).getTextWhenNothingSelected(), "");
        }

        {
            TanvoAudioProcessor saved;
            juce::String message;
            ASSERT_TRUE (saved.loadProject (project, message, {})) << message;
            EXPECT_EQ (saved.routeBus[0].load(), 0);
            EXPECT_EQ (saved.routeBus[3].load(), 0);
            const auto kept = tanvo::getProjectInstrumentXml (saved);
            ASSERT_NE (kept, nullptr);
            EXPECT_EQ (kept->getStringAttribute ("identifier"), sine.createIdentifierString());
            EXPECT_EQ (kept->getStringAttribute ("state"), instrument->getStringAttribute ("state"));
        }

        // A binary JUCE failed to open stays failed for the rest of the process; the moved bundle
        // is back as it was.
        if (replaceBinary)
            continue;

        ASSERT_TRUE (away.moveFileTo (bundle));
        EditorFixture f (true);
        tanvo::test::prepare (*f.processor, 48000.0, 512);
        f.editor->openProject (project);
        ASSERT_TRUE (runUntil (f, [&f] { return f.processor->getInstrumentHost().isInstrumentLoaded() && ! f.editor->isOperationRunning(); }));
        EXPECT_EQ (f.processor->routeBus[0].load(), 0);
        EXPECT_EQ (f.processor->routeChannelCount[0].load(), 2);
        EXPECT_EQ (f.processor->routeChannelCount[3].load(), 2);
        const auto restored = tanvo::test::readTestInstrumentState (f.processor->getInstrumentHost());
        ASSERT_NE (restored, nullptr);
        EXPECT_EQ (restored->getIntAttribute ("counter"), 7);
        EXPECT_EQ (TanvoEditorTestAccess::getChoiceDialog (*f.editor), nullptr);
    }

    tanvo::VirtualInstrumentHost::saveKnownPluginCache (juce::KnownPluginList());
}

// The loaded instrument's bundle moves while the program runs (reinstalled elsewhere, a drive not
// mounted) and the user presses Ctrl+S: the project keeps the instrument's description, by which it
// finds the instrument where it is listed now, with the state it was saved with.
TEST (EditorProjectActions, AnInstrumentMovedWhileLoadedIsFoundWhereItNowIsAfterASave)
{
    tanvo::test::Scratch scratch;
    const auto before = scratch.file ("plugins before").getChildFile ("TanvoTestSine.vst3");
    const auto after = scratch.file ("plugins after").getChildFile ("TanvoTestSine.vst3");
    ASSERT_TRUE (juce::File (TANVO_TEST_VST3_DIR).getChildFile ("TanvoTestSine.vst3").copyDirectoryTo (before));
    ASSERT_TRUE (after.getParentDirectory().createDirectory());
    auto sine = tanvo::test::describeTestInstrument ("TanvoTestSine");
    sine.fileOrIdentifier = before.getFullPathName();
    tanvo::test::makeInstrumentsKnown (std::vector<juce::PluginDescription> { sine });
    const auto project = scratch.file ("moved instrument.tanvo");

    juce::XmlElement saved ("TANVO_TEST_INSTRUMENT");
    saved.setAttribute ("counter", 9);
    {
        EditorFixture f (true);
        ScriptedChoosers choosers (*f.editor);
        tanvo::test::prepare (*f.processor, 48000.0, 512);
        fillSmallMatrix (*f.processor);
        auto& host = f.processor->getInstrumentHost();
        ASSERT_TRUE (tanvo::test::loadAndWait (host, sine).ok);
        saveAs (f, choosers, project);
        ASSERT_EQ (f.editor->statusMessage.getText(), "PROJECT SAVED");

        juce::String error;
        ASSERT_TRUE (host.setInstrumentState (tanvo::test::hostStateFor (saved), error)) << error;
        ASSERT_TRUE (before.moveFileTo (after));
        EXPECT_TRUE (f.editor->keyPressed (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0)));
        ASSERT_TRUE (runUntilIdle (f));
        ASSERT_EQ (f.editor->statusMessage.getText(), "PROJECT SAVED");
    }

    // A scan lists the bundle where it is now.
    auto moved = sine;
    moved.fileOrIdentifier = after.getFullPathName();
    tanvo::test::makeInstrumentsKnown (std::vector<juce::PluginDescription> { moved });

    EditorFixture f (true);
    tanvo::test::prepare (*f.processor, 48000.0, 512);
    auto& host = f.processor->getInstrumentHost();
    f.editor->openProject (project);
    ASSERT_TRUE (runUntil (f, [&f, &host]
    {
        return ! f.editor->isOperationRunning() && ! TanvoEditorTestAccess::hasPendingProjectAction (*f.editor)
               && (host.isInstrumentLoaded() || TanvoEditorTestAccess::getChoiceDialog (*f.editor) != nullptr);
    }));
    EXPECT_EQ (TanvoEditorTestAccess::getChoiceDialog (*f.editor), nullptr) << f.editor->statusMessage.getText();
    ASSERT_TRUE (host.isInstrumentLoaded());
    EXPECT_EQ (host.getLoadedInstrumentIdentifier(), moved.createIdentifierString());
    const auto restored = tanvo::test::readTestInstrumentState (host);
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getIntAttribute ("counter"), 9);

    tanvo::VirtualInstrumentHost::saveKnownPluginCache (juce::KnownPluginList());
}

// The project's instrument was the only one installed and its bundle is away: the setup screen
// says so each time it opens, instead of starting a scan whose count took the sentence's place,
// and a scan started elsewhere (the start-up scan) leaves the sentence when it ends. RESCAN still
// looks, and tells how it ended: here, with a folder past the search's bounds. At 100 % and 200 %.
TEST (EditorProjectActions, TheSetupScreenSaysTheOnlyInstrumentIsUnavailable)
{
    tanvo::test::Scratch scratch;
    const auto bundle = scratch.file ("plugins").getChildFile ("TanvoTestSine.vst3");
    ASSERT_TRUE (juce::File (TANVO_TEST_VST3_DIR).getChildFile ("TanvoTestSine.vst3").copyDirectoryTo (bundle));
    auto sine = tanvo::test::describeTestInstrument ("TanvoTestSine");
    sine.fileOrIdentifier = bundle.getFullPathName();

    juce::XmlElement editorState ("EDITOR");
    auto* instrument = editorState.createNewChildElement ("INSTRUMENT");
    instrument->setAttribute ("identifier", sine.createIdentifierString());
    instrument->setAttribute ("name", sine.name);
    instrument->addChildElement (sine.createXml().release());
    const auto project = scratch.file ("only instrument.tanvo");
    writeProject (project, {}, editorState);
    ASSERT_TRUE (bundle.moveFileTo (scratch.file ("moved away")));

    // No bundle in the user's plug-in folder either: a scan finds nothing.
    const auto home = scratch.file ("home");
    ASSERT_TRUE (home.getChildFile (".vst3").createDirectory());
    const tanvo::test::ScopedEnvironmentVariable homeVariable ("HOME", home.getFullPathName().toStdString());
    const juce::String sentence ("INSTRUMENT UNAVAILABLE: TANVO TEST SINE");

    for (const auto scale : { 0, 2 })
    {
        const auto percent = juce::String (scale == 0 ? "100" : "200");
        SCOPED_TRACE (percent + " %");
        tanvo::test::makeInstrumentsKnown (std::vector<juce::PluginDescription> { sine });
        EditorFixture f (true, scale);
        tanvo::test::prepare (*f.processor, 48000.0, 512);
        auto& host = f.processor->getInstrumentHost();
        host.setScanOptions ({ juce::File ("/bin/false") }); // never started: there is nothing to scan
        f.editor->openProject (project);
        ASSERT_TRUE (runUntil (f, [&f]
        {
            return ! f.editor->isOperationRunning() && ! TanvoEditorTestAccess::hasPendingProjectAction (*f.editor)
                   && TanvoEditorTestAccess::getChoiceDialog (*f.editor) != nullptr;
        })) << f.editor->statusMessage.getText();
        press (TanvoEditorTestAccess::getChoiceDialog (*f.editor)->getPrimaryButton());
        ASSERT_TRUE (host.getAvailableInstruments().empty());

        const auto openScreen = [&f]
        {
            f.editor->openVirtualInstrumentSetup();
            auto* screen = TanvoEditorTestAccess::getVirtualInstrumentSetup (*f.editor);
            tanvo::test::dispatchPendingMessages();
            return screen;
        };
        const auto closeScreen = [&f] (tanvo::editor::instrument::VirtualInstrumentSetupComponent& screen)
        {
            EXPECT_TRUE (screen.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
            return runUntil (f, [&f] { return TanvoEditorTestAccess::getVirtualInstrumentSetup (*f.editor) == nullptr; });
        };

        for (int open = 1; open <= 2; ++open)
        {
            SCOPED_TRACE ("open " + juce::String (open));
            auto* screen = openScreen();
            ASSERT_NE (screen, nullptr);
            SetupScreenProbe probe { *screen };
            EXPECT_FALSE (host.isScanning()) << "the screen started a scan";
            probe.tick();
            EXPECT_EQ (probe.status().getText(), sentence);
            EXPECT_TRUE (probe.statusIsError());
            EXPECT_EQ (probe.instrumentBox().getTextWhenNothingSelected(), "Tanvo Test Sine");

            if (open == 1)
            {
                EXPECT_TRUE (tanvo::test::writeRenderPng (f.snapshot(), "setup-only-instrument-unavailable-" + percent));
            }

            ASSERT_TRUE (closeScreen (*screen));
        }

        host.startScan ({});
        auto* screen = openScreen();
        ASSERT_NE (screen, nullptr);
        SetupScreenProbe probe { *screen };
        ASSERT_TRUE (runUntil (f, [&host] { return ! host.isScanning(); }));
        probe.tick();
        EXPECT_EQ (probe.status().getText(), sentence);

        // Thirteen levels down: past the search's bounds.
        auto deep = home.getChildFile (".vst3");

        for (int level = 1; level <= 13; ++level)
            deep = deep.getChildFile ("level " + juce::String (level));

        ASSERT_TRUE (deep.createDirectory().wasOk());
        probe.press (probe.rescanButton());
        ASSERT_TRUE (runUntil (f, [&probe] { return ! probe.status().getText().startsWith ("SCANNING"); }));
        EXPECT_EQ (probe.status().getText(), "FOUND 0 VST3 INSTRUMENTS  /  SCANNED 0 VST3 FILES; SOME FOLDERS NOT SEARCHED");
        EXPECT_TRUE (tanvo::test::writeRenderPng (f.snapshot(), "setup-scan-search-limit-" + percent));
        ASSERT_TRUE (closeScreen (*screen));
        home.getChildFile (".vst3/level 1").deleteRecursively();
    }

    tanvo::VirtualInstrumentHost::saveKnownPluginCache (juce::KnownPluginList());
}

// The setup screen was opened for the session it shows: a New project or an open closes it, so that
// what it keeps to put back on CANCEL (the routes and the matrix size of the replaced session)
// never reaches the new one.
TEST (EditorProjectActions, ReplacingTheSessionClosesTheSetupScreenWithoutPuttingItsValuesBack)
{
    tanvo::test::Scratch scratch;
    const auto project = scratch.file ("empty 3 x 4.tanvo");
    {
        TanvoAudioProcessor source;
        source.setMatrixSize (3, 4);
        juce::String message;
        ASSERT_TRUE (source.saveProject (project, juce::XmlElement ("EDITOR"), message)) << message;
    }

    const auto replacements = replacementsOfTheSession (project);

    for (const auto& replacement : replacements)
    {
        SCOPED_TRACE (replacement.name);
        EditorFixture f (true);
        f.processor->setMatrixSize (7, 3);
        f.processor->storedStateSignature = f.editor->computeStateSignature();
        f.editor->openVirtualInstrumentSetup();
        ASSERT_NE (TanvoEditorTestAccess::getVirtualInstrumentSetup (*f.editor), nullptr);

        replacement.replaceSession (f);
        ASSERT_TRUE (runUntilIdle (f));
        const auto columns = f.processor->getColumnCount();
        const auto rows = f.processor->rows.load();
        ASSERT_FALSE (columns == 7 && rows == 3) << "the session was not replaced";

        auto* screen = TanvoEditorTestAccess::getVirtualInstrumentSetup (*f.editor);
        EXPECT_EQ (screen, nullptr) << "the screen of the replaced session stayed";

        // A screen left open would be left by its CANCEL.
        if (screen != nullptr)
            SetupScreenProbe { *screen }.press (SetupScreenProbe { *screen }.cancelButton());

        tanvo::test::dispatchPendingMessages();
        EXPECT_EQ (f.processor->getColumnCount(), columns);
        EXPECT_EQ (f.processor->rows.load(), rows);
    }
}

// An instrument still loading when the session is replaced (New project, a project opened) never
// arrives in the new one, whenever its binary comes back.
TEST (EditorProjectActions, AnInstrumentStillLoadingNeverArrivesInANewOrOpenedProject)
{
    tanvo::test::Scratch scratch;
    const auto project = scratch.file ("plain.tanvo");
    writeProject (project);
    const auto slowInstrument = tanvo::test::describeSlowTestInstrument();

    const auto replacements = replacementsOfTheSession (project);

    for (const auto& replacement : replacements)
    {
        SCOPED_TRACE (replacement.name);
        const tanvo::test::SlowBinaryGate gate;
        EditorFixture f (true);
        auto& host = f.processor->getInstrumentHost();
        auto load = std::make_shared<tanvo::test::LoadResult>();
        host.loadInstrumentAsync (slowInstrument, [load] (bool ok, juce::String message) { *load = { true, ok, message }; });
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([] { return tanvo::test::isInstrumentBinaryMapped ("TanvoTestSlow"); }));

        // The session is replaced while the binary loads, and the replacement does not wait for the
        // binary: an open reads the project on threads of its own meanwhile.
        replacement.replaceSession (f);
        ASSERT_TRUE (runUntilIdle (f)) << "the session was not replaced while the binary loaded";
        EXPECT_TRUE (tanvo::VirtualInstrumentHost::isBinaryLoaderBusy()) << "the replacement waited for the binary";
        gate.open();

        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([load] { return load->completed; }, 60000));
        EXPECT_FALSE (load->ok) << load->message;
        EXPECT_FALSE (host.isInstrumentLoaded());
        EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([] { return ! tanvo::test::isInstrumentBinaryMapped ("TanvoTestSlow"); }));
    }
}

// A save (the quit prompt's SAVE, say) while an instrument's binary loads does not wait for it.
TEST (EditorProjectActions, ASaveWhileAnInstrumentBinaryLoadsDoesNotWaitForIt)
{
    tanvo::test::Scratch scratch;
    const auto slowInstrument = tanvo::test::describeSlowTestInstrument();
    const tanvo::test::SlowBinaryGate gate;
    EditorFixture f (true);
    ScriptedChoosers choosers (*f.editor);
    fillSmallMatrix (*f.processor);
    f.processor->getInstrumentHost().loadInstrumentAsync (slowInstrument, {});
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([] { return tanvo::test::isInstrumentBinaryMapped ("TanvoTestSlow"); }));

    saveAs (f, choosers, scratch.file ("kit"));
    EXPECT_TRUE (tanvo::VirtualInstrumentHost::isBinaryLoaderBusy()) << "the save waited for the binary";
    EXPECT_EQ (f.editor->statusMessage.getText(), "PROJECT SAVED");

    gate.open();
    EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([&f] { return f.processor->getInstrumentHost().isInstrumentLoaded(); }, 60000));
}
