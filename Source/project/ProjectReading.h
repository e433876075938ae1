#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <set>
#include <vector>

#include "project/ProjectArchive.h"
#include "project/ProjectValues.h"
#include "session/Progress.h"

/* Reading a project file into local records. Everything that can refuse the file happens here,
   before an open touches the session; every refusal throws std::runtime_error with a short
   user-facing sentence. */
namespace tanvo::project
{
/** The members an open reads, straight from the archive; only the imported sources become files,
    extracted into the project's folder. Without a folder (a save checking its own archive) the
    sources are checked and not extracted. */
class ProjectMembers
{
public:
    ProjectMembers (ProjectArchiveReader& reader, const juce::File& sourceFolder);

    /** A member path of the document that names a member; the same refusals as for a folder. */
    bool has (const juce::String& path) const;

    /** The source member as a file, extracted once; an invalid File when only checking. */
    juce::File source (const juce::String& path);

    ProjectArchiveReader& archive;

private:
    juce::File folder;
    std::set<juce::String> extracted;
};

/** A project document read and checked, ready to be installed. */
struct OpenedDocument
{
    std::unique_ptr<juce::XmlElement> root;
    const juce::XmlElement* state = nullptr; // the processor's state element, inside root
    int columns = 0, rows = 0;
    std::vector<tanvo::SampleRecord> samples;
    tanvo::CellTable cells;
    int filledCells = 0;
    int nextSourceOrder = 0;
    ProjectRootValues rootValues;
    ProjectImportValues import;
    tanvo::MidiSamplingSettings midi;
    juce::String editorText;
    ProjectPunchValues punch;
    ProjectDynamicsValues dynamics;
};

struct DocumentReadOptions
{
    /** Taken over when the document has no MIDI element. */
    tanvo::MidiSamplingSettings currentMidi;

    /** The newest processor state the program reads. */
    int stateSchemaVersion = 0;

    /** Off: the samples' media are read and checked as by an open, not kept, so that a check of
        a whole document holds no sample's audio. */
    bool keepAudio = true;
};

/** Everything of the open that can refuse the file, on local records only. The save runs it too,
    on the document it is about to publish, with keepAudio off. */
OpenedDocument readProjectDocument (ProjectMembers& members, const tanvo::ProgressReporter& report,
                                    const DocumentReadOptions& options);

/** A project file read whole: the document, and the folder that holds its extracted sources
    (which must be kept as long as the session uses them). */
struct OpenedProject
{
    OpenedDocument document;
    std::shared_ptr<Directory> folder;
};

/** Opens the archive, reads the document with its media, checks every member that was not read,
    and hands the editor's element to checkEditorState (which may throw to refuse the file). */
OpenedProject readProjectFile (const juce::File& projectFile, const tanvo::ProgressReporter& report,
                               const DocumentReadOptions& options,
                               const std::function<void (const juce::XmlElement&)>& checkEditorState);
} // namespace tanvo::project
