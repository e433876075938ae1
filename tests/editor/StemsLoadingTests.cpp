// Loading stems through the editor (chooser, checks, the replace question, the count limit) and
// the whole road from chosen stems through the review to the imported library.

#include "EditorTestSupport.h"
#include "ImageProbes.h"

#include "analysis/StemsFixture.h"
#include "editor/frame/UiSettings.h"
#include "processor/SyntheticMatrix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using tanvo::test::EditorFixture;
using ImportAnalysisComponent = TanvoAudioProcessorEditor::ImportAnalysisComponent;
using Request = TanvoAudioProcessorEditor::FileChooserRequest;

namespace
{
bool runUntilIdle (EditorFixture& f, int timeoutMs = 60000)
{
    return f.runUntilIdle (timeoutMs);
}

void press (juce::Button& button)
{
    tanvo::test::pressAndDispatch (button);
}

/** The editor with its stems chooser and its alerts in the test's hands. */
struct StemsEditor
{
    StemsEditor() : f (true)
    {
        TanvoEditorTestAccess::setStemsChooserLauncher (*f.editor, [this] (const Request& request, std::function<void (juce::Array<juce::File>)> done)
        {
            requests.push_back (request);
            answer = std::move (done);
        });
        f.editor->warningAlert = [this] (const juce::String& title, const juce::String& message) { alerts.add (title + ": " + message); };
    }

    /** Answers the open chooser with these files. */
    void choose (juce::Array<juce::File> files)
    {
        ASSERT_NE (answer, nullptr);
        auto done = std::move (answer);
        answer = nullptr;
        done (std::move (files));
    }

    EditorFixture f;
    std::vector<Request> requests;
    std::function<void (juce::Array<juce::File>)> answer;
    juce::StringArray alerts;
};
} // namespace

TEST (StemsLoading, ChooserChecksAndTheReplaceQuestion)
{
    tanvo::test::ScratchFolder scratch;
    const auto stem = scratch.file ("Kick In.WAV");
    stem.replaceWithText ("not really audio: the analysis finds that out");
    const auto text = scratch.file ("notes.txt");
    text.replaceWithText ("x");
    const auto folderBefore = tanvo::editor::loadLastImportFolder();

    StemsEditor s;
    auto& f = s.f;

    // An empty matrix: the chooser opens at once, in the stems source.
    f.processor->captureArmed = true;
    f.editor->loadStems ({}, false);
    ASSERT_EQ (s.requests.size(), 1u);
    EXPECT_EQ (s.requests[0].title, "Load audio stems");
    EXPECT_EQ (s.requests[0].pattern, "*.wav;*.wave;*.aif;*.aiff;*.flac;*.ogg;*.mp3");
    EXPECT_EQ (s.requests[0].flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                        | juce::FileBrowserComponent::canSelectMultipleItems);
    EXPECT_EQ (f.processor->sourceMode.load(), 1);
    EXPECT_FALSE (f.processor->captureArmed.load());
    EXPECT_EQ (f.editor->statusMessage.getText(), "SOURCE STEMS / IMPORT");

    // Eleven files are too many; a file that is not a stem stops with the status text and
    // remembers no folder; a cancelled chooser does nothing.
    juce::Array<juce::File> eleven;

    for (int i = 0; i < 11; ++i)
        eleven.add (stem);

    s.choose (eleven);
    EXPECT_EQ (s.alerts, juce::StringArray ("TOO MANY AUDIO FILES: Choose no more than 10 mono or stereo audio files."));
    EXPECT_FALSE (f.editor->isOperationRunning());

    for (const auto& bad : { text, scratch.file ("missing.wav"), scratch.folder })
    {
        f.editor->loadStems ({ stem, bad }, true);
        EXPECT_EQ (f.editor->statusMessage.getText(), "UNSUPPORTED AUDIO STEM") << bad.getFullPathName();
        EXPECT_FALSE (f.editor->isOperationRunning());
    }

    EXPECT_EQ (tanvo::editor::loadLastImportFolder(), folderBefore);
    f.editor->loadStems ({}, false);
    s.choose ({});
    EXPECT_FALSE (f.editor->isOperationRunning());

    // Samples present: the question comes first and says how many; REPLACE opens the chooser,
    // whose stems load without a second question.
    tanvo::test::fillMatrix (*f.processor, { { -30.0f, -29.0f }, { -20.0f, -19.0f } });
    f.processor->unexportedChanges = false;
    const auto asked = s.requests.size();
    f.editor->loadStems ({}, false);
    auto* question = TanvoEditorTestAccess::getChoiceDialog (*f.editor);
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getMessage(), "The current matrix contains 4 samples.\nLoading new audio will replace the entire matrix.");
    EXPECT_EQ (s.requests.size(), asked);

    f.editor->loadStems ({ stem }, false);
    EXPECT_EQ (TanvoEditorTestAccess::getChoiceDialog (*f.editor), question) << "the open question is kept";

    press (question->getPrimaryButton());
    EXPECT_EQ (TanvoEditorTestAccess::getChoiceDialog (*f.editor), nullptr);
    ASSERT_EQ (s.requests.size(), asked + 1);
    s.choose ({ stem });
    EXPECT_EQ (TanvoEditorTestAccess::getChoiceDialog (*f.editor), nullptr);
    EXPECT_TRUE (f.editor->isOperationRunning()) << "one stem goes straight to the analysis";
    ASSERT_TRUE (runUntilIdle (f));
    EXPECT_EQ (TanvoEditorTestAccess::getImportAnalysis (*f.editor), nullptr) << "not audio: no review";
    EXPECT_EQ (tanvo::editor::loadLastImportFolder(), scratch.folder);
    EXPECT_EQ (f.processor->samples.size(), 4u);

    // Takes under review with samples: the source cannot change.
    f.processor->review = true;
    f.editor->loadStems ({ stem }, true);
    EXPECT_EQ (f.editor->statusMessage.getText(), "SOURCE IMPORT UNAVAILABLE");
    f.processor->review = false;

    // A drop goes the same way, and a refused drop is not of interest at all.
    EXPECT_FALSE (f.editor->isInterestedInFileDrag ({ stem.getFullPathName(), text.getFullPathName() }));
    EXPECT_TRUE (f.editor->isInterestedInFileDrag ({ stem.getFullPathName() }));
}

