#include "project/ProjectWriting.h"

#include "platform/ExclusiveFileLock.h"
#include "platform/FileNames.h"
#include "platform/FileOperations.h"
#include "platform/ReplacedFile.h"
#include "project/ProjectDocument.h"
#include "project/ProjectFieldIO.h"
#include "project/ProjectMediaAudio.h"
#include "project/ProjectReading.h"
#include "project/ProjectXmlText.h"

#include <cstring>
#include <future>
#include <stdexcept>
#include <string>
#include <utility>

namespace tanvo::project
{
namespace detail
{
std::function<void (const juce::File&, ProjectSaveStep)> duringProjectSave;
} // namespace detail

namespace
{
constexpr const char* sourceUnreadable = "An imported source is missing or unreadable; project was not saved";
constexpr const char* readOnlyProject = "Project file is read-only";
constexpr const char* anotherUsersLink = "Project file is another user's link";
constexpr const char* anotherUsersFile = "Project file is another user's";

[[noreturn]] void fail (const char* message)
{
    throw std::runtime_error (message);
}

/** A project file the save must keep as it is, with what the user can do instead: a project saved
    in place can still be saved elsewhere, while a name just chosen is to be chosen again. */
[[noreturn]] void refuse (const char* reason, ProjectSaveKind kind)
{
    const auto advice = kind == ProjectSaveKind::inPlace ? "; use SAVE AS to save elsewhere" : "; choose another name or folder";
    throw std::runtime_error (std::string (reason) + advice);
}

juce::String key (const char* base, int index)
{
    return ProjectFieldIO::indexedKey (base, index);
}

void setBool (juce::XmlElement& element, const juce::String& name, bool value)
{
    element.setAttribute (name, value ? "1" : "0");
}

constexpr const char* stagingMarker = ".saving-";
constexpr int stagingIdLength = 16;

/** "." + the project's file name + ".saving-": hidden, and never ending in the project's
    extension, so that no file chooser offers it as a project. Shortened so that the whole name
    fits in the 255 bytes a folder entry holds: a project whose own name is that long still saves. */
juce::String stagingNamePrefix (const juce::File& projectFile)
{
    constexpr size_t maxNameBytes = 255;
    const auto fixedBytes = 1 + std::strlen (stagingMarker) + (size_t) stagingIdLength;
    const auto name = tanvo::platform::cutToBytes (tanvo::platform::storedFileName (projectFile), maxNameBytes - fixedBytes);
    return "." + name + stagingMarker;
}

/** Deletes what saves of this project that were killed or crashed left behind. */
void removeAbandonedStagingFiles (const juce::File& projectFile)
{
    tanvo::removeUnlockedFiles (tanvo::platform::folderOf (projectFile), [&projectFile] (const juce::File& file) { return isStagingFileOf (projectFile, file); });
}

/** The archive being written beside the project file; deleted unless it became the project.
    Made and locked through one handle, and written through it, so that another save of the
    project, whose sweep takes only unlocked staging files, never takes the file being written.
    Made readable by its owner alone: another user who opened it while it is written would read
    the whole project through that handle, whatever the project's permissions. */
class TemporaryArchive
{
public:
    explicit TemporaryArchive (const juce::File& projectFile)
    {
        lock = tanvo::ExclusiveFileLock::createLockedUnderNewName (
            [&projectFile] { return tanvo::platform::siblingOf (projectFile, stagingNamePrefix (projectFile) + juce::Uuid().toString().substring (0, stagingIdLength)); },
            file, handle, tanvo::platform::NewFilePermissions::ownerOnly);
        made = handle != tanvo::platform::invalidFileHandle();
    }

    ~TemporaryArchive()
    {
        // Only while its name still names the archive: what a rename that was undone left there is
        // not this save's.
        if (made && ! published && namesArchive())
            file.deleteFile();

        if (handle != tanvo::platform::invalidFileHandle())
            tanvo::platform::closeFile (handle);
    }

    /** Packs the members into the archive through a handle of its own, which the packing closes;
        the archive's handle stays open for what follows. */
    void write (std::vector<ArchiveMember> members)
    {
        const auto writer = made ? tanvo::platform::duplicateHandle (handle) : tanvo::platform::invalidFileHandle();

        if (writer == tanvo::platform::invalidFileHandle())
            fail ("Cannot write project");

        writeProjectArchive (std::move (members), writer);
    }

    /** Gives the whole archive what the project file it replaces has (or a new project file's
        usual permissions), through its handle; false when the file there is another user's in a
        shared folder, which lends it nothing. */
    bool takeAttributesOf (const juce::File& target)
    {
        return tanvo::platform::giveReplacedFileAttributes (target, handle, tanvo::platform::NewFilePermissions::usual);
    }

