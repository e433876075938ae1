// Where the editor's file choosers start: the folder last used for that kind of file, else an
// existing Documents (Music for stems) folder, else home; never a folder that is not there.

#include "EditorTestSupport.h"

#include "editor/frame/UiSettings.h"
#include "processor/SyntheticMatrix.h"

#include <cstdlib>

using tanvo::test::EditorFixture;

namespace
{
juce::File home()
{
    return juce::File (std::getenv ("HOME"));
}

/** The requests the editor makes, answered with a fixed path (empty: cancelled). */
struct Choosers
{
    explicit Choosers (EditorFixture& f)
    {
        TanvoEditorTestAccess::setFileChooserLauncher (*f.editor, [this] (const TanvoAudioProcessorEditor::FileChooserRequest& request,
                                                  std::function<void (juce::String)> callback)
        {
            requests.push_back (request);
            callback (answer);
        });
    }

    juce::File lastStart() const { return requests.empty() ? juce::File() : requests.back().initialFile; }

    std::vector<TanvoAudioProcessorEditor::FileChooserRequest> requests;
    juce::String answer;
};

void resetFolders()
{
    for (const auto* name : { "Documents", "Music", "Sessions", "Exports" })
        home().getChildFile (name).deleteRecursively();

    auto settings = tanvo::openUiSettingsFile();

    for (const auto* key : { "lastProjectFolder", "lastExportFolder", "lastImportFolder" })
        settings->removeValue (key);
}
} // namespace

TEST (ChooserFolders, EachChooserStartsInAFolderThatExists)
{
    resetFolders();
    EditorFixture f (true);
    Choosers choosers (f);
    TanvoAudioProcessor::ExportSettings wav;

    const auto starts = [&]
    {
        juce::Array<juce::File> folders;
        f.editor->saveProject (true);
        folders.add (choosers.lastStart());
        f.editor->openProject (juce::String());
        folders.add (choosers.lastStart());
        f.editor->chooseExportDestination (wav);
        folders.add (choosers.lastStart());
        return folders;
    };

    // No Documents folder: home, not a missing ~/Documents.
    auto folders = starts();
    ASSERT_EQ (choosers.requests.size(), 3u);
    EXPECT_EQ (folders[0], home().getChildFile ("Untitled.tanvo")) << "Save As";
    EXPECT_EQ (folders[1], home()) << "Open Project, not the working directory";
    EXPECT_EQ (folders[2], home().getChildFile ("autosample_library")) << "export";

    // With ~/Documents.
    const auto documents = home().getChildFile ("Documents");
    ASSERT_TRUE (documents.createDirectory());
    folders = starts();
    EXPECT_EQ (folders[0], documents.getChildFile ("Untitled.tanvo"));
    EXPECT_EQ (folders[1], documents);
    EXPECT_EQ (folders[2], documents.getChildFile ("autosample_library"));

    // Only a Music folder: that one.
    ASSERT_TRUE (documents.deleteRecursively());
    const auto music = home().getChildFile ("Music");
    ASSERT_TRUE (music.createDirectory());
    folders = starts();
    EXPECT_EQ (folders[1], music);
    ASSERT_TRUE (music.deleteRecursively());
    resetFolders();
}

TEST (ChooserFolders, TheFolderLastUsedForThatKindOfFileComesFirst)
{
    resetFolders();
    ASSERT_TRUE (home().getChildFile ("Documents").createDirectory());
    const auto sessions = home().getChildFile ("Sessions"), exports = home().getChildFile ("Exports");
    ASSERT_TRUE (sessions.createDirectory() && exports.createDirectory());

    EditorFixture f (true);
    tanvo::test::fillMatrix (*f.processor, { { -30.0f, -29.0f }, { -20.0f, -19.0f } });
    Choosers choosers (f);

    // A project saved in Sessions: the project choosers start there from now on, the export not.
    choosers.answer = sessions.getChildFile ("Snare.tanvo").getFullPathName();
    f.editor->saveProject (true);
    ASSERT_TRUE (f.runUntilIdle());
    ASSERT_TRUE (sessions.getChildFile ("Snare.tanvo").existsAsFile()) << f.editor->statusMessage.getText();

    // An export into Exports.
    choosers.answer = exports.getChildFile ("Snare Kit").getFullPathName();
    TanvoAudioProcessor::ExportSettings wav;
    f.editor->chooseExportDestination (wav);
    ASSERT_TRUE (f.runUntilIdle());

    // A new, untitled project: the choosers come back to the folders last used.
    choosers.answer = {};
    EditorFixture fresh (true);
    Choosers next (fresh);
    fresh.editor->saveProject (true);
    EXPECT_EQ (next.lastStart(), sessions.getChildFile ("Untitled.tanvo"));
    fresh.editor->openProject (juce::String());
    EXPECT_EQ (next.lastStart(), sessions);
    fresh.editor->chooseExportDestination (wav);
    EXPECT_EQ (next.lastStart(), exports.getChildFile ("autosample_library"));

    // A last folder that is gone no longer counts.
    ASSERT_TRUE (sessions.deleteRecursively());
    fresh.editor->openProject (juce::String());
    EXPECT_EQ (next.lastStart(), home().getChildFile ("Documents"));
    resetFolders();
}