TEST (StemsLoading, TheLibraryIsBuiltFromTheReviewedAnalysis)
{
    // Nine hits in three layers on the lead stem, recorded by two microphones.
    const auto performance = tanvo::test::Performance::layered (3, 3);
    tanvo::test::ScratchFolder scratch;
    const auto top = scratch.file ("Snare Top.wav");
    ASSERT_TRUE (tanvo::test::writeStem (top, tanvo::test::renderStem (performance, 1, 0, 1.0f, 3.0e-4f, 1), performance.rate));

    StemsEditor s;
    auto& f = s.f;
    f.editor->loadStems ({}, false);
    s.choose ({ top });
    ASSERT_TRUE (runUntilIdle (f));
    auto* review = TanvoEditorTestAccess::getImportAnalysis (*f.editor);
    ASSERT_NE (review, nullptr);
    auto& model = review->getModel();
    ASSERT_EQ (model.getHitCount(), 9);

    // The hover help names the review's areas and its controls.
    TanvoEditorTestAccess::getHelpButton (*f.editor).setToggleState (true, juce::dontSendNotification);
    const auto designCentre = [&] (juce::Rectangle<int> r) { return f.editor->toDesignRect (r + review->getPosition()).getCentre(); };
    EXPECT_TRUE (f.editor->getHoverHelpText (designCentre (review->getReviewLayout().waveformBounds.withHeight (40))).startsWith ("Select hits or drag"));
    EXPECT_TRUE (f.editor->getHoverHelpText (designCentre (review->getReviewLayout().matrixPreviewBounds)).startsWith ("Select or box-select cells"));
    EXPECT_EQ (f.editor->getHoverHelpText (designCentre (review->getButton (ImportAnalysisComponent::autoButton).getBounds())),
               "Choose velocity layers and round robins automatically from the available hits.");
    EXPECT_EQ (f.editor->getHoverHelpText (designCentre (review->getReviewLayout().hitInfoBounds)),
               "Review detected hits before import. Excluded hits stay in the source files.");

    // Exclude the loudest hit, then move one hit to the neighbouring cell by dragging it.
    model.selectOnlyHit (model.getHitCount() - 1);
    review->toggleExclusionOfSelection();
    ASSERT_TRUE (review->getButton (ImportAnalysisComponent::confirmButton).isEnabled());
    const auto grid = tanvo::editor::importreview::importMatrixGrid (review->getReviewLayout().matrixPreviewBounds, review->getReviewLayout().s);
    const auto centre = [&] (tanvo::editor::importreview::ReviewCell c)
    {
        return juce::Point<float> (grid.getX() + ((float) c.column + 0.5f) * grid.getWidth() / (float) model.getColumns(),
                                   grid.getY() + ((float) c.row + 0.5f) * grid.getHeight() / (float) model.getRows());
    };

    const auto moved = model.findHitInCell ({ 0, 0 });
    const tanvo::editor::importreview::ReviewCell target { model.getColumns() > 1 ? 1 : 0, model.getColumns() > 1 ? 0 : 1 };
    const auto displaced = model.findHitInCell (target);
    ASSERT_GE (moved, 0);
    ASSERT_GE (displaced, 0);
    review->mouseDown (tanvo::test::mouseEventAt (*review, centre ({ 0, 0 })));
    review->mouseDrag (tanvo::test::mouseEventAt (*review, (centre ({ 0, 0 }) + centre (target)) / 2.0f));
    review->mouseDrag (tanvo::test::mouseEventAt (*review, centre (target)));
    review->mouseUp (tanvo::test::mouseEventAt (*review, centre (target)));
    ASSERT_EQ (model.cellOf (moved), target);
    ASSERT_EQ (model.cellOf (displaced), (tanvo::editor::importreview::ReviewCell { 0, 0 }));

    const auto reviewed = review->getAnalysis();
    press (review->getButton (ImportAnalysisComponent::confirmButton));
    EXPECT_EQ (TanvoEditorTestAccess::getImportAnalysis (*f.editor), nullptr);
    ASSERT_TRUE (runUntilIdle (f));

    // Samples are built in time order; each lies in the cell the review gave its hit.
    std::vector<const TanvoAudioProcessor::ImportHit*> included;

    for (const auto& hit : reviewed.hits)
        if (hit.included)
            included.push_back (&hit);

    std::stable_sort (included.begin(), included.end(), [] (auto* a, auto* b) { return a->timeSeconds < b->timeSeconds; });
    ASSERT_EQ (f.processor->samples.size(), included.size()) << f.editor->statusMessage.getText();
    EXPECT_EQ (f.processor->getColumnCount(), reviewed.velocityColumns);
    EXPECT_EQ (f.processor->rows.load(), reviewed.roundRobinRows);

    for (size_t j = 0; j < included.size(); ++j)
        EXPECT_EQ (f.processor->cellTable[tanvo::cellIndex (included[j]->velocityColumn, included[j]->roundRobinRow)], (int) j) << j;
}