    /** Pushes the archive, with its attributes, to the disk. */
    bool flush() const
    {
        return tanvo::platform::flushFile (handle);
    }

    tanvo::platform::ReplaceResult publishAs (const juce::File& target)
    {
        // One rename, so that a crash at any moment leaves either the old or the new project file,
        // and the folder is flushed to make the rename itself durable. Another user's file put at
        // the name stays theirs, whenever it came.
        const auto result = tanvo::platform::replaceUnlessAnotherUsersFile (file, target, tanvo::platform::ReplacedFileRelease::later);
        published = result == tanvo::platform::ReplaceResult::replaced;

        if (published)
            tanvo::platform::flushFolder (tanvo::platform::folderOf (target));

        return result;
    }

    juce::File file;

private:
    bool namesArchive() const
    {
        return handle != tanvo::platform::invalidFileHandle() && tanvo::pathNamesOpenFile (file, handle);
    }

    tanvo::platform::FileHandle handle = tanvo::platform::invalidFileHandle();
    std::unique_ptr<tanvo::ExclusiveFileLock> lock;
    bool made = false;
    bool published = false;

    JUCE_DECLARE_NON_COPYABLE (TemporaryArchive)
};

/** A member whose bytes are already in memory. */
void addBytes (std::vector<ArchiveMember>& members, const char* name, juce::MemoryBlock bytes)
{
    const auto size = (std::int64_t) bytes.getSize();
    members.push_back ({ name, size, [block = std::move (bytes)] (juce::OutputStream& out, std::vector<std::uint8_t>&)
    {
        if (! out.write (block.getData(), block.getSize()))
            fail ("Project media read/write failed");
    } });
}

/** A member written from audio that outlives the member list. */
void addAudio (std::vector<ArchiveMember>& members, const juce::String& name, const tanvo::SharedAudioBuffer& audio, double rate)
{
    members.push_back ({ name, floatWavSize (audio), [&audio, rate] (juce::OutputStream& out, std::vector<std::uint8_t>& scratch)
    {
        writeFloatWav (out, audio, rate, scratch);
    } });
}

/** The extension of an imported stem as stored, or none when it would not make a safe member name. */
juce::String storedSourceExtension (const juce::File& source)
{
    // From the name as shown: File::getFileExtension cuts a name that is not UTF-8 in the wrong place.
    const auto name = tanvo::platform::displayFileName (source);
    const auto extension = name.containsChar ('.') ? name.fromLastOccurrenceOf (".", true, false) : juce::String();

    if (extension.containsAnyOf ("/\\:") || extension.contains ("..") || extension.length() > 64)
        return {};

    return extension;
}

void writeRootValues (juce::XmlElement& root, const ProjectRootValues& v)
{
    root.setAttribute ("sourceMode", v.sourceMode);
    root.setAttribute ("captureMode", v.captureMode);
    setBool (root, "review", v.review);
    setBool (root, "stopped", v.stopped);
    root.setAttribute ("retakeStart", v.retakeStart);
    root.setAttribute ("retakeNext", v.retakeNext);
    root.setAttribute ("retakeEnd", v.retakeEnd);
    root.setAttribute ("lastRecording", v.lastRecording);
    setBool (root, "preserveAssignments", v.preserveAssignments);
    root.setAttribute ("importedSlotMask", v.importedSlotMask);
    root.setAttribute ("offlineRetrigger", v.offlineRetrigger);
    root.setAttribute ("noiseMask", v.noiseMask);

    for (int s = 0; s < tanvo::maxSlots; ++s)
        root.setAttribute (key ("offlineNoise", s), (double) v.offlineNoise[(size_t) s]);
}

void writePunch (juce::XmlElement& root, const ProjectPunchValues& punch)
{
    if (! punch.present)
        return;

    auto* element = root.createNewChildElement ("PUNCH");
    element->setAttribute ("targetModel", 4);
    setBool (*element, "active", punch.active);
    element->setAttribute ("column", punch.column);
    element->setAttribute ("row", punch.row);
    element->setAttribute ("index", punch.index);
    auto model = punch.model;
    serializePunchModelXml (*element, model, true, false);
}

void writeDynamicsSettings (juce::XmlElement& element, const tanvo::DynamicsSettings& settings)
{
    setBool (element, "adaptiveRr", settings.adaptiveRr);
    setBool (element, "initialised", settings.initialised);
    element.setAttribute ("curve", settings.curve);
    element.setAttribute ("low", (double) settings.low);
    element.setAttribute ("high", (double) settings.high);
    element.setAttribute ("amount", (double) settings.amount);
    element.setAttribute ("tightness", (double) settings.tightness);
}

void writeDynamics (juce::XmlElement& root, const ProjectDynamicsValues& dynamics)
{
    auto* element = root.createNewChildElement ("DYNAMICS");
    writeDynamicsSettings (*element, dynamics.pending);
    writeDynamicsSettings (*element->createNewChildElement ("APPLIED"), dynamics.applied);
    setBool (*element, "pending", dynamics.isPending);
}

void writeMatrix (juce::XmlElement& root, const tanvo::CellTable& cells)
{
    auto* matrix = root.createNewChildElement ("MATRIX");

    for (int k = 0; k < tanvo::cellCount; ++k)
        matrix->setAttribute (key ("cell", k), cells[k]);
}

/** One SAMPLE per sample of the library, with its audio (and raw capture) as members. */
void writeSampleElements (juce::XmlElement& root, std::vector<tanvo::SampleRecord>& library, std::vector<ArchiveMember>& members)
{
    for (size_t i = 0; i < library.size(); ++i)
    {
        auto& sample = library[i];
        auto* element = root.createNewChildElement ("SAMPLE");
        serializeSampleXml (*element, sample, false);

        const auto audioName = "media/" + juce::String ((int) i) + ".wav";
        element->setAttribute ("audio", audioName);
        addAudio (members, audioName, sample.audio, sample.sampleRate);

        if (sample.rawCapture.getNumSamples() > 0 && sample.rawCapture.getNumChannels() > 0)
        {
            const auto rawName = "media/" + juce::String ((int) i) + "-raw.wav";
            element->setAttribute ("raw", rawName);
            addAudio (members, rawName, sample.rawCapture, sample.sampleRate);
        }
    }
}

/** The IMPORT element: processing settings, analysis, hits, and each source as a member. */
void writeImportElement (juce::XmlElement& root, ProjectImportValues& import, std::vector<ArchiveMember>& members)
{
    auto* element = root.createNewChildElement ("IMPORT");
    const auto& processing = import.processing;
    setBool (*element, "valid", processing.valid);
    setBool (*element, "processingValid", processing.processingValid);
    element->setAttribute ("lead", processing.lead);
    element->setAttribute ("offset", processing.offsetMs);
    element->setAttribute ("fade", processing.fadeMs);
    element->setAttribute ("curve", processing.curve);
    setBool (*element, "noiseEnabled", processing.noiseEnabled);
    element->setAttribute ("noise", (double) processing.noiseDb);

    serializeImportAnalysisXml (*element, import.analysis, false);

    for (auto& hit : import.analysis.hits)
        serializeHitXml (*element->createNewChildElement ("HIT"), hit, false);

    for (int j = 0; j < import.sourcePaths.size(); ++j)
    {
        const auto& path = import.sourcePaths[j];
        const auto source = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
        const auto memberName = "sources/" + juce::String (j) + storedSourceExtension (source);

        // Opened once and without waiting, only a regular file (opening a pipe put at a stem's
        // path would wait for ever), and copied from that handle whatever the path names by then.
        const auto opened = path.isNotEmpty() ? tanvo::platform::ReadableFile::open (source) : nullptr;

        if (opened == nullptr)
            fail (sourceUnreadable);

        // A reopened project's stems are the archive's copies: they keep the name they came in under.
        const auto name = import.sourceNames[j].isNotEmpty() ? import.sourceNames[j] : tanvo::platform::displayFileName (source);
        const auto size = opened->size();
        members.push_back ({ memberName, size, [opened, size, name] (juce::OutputStream& out, std::vector<std::uint8_t>&)
        {
            tanvo::platform::ReadableFileStream in (opened);

            try
            {
                copyStreamWithCrc32 (in, out, size, {});
            }
            catch (const std::runtime_error&)
            {
                // A stem cut short since it was opened is named; a failed write stays the archive's.
                if (opened->wasCutShort())
                    throw std::runtime_error (("Cannot read " + name + "; project was not saved").toStdString());

                throw;
            }
        } });

        auto* sourceElement = element->createNewChildElement ("SOURCE");
        sourceElement->setAttribute ("path", memberName);
        sourceElement->setAttribute ("name", name);
    }
}
} // namespace

//==============================================================================
ProjectDocumentBuild buildProjectDocument (ProjectSnapshot& snapshot, const juce::XmlElement& editorState)
{
    ProjectDocumentBuild build;
    build.root = std::make_unique<juce::XmlElement> ("TANVO_PROJECT");
    auto& root = *build.root;

    root.setAttribute ("version", projectDocumentVersion);
    root.setAttribute ("product", projectProduct);
    root.addChildElement (snapshot.state.release());
    root.addChildElement (new juce::XmlElement (editorState));

    writeRootValues (root, snapshot.root);
    root.setAttribute ("nextSourceOrder", snapshot.nextSourceOrder);
    writePunch (root, snapshot.punch);
    writeDynamics (root, snapshot.dynamics);
    writeMatrix (root, snapshot.cells);
    writeSampleElements (root, snapshot.library, build.members);
    writeImportElement (root, snapshot.import, build.members);

    auto midi = snapshot.midi;
    serializeMidiSamplingSettingsXml (*root.createNewChildElement ("MIDI"), midi, false);

    for (int s = 0; s < tanvo::maxSlots; ++s)
        root.setAttribute (key ("route", s), snapshot.root.routes[(size_t) s]);

    return build;
}

bool isStagingFileOf (const juce::File& projectFile, const juce::File& candidate)
{
    // As bytes: a name that is not UTF-8 is compared as it is on the disk.
    if (tanvo::platform::folderOf (candidate).getFullPathName().toStdString()
        != tanvo::platform::folderOf (projectFile).getFullPathName().toStdString())
        return false;

    return tanvo::platform::isPrefixedHexName (tanvo::platform::storedFileName (candidate).toStdString(),
                                               stagingNamePrefix (projectFile).toStdString(), (size_t) stagingIdLength);
}

void publishProject (ProjectDocumentBuild document, const juce::File& projectFile, const PublishOptions& options)
{
    auto members = std::move (document.members);

    addBytes (members, projectStateFileName, writeProjectDocumentText (*document.root));
    const auto manifest = projectManifestText();
    addBytes (members, projectManifestFileName, juce::MemoryBlock (manifest.toRawUTF8(), manifest.getNumBytesAsUTF8()));

    // Through a link, the project the link names is replaced and the link stays; another user's
    // link in a shared folder is not followed, another user's file there is not replaced, and
    // nothing is written. A project file the user made read-only is kept as it is.
    const auto kind = options.kind;
    const auto destination = checkProjectFile (projectFile, kind);

    removeAbandonedStagingFiles (destination);
    TemporaryArchive archive (destination);
    archive.write (std::move (members));

    if (detail::duringProjectSave != nullptr)
        detail::duringProjectSave (destination, ProjectSaveStep::beforeAttributes);

    // Whole now, the archive may have the project's permissions: whoever may read the project
    // may read the same bytes in it.
    if (! archive.takeAttributesOf (destination))
        refuse (anotherUsersFile, kind);

    // The archive goes to the disk while it is checked from memory; both end before the rename.
    auto flushed = std::async (std::launch::async, [&archive] { return archive.flush(); });

    // The open's own reader runs on the archive as written, every member checked against its
    // CRC: a project that would not open again is never published.
    {
        ProjectArchiveReader written (archive.file, false);
        ProjectMembers check (written, {});
        const tanvo::ProgressCallback silent;
        readProjectDocument (check, tanvo::ProgressReporter (silent), { options.currentMidi, options.stateSchemaVersion, false });
        written.verifyUnreadMembers();
    }

    if (! flushed.get())
        fail ("Project write failed; previous file was preserved");

    if (detail::duringProjectSave != nullptr)
        detail::duringProjectSave (destination, ProjectSaveStep::beforeReplace);

    switch (archive.publishAs (destination))
    {
        case tanvo::platform::ReplaceResult::replaced:
            break;
        case tanvo::platform::ReplaceResult::anotherUsersFile:
            refuse (anotherUsersFile, kind);
        case tanvo::platform::ReplaceResult::failed:
            fail ("Cannot replace project; previous file was preserved");
    }
}

juce::File checkProjectFile (const juce::File& projectFile, ProjectSaveKind kind)
{
    bool linkRefused = false;
    const auto destination = tanvo::platform::fileBehindLinks (projectFile, &linkRefused);

    if (linkRefused)
        refuse (anotherUsersLink, kind);

    if (destination == juce::File())
        fail ("Cannot write project");

    if (tanvo::platform::isAnotherUsersFileInSharedFolder (destination))
        refuse (anotherUsersFile, kind);

    if (tanvo::platform::isReadOnlyFile (destination))
        refuse (readOnlyProject, kind);

    return destination;
}
} // namespace tanvo::project
