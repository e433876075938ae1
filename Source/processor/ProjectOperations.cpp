/*
 * Saves the session to a project file and replaces the session with an opened one. A save copies
 * the processor's state into a snapshot, taking the library and import locks one after the other,
 * then builds and publishes the document from that copy. An open reads and checks the whole
 * document first, and only then clears the session and installs the document part by part.
 * Failures up to that point arrive as exceptions and leave as an error text with a false result.
 * The opened folder is kept through shared ownership, under its own lock.
 */
#include "processor/TanvoAudioProcessor.h"

#include "project/ProjectReading.h"
#include "project/ProjectWriting.h"

#include <stdexcept>

// Holds a share of the opened project's directory, so the directory object lives at least as long
// as the processor keeps this holder.
struct TanvoAudioProcessor::OpenedProjectFolder
{
    std::shared_ptr<tanvo::project::Directory> directory;
};

namespace
{
using Processor = TanvoAudioProcessor;
using tanvo::project::OpenedDocument;

/** The library, the matrix and the Dynamics state, with every undo level forgotten. */
void installLibrary (Processor& p, OpenedDocument& doc)
{
    // The undo entries belong to the library being replaced, so they are dropped under the same
    // lock that swaps the samples and cells. The samples are moved, so doc.samples must not be
    // read after this.
    const std::lock_guard<std::mutex> guard (p.libraryLock);
    p.samples = std::move (doc.samples);
    p.cellTable = doc.cells;
    p.nextSourceOrder = doc.nextSourceOrder;
    p.takeUndoStack.clear();
    p.dynamicsGainUndoStack.clear();
    p.dynamicsSettingsUndoStack.clear();
    p.pendingDynamics = doc.dynamics.pending;
    p.appliedDynamics = doc.dynamics.applied;
    p.dynamicsPending = doc.dynamics.isPending;
}

/** Review and retake state, the recording counters and the session's modes. */
void installReviewState (Processor& p, const OpenedDocument& doc)
{
    const auto& rv = doc.rootValues;
    p.review.exchange (rv.review);
    p.stopped.exchange (rv.stopped);
    p.retakeStart.exchange (rv.retakeStart);
    p.retakeNext.exchange (rv.retakeNext);
    p.retakeEnd.exchange (rv.retakeEnd);
    {
        // Runs after the review and retake values above are stored, so that any of them it reads
        // already belong to the opened project.
        const std::lock_guard<std::mutex> guard (p.libraryLock);
        p.updateRetakeCell();
    }
    p.lastRecording.exchange (rv.lastRecording);
    p.preserveAssignments = rv.preserveAssignments;
    // A stored mode outside 0 to 2 is pulled to the nearest end: 7 becomes 2 and -1 becomes 0.
    p.sourceMode = juce::jlimit (0, 2, rv.sourceMode);
    p.captureMode = rv.captureMode;
    p.assignedCellCount = doc.filledCells;
    // With 8 columns and 4 rows, 32 filled cells make the matrix full and 31 do not.
    p.matrixFull = doc.filledCells >= doc.columns * doc.rows;
    p.importedSlotMask = rv.importedSlotMask;
    p.offlineRetrigger = rv.offlineRetrigger;
    p.noiseMask = rv.noiseMask;
    p.offlineNoise = rv.offlineNoise;
}

// Paths, names, analysis and processing change together under importLock, so takeProjectSnapshot,
// which reads them under the same lock, cannot pair the stems of one project with the analysis of
// another.
void installImportState (Processor& p, OpenedDocument& doc)
{
    const std::lock_guard<std::mutex> guard (p.importLock);
    p.loadedStems = doc.import.sourcePaths;
    p.loadedStemNames = doc.import.sourceNames;
    p.importAnalysis = doc.import.analysis;
    p.importProcessing = doc.import.processing;
}

/** Routed again, with the outputs' channels, once the editor has brought the instrument back. */
void installRoutes (Processor& p, const tanvo::project::ProjectRootValues& values)
{
    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
    {
        // Only the bus comes from the project. The channels stay unresolved at -1 and 0, and until
        // the count is above 0 getLiveNoiseFloorGain treats the slot as not routed.
        p.routeBus[s] = values.routes[s];
        p.routeFirstChannel[s] = -1;
        p.routeChannelCount[s] = 0;
    }
}

/** The Punch checkpoint. Older models kept bounds of an earlier rule: they are computed again and
    the saved target is moved inside them. */
void installPunch (Processor& p, const tanvo::project::ProjectPunchValues& punch, int columns)
{
    // Without a saved checkpoint the model stays as the earlier install steps left it.
    if (! punch.present)
        return;

    const auto& read = punch.model;
    const std::lock_guard<std::mutex> guard (p.libraryLock);

    // The position is stored before the model is worked on, because updatePunchModel reads the
    // capture column and row to tell which cells are still to be recorded.
    p.captureColumn = punch.column;
    p.captureRow = punch.row;
    p.capturePosition = punch.index;
    p.recordingMode = punch.active ? 1 : 0;

    auto& model = p.punchModel;
    model.current = read.current;
    model.target = read.target;
    model.minimum = read.minimum;
    model.maximum = read.maximum;
    model.suggestion = read.suggestion;
    model.valid = read.valid;
    model.editable = read.editable;
    model.suggested = read.suggested;
    model.uncertain = read.uncertain;

    // From targetModel 4 on, the saved bounds are taken as they stand; 3 and below go through the
    // recomputation.
    if (punch.targetModel > 3)
    {
        model.lowerBound = read.lowerBound;
        model.upperBound = read.upperBound;
        model.halfWidth = read.halfWidth;
    }
    else
    {
        // Replaces the whole model, using the values copied above and the takes already in the
        // library, so installLibrary must have run. It expects libraryLock, which is held here.
        p.updatePunchModel();

        for (size_t c = 0; c < (size_t) columns; ++c)
        {
            if (! model.valid[c])
                continue;

            const auto halfWidth = model.halfWidth[c];
            const auto low = model.lowerBound[c] + halfWidth;
            // The target is the centre of a window that must fit between the bounds. With bounds
            // -30 and -6 and a half width of 3, the centre may lie from -27 to -9: a saved -40
            // becomes -27 with a window of -30 to -24, and a saved -5 becomes -9 with a window of
            // -12 to -6.
            const auto target = read.target[c] < low ? low : juce::jmin (read.target[c], model.upperBound[c] - halfWidth);
            model.target[c] = target;
            model.minimum[c] = target - halfWidth;
            model.maximum[c] = target + halfWidth;
        }
    }

    // The branch that keeps the saved bounds does not pass through updatePunchModel, so the flag
    // is set here for both. Selecting comes last because it copies the finished column values.
    p.punchModelValid = true;
    p.selectPunchColumn (punch.column);
}

/** Refuses while a capture is armed or a hit is being taken. */
void checkCaptureIdle (const Processor& p, const char* refusal)
{
    // The exception is caught in saveProject or loadProject, which hands its text to the caller as
    // the error.
    if (p.captureArmed.load() || p.hitInProgress.load())
        throw std::runtime_error (refusal);
}

/** Everything a save writes, copied under libraryLock and importLock (the caller holds neither). */
tanvo::project::ProjectSnapshot takeProjectSnapshot (const Processor& p)
{
    // std::mutex is not recursive, so a caller already holding one of these could not enter the
    // blocks below.
    TANVO_ASSERT_NOT_HOLDS (p.libraryLock);
    TANVO_ASSERT_NOT_HOLDS (p.importLock);

    tanvo::project::ProjectSnapshot snapshot;
    snapshot.state = p.createStateXml();

    auto& root = snapshot.root;
    root.sourceMode = p.sourceMode.load();
    root.captureMode = p.captureMode.load();
    root.review = p.review.load();
    root.stopped = p.stopped.load();
    root.retakeStart = p.retakeStart.load();
    root.retakeNext = p.retakeNext.load();
    root.retakeEnd = p.retakeEnd.load();
    root.lastRecording = p.lastRecording.load();
    root.preserveAssignments = p.preserveAssignments.load();
    root.importedSlotMask = p.importedSlotMask;
    root.offlineRetrigger = p.offlineRetrigger;
    root.noiseMask = p.noiseMask;

    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
        root.offlineNoise[s] = p.offlineNoise[s];

    {
        const std::lock_guard<std::mutex> guard (p.libraryLock);
        // Copied rather than referenced, so the document can be built and written after the lock
        // is released while the library goes on changing.
        snapshot.library = p.samples;
        snapshot.cells = p.cellTable;
        snapshot.nextSourceOrder = p.nextSourceOrder.load();

        auto& punch = snapshot.punch;
        punch.present = p.punchModelValid.load();

        // When no model is valid, the other punch fields keep their defaults and installPunch
        // skips them on opening.
        if (punch.present)
        {
            punch.active = p.recordingMode.load() == 1;
            punch.column = p.captureColumn.load();
            punch.row = p.captureRow.load();
            punch.index = p.capturePosition.load();
            punch.model = p.punchModel;
        }

        snapshot.dynamics = { p.pendingDynamics, p.appliedDynamics, p.dynamicsPending.load() };
    }

    {
        const std::lock_guard<std::mutex> guard (p.importLock);
        snapshot.import.sourcePaths = p.loadedStems;
        snapshot.import.sourceNames = p.loadedStemNames;
        snapshot.import.analysis = p.importAnalysis;
        snapshot.import.processing = p.importProcessing;
    }

    snapshot.midi = p.getMidiSamplingSettings();

    // The first channel and channel count are not saved; installRoutes resets them on opening.
    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
        root.routes[s] = p.routeBus[s];

    return snapshot;
}

// Takes over the folder for the newly opened project; the caller must not hold projectFileLock.
void rememberOpenedFolder (Processor& p, std::shared_ptr<tanvo::project::Directory> folder, const juce::File& projectFile)
{
    TANVO_ASSERT_NOT_HOLDS (p.projectFileLock);

    auto opened = std::make_shared<Processor::OpenedProjectFolder>();
    opened->directory = std::move (folder);
    {
        // The earlier folder is deleted when `opened` goes, outside the lock.
        const std::lock_guard<std::mutex> guard (p.projectFileLock);
        // After the swap `opened` owns the earlier folder. The file changes under the same lock,
        // so folder and file stay a pair.
        std::swap (p.openedProjectFolder, opened);
        p.openedProjectFile = projectFile;
    }
    opened.reset();
}

/** Replaces the session with a checked document; nothing refuses any more. */
void installOpenedDocument (Processor& p, tanvo::project::OpenedProject opened, const juce::File& projectFile)
{
    TANVO_ASSERT_NOT_HOLDS (p.libraryLock);
    TANVO_ASSERT_NOT_HOLDS (p.importLock);

    auto& doc = opened.document;
    // The order matters: clearing comes before anything is installed, and installPunch comes after
    // installLibrary because an older model is computed again from the installed takes and applied
    // dynamics.
    p.clearSession();
    p.restoreStateXml (*doc.state);

    installLibrary (p, doc);
    installReviewState (p, doc);
    installImportState (p, doc);
    p.setMidiSamplingSettings (doc.midi);
    installRoutes (p, doc.rootValues);
    installPunch (p, doc.punch, doc.columns);
    rememberOpenedFolder (p, std::move (opened.folder), projectFile);

    // This is the text getProjectInstrumentXml parses, so from here on it answers for the opened
    // project. The revision is touched last, when every part is in place.
    p.setEditorStateText (doc.editorText);
    p.touchLibraryRevision();
}
} // namespace