namespace
{
/** Opens the pipe for writing and closes it again when the test ends: a reader stuck waiting in
    open() for a writer then reads its end, so a regression fails the test instead of hanging it. */
struct PipeRelease
{
    ~PipeRelease()
    {
        const auto fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

        if (fd >= 0)
            ::close (fd);
    }

    juce::File pipe;
};
} // namespace

TEST (StemsLoading, APipeIsRefusedWhenChosenOrDroppedAndNamesShowAsAFileManagerShowsThem)
{
    tanvo::test::ScratchFolder scratch;
    const auto pipe = scratch.file ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    StemsEditor s;
    auto& f = s.f;
    const PipeRelease release { pipe };

    // Chosen or dropped: refused with its name, before any analysis starts. (One stem at a time:
    // two would open the lead-stem menu, which needs a display.)
    f.editor->loadStems ({}, false);
    s.choose ({ pipe });
    EXPECT_EQ (f.editor->statusMessage.getText(), "CANNOT READ PIPE.WAV");
    EXPECT_FALSE (f.editor->isOperationRunning());

    f.editor->statusMessage = "SOURCE STEMS / IMPORT";
    EXPECT_TRUE (f.editor->isInterestedInFileDrag ({ pipe.getFullPathName() }));
    f.editor->filesDropped ({ pipe.getFullPathName() }, 10, 10);
    EXPECT_EQ (f.editor->statusMessage.getText(), "CANNOT READ PIPE.WAV");
    EXPECT_FALSE (f.editor->isOperationRunning());

    // A name that is not UTF-8 is a stem like any other; its stray bytes show as U+FFFD in the
    // drop notice and in the analysis's message (this file holds no audio).
    const auto oddName = scratch.folder.getFullPathName() + "/" + juce::String (juce::CharPointer_UTF8 ("snare\xff\xfe.wav"));
    juce::File (oddName).replaceWithText ("x");
    EXPECT_EQ (tanvo::editor::makeDropNotice ({ oddName }).message, juce::String::fromUTF8 ("snare\xef\xbf\xbd\xef\xbf\xbd.wav"));
    f.editor->loadStems ({}, false);
    s.choose ({ juce::File (oddName) });
    ASSERT_TRUE (runUntilIdle (f));
    EXPECT_EQ (f.editor->statusMessage.getText(), juce::String::fromUTF8 ("CANNOT READ SNARE\xef\xbf\xbd\xef\xbf\xbd.WAV"));
}

TEST (StemsLoading, AStemOfSamplesNothingReadsIsRefusedSayingWhatIsNotSupported)
{
    // A 64-bit floating-point WAV, as other tools write it, chosen as the only stem.
    tanvo::test::ScratchFolder scratch;
    const auto performance = tanvo::test::Performance::layered (2, 2);
    const auto stem = scratch.file ("Kick Room.wav");
    ASSERT_TRUE (tanvo::test::writeFloatStem (stem, tanvo::test::renderStem (performance, 1, 0, 1.0f, 3.0e-4f, 1), performance.rate, 64));

    StemsEditor s;
    auto& f = s.f;
    f.editor->loadStems ({}, false);
    s.choose ({ stem });
    ASSERT_TRUE (runUntilIdle (f));
    EXPECT_EQ (f.editor->statusMessage.getText(), "CANNOT READ KICK ROOM.WAV: 64-BIT FLOATING-POINT SAMPLES ARE NOT SUPPORTED");
    EXPECT_EQ (TanvoEditorTestAccess::getImportAnalysis (*f.editor), nullptr);
    EXPECT_TRUE (f.processor->samples.empty());
}
