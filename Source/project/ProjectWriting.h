#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

#include "project/ProjectArchive.h"
#include "project/ProjectSaveKind.h"
#include "project/ProjectValues.h"

/* Writing a project file from a snapshot of the session. Failures throw std::runtime_error with
   a short user-facing sentence. */
namespace tanvo::project
{
/** The document of a save, and every member the archive will hold beside it. The members write
    from the snapshot's audio and the imported sources: the snapshot must outlive the document. */
struct ProjectDocumentBuild
{
    std::unique_ptr<juce::XmlElement> root;
    std::vector<ArchiveMember> members;
};

/** The document of the snapshot with the editor's element, and the members for its media: each
    sample's audio and raw capture, and each imported source, which must be readable now. The
    document takes over the snapshot's state element; the rest of the snapshot is only read (the
    element serializers take their records by reference in both directions). */
ProjectDocumentBuild buildProjectDocument (ProjectSnapshot& snapshot, const juce::XmlElement& editorState);

struct PublishOptions
{
    /** What the read-back check takes as the current MIDI settings (the snapshot's). */
    tanvo::MidiSamplingSettings currentMidi;

    /** The newest processor state the program reads. */
    int stateSchemaVersion = 0;

    ProjectSaveKind kind = ProjectSaveKind::inPlace;
};

/** Whether the file is the archive a save of the project writes before it replaces the project
    file: beside it, hidden, named "." + the project's file name + ".saving-" + 16 hex digits. */
bool isStagingFileOf (const juce::File& projectFile, const juce::File& candidate);

/** The file a save of the project replaces (the file behind the links at its name, see
    tanvo::platform::fileBehindLinks), checked before anything is written; throws where the save
    must keep what is there: a link the system would not follow for this user (another user's, in a
    shared sticky folder: "Project file is another user's link"), another user's file in such a
    folder ("Project file is another user's"), or a project file the user made read-only
    ("Project file is read-only"), each followed by "; use SAVE AS to save elsewhere" or, for a
    name just chosen, "; choose another name or folder". */
juce::File checkProjectFile (const juce::File& projectFile, ProjectSaveKind kind);

/** Writes the document and the members into a new archive beside the project file, readable by
    its owner alone while it is written, reads it back as an open would (every member against its
    CRC), and only then renames it over the project file, whose owner, group, permissions, access
    control list and extended attributes it takes (a new project file has the user's usual
    permissions). Through a symbolic link, the file the link names is replaced and the link stays.
    What checkProjectFile refuses is refused before anything is written, and another user's file
    put at the name during the save lends the saved file nothing and is not replaced. The previous
    file stays as it was on any failure. Archives that earlier saves of the project abandoned
    (killed mid-write) are removed first. */
void publishProject (ProjectDocumentBuild document, const juce::File& projectFile, const PublishOptions& options);

/** The moments of a save at which a test may put a file at the project's name. */
enum class ProjectSaveStep
{
    beforeAttributes, // the archive is written; it is about to take the project file's attributes
    beforeReplace     // the archive is checked; it is about to replace the project file
};

namespace detail
{
/** Tests only: called on the saving thread, with the file to be replaced, at each step. */
extern std::function<void (const juce::File&, ProjectSaveStep)> duringProjectSave;
} // namespace detail
} // namespace tanvo::project