//============================================================================== save

bool TanvoAudioProcessor::saveProject (const juce::File& projectFile, const juce::XmlElement& editorState, juce::String& error,
                                       tanvo::project::ProjectSaveKind kind)
{
    TANVO_ASSERT_NOT_AUDIO_THREAD();

    try
    {
        checkCaptureIdle (*this, "Pause capture before saving");
        // From here the save works on the snapshot, so building and publishing need none of the
        // processor's locks in this function.
        auto snapshot = takeProjectSnapshot (*this);
        auto document = tanvo::project::buildProjectDocument (snapshot, editorState);
        tanvo::project::publishProject (std::move (document), projectFile, { snapshot.midi, stateSchemaVersion, kind });
    }
    catch (const std::exception& e)
    {
        error = e.what();
        return false;
    }

    error.clear();
    return true;
}

//============================================================================== open
bool TanvoAudioProcessor::loadProject (const juce::File& projectFile, juce::String& error,
                                       const ProjectProgressCallback& progress,
                                       const std::function<void (const juce::XmlElement&)>& checkEditorState)
{
    TANVO_ASSERT_NOT_AUDIO_THREAD();
    const tanvo::ProgressReporter report (progress);
    // Declared outside the try block so that the checked document survives it and can be moved
    // into the session.
    tanvo::project::OpenedProject opened;

    try
    {
        checkCaptureIdle (*this, "Pause capture before opening a project");
        // Fills only the local `opened`. If it throws, nothing has been installed and the current
        // session stays.
        opened = tanvo::project::readProjectFile (projectFile, report, { getMidiSamplingSettings(), stateSchemaVersion, true },
                                                  checkEditorState);
    }
    catch (const std::exception& e)
    {
        error = e.what();
        return false;
    }

    // Everything has been checked: from here the session is replaced and nothing refuses.
    report (0.95f, "RESTORING MATRIX");
    installOpenedDocument (*this, std::move (opened), projectFile);
    error.clear();
    report (1.0f, "PROJECT LOADED");
    return true;
}

// With no project open this swaps two null pointers and leaves an empty file.
void TanvoAudioProcessor::releaseOpenedProject()
{
    TANVO_ASSERT_NOT_HOLDS (projectFileLock);

    std::shared_ptr<OpenedProjectFolder> released;
    {
        // The folder is deleted when `released` goes, outside the lock.
        const std::lock_guard<std::mutex> guard (projectFileLock);
        std::swap (openedProjectFolder, released);
        openedProjectFile = juce::File();
    }
}

// Returns a copy made under the lock; it is an empty File when no project is open.
juce::File TanvoAudioProcessor::getOpenedProjectFile() const
{
    const std::lock_guard<std::mutex> guard (projectFileLock);
    return openedProjectFile;
}

// Both pointers are tested because rememberOpenedFolder creates the holder even when it is given a
// null directory.
juce::File TanvoAudioProcessor::getOpenedProjectFolder() const
{
    const std::lock_guard<std::mutex> guard (projectFileLock);
    return openedProjectFolder != nullptr && openedProjectFolder->directory != nullptr
               ? openedProjectFolder->directory->getFile()
               : juce::File();
}
