#include "processor/TanvoAudioProcessor.h"

#include "platform/FileOperations.h"
#include "project/ProjectArchive.h"
#include "project/ProjectDocument.h"
#include "project/ProjectFieldIO.h"
#include "project/ProjectMediaAudio.h"
#include "project/ProjectXmlText.h"

#include <cmath>
#include <set>
#include <stdexcept>

struct TanvoAudioProcessor::OpenedProjectFolder
{
    std::shared_ptr<tanvo::project::Directory> directory;
};

namespace
{
using Processor = TanvoAudioProcessor;
using tanvo::project::Directory;
using tanvo::project::findChildIgnoringCase;

constexpr int maxProjectSamples = 144;
constexpr int maxSourceOrder = 999999999;
constexpr int maxSourceFiles = 10;
constexpr int maxSourceHits = 1000000;

[[noreturn]] void fail (const char* message)
{
    throw std::runtime_error (message);
}

juce::String key (const char* base, int index)
{
    return ProjectFieldIO::indexedKey (base, index);
}

juce::int64 largeIntAttribute (const juce::XmlElement& element, const juce::String& name, juce::int64 fallback)
{
    return element.hasAttribute (name) ? element.getStringAttribute (name).getLargeIntValue() : fallback;
}

/** A float attribute that must be finite when present. */
float finiteFloatAttribute (const juce::XmlElement& element, const juce::String& name, float fallback)
{
    if (! element.hasAttribute (name))
        return fallback;

    const auto value = element.getStringAttribute (name).getDoubleValue();

    if (! std::isfinite (value))
        fail ("Invalid project number");

    return (float) value;
}

void setBool (juce::XmlElement& element, const juce::String& name, bool value)
{
    element.setAttribute (name, value ? "1" : "0");
}

//============================================================================== Punch and Dynamics fields
void punchArrays (ProjectFieldIO& io, Processor::PunchModel& model, bool withBounds)
{
    io.floatArray12Field ("current", model.current);
    io.floatArray12Field ("target", model.target);
    io.floatArray12Field ("minimum", model.minimum);
    io.floatArray12Field ("maximum", model.maximum);
    io.floatArray12Field ("suggestion", model.suggestion);
    io.boolArray12Field ("valid", model.valid);
    io.boolArray12Field ("editable", model.editable);
    io.boolArray12Field ("suggested", model.suggested);
    io.boolArray12Field ("uncertain", model.uncertain);

    if (withBounds)
    {
        io.floatArray12Field ("lowerBound", model.lowerBound);
        io.floatArray12Field ("upperBound", model.upperBound);
        io.floatArray12Field ("halfWidth", model.halfWidth);
    }
}

void writeDynamics (juce::XmlElement& element, const Processor::DynamicsSettings& settings)
{
    setBool (element, "adaptiveRr", settings.adaptiveRr);
    setBool (element, "initialised", settings.initialised);
    element.setAttribute ("curve", settings.curve);
    element.setAttribute ("low", (double) settings.low);
    element.setAttribute ("high", (double) settings.high);
    element.setAttribute ("amount", (double) settings.amount);
    element.setAttribute ("tightness", (double) settings.tightness);
}

Processor::DynamicsSettings readDynamics (const juce::XmlElement& element, const Processor::DynamicsSettings& defaults,
                                          const char* refusal)
{
    Processor::DynamicsSettings settings;
    settings.adaptiveRr = element.getBoolAttribute ("adaptiveRr", defaults.adaptiveRr);
    settings.initialised = element.getBoolAttribute ("initialised", defaults.initialised);
    settings.curve = element.getIntAttribute ("curve", defaults.curve);

    auto number = [&element] (const char* name, float fallback)
    {
        return element.hasAttribute (name) ? (float) element.getStringAttribute (name).getDoubleValue() : fallback;
    };

    settings.low = number ("low", defaults.low);
    settings.high = number ("high", defaults.high);
    settings.amount = number ("amount", defaults.amount);
    settings.tightness = number ("tightness", defaults.tightness);

    const auto finite = std::isfinite (settings.low) && std::isfinite (settings.high) && std::isfinite (settings.amount)
                        && std::isfinite (settings.tightness);

    if (! finite || settings.curve < 0 || settings.curve > 2 || settings.low < -100.0f || settings.high > 24.0f
        || ! (settings.low < settings.high) || settings.amount < 0.0f || settings.amount > 1.0f
        || settings.tightness < 0.0f || settings.tightness > 1.0f)
        fail (refusal);

    return settings;
}

/** The archive being written beside the project file; deleted unless it became the project. */
class TemporaryArchive
{
public:
    explicit TemporaryArchive (const juce::File& projectFile)
        : file (projectFile.getSiblingFile (projectFile.getFileNameWithoutExtension() + "_temp"
                                            + juce::Uuid().toString().substring (0, 16) + projectFile.getFileExtension()))
    {
    }

    ~TemporaryArchive()
    {
        if (! published)
            file.deleteFile();
    }

    bool publishAs (const juce::File& target)
    {
        // One rename, so that a crash at any moment leaves either the old or the new project
        // file; then the folder is flushed to make the rename itself durable.
        published = tanvo::platform::replaceByRename (file, target);

        if (published)
            tanvo::platform::flushFolder (target.getParentDirectory());

        return published;
    }

    const juce::File file;

private:
    bool published = false;
};

constexpr const char* sourceUnreadable = "An imported source is missing or unreadable; project was not saved";

/** A member whose bytes are already in memory. */
void addBytes (std::vector<tanvo::project::ArchiveMember>& members, const char* name, juce::MemoryBlock bytes)
{
    const auto size = (std::int64_t) bytes.getSize();
    members.push_back ({ name, size, [block = std::move (bytes)] (juce::OutputStream& out, std::vector<std::uint8_t>&)
    {
        if (! out.write (block.getData(), block.getSize()))
            fail ("Project media read/write failed");
    } });
}

/** The extension of an imported stem as stored, or none when it would not make a safe member name. */
juce::String storedSourceExtension (const juce::File& source)
{
    const auto extension = source.getFileExtension();

    if (extension.containsAnyOf ("/\\:") || extension.contains ("..") || extension.length() > 64)
        return {};

    return extension;
}

//============================================================================== open: what is read before anything is installed
struct RootValues
{
    bool review = false, stopped = false, preserveAssignments = false;
    int sourceMode = 0, captureMode = 0, retakeStart = -1, retakeNext = -1, retakeEnd = -1, lastRecording = 0;
    int importedSlotMask = 0, offlineRetrigger = 0, noiseMask = 0;
    std::array<float, tanvo::maxSlots> offlineNoise {};
    std::array<int, tanvo::maxSlots> routes {};
};

struct ImportValues
{
    Processor::ImportProcessingState processing;
    Processor::OfflineImportAnalysis analysis;
    juce::StringArray sourcePaths;
};

struct PunchValues
{
    bool present = false;
    bool active = false;
    int targetModel = 0;
    int column = -1, row = -1, index = -1;
    Processor::PunchModel model;
};

struct OpenedDocument
{
    std::unique_ptr<juce::XmlElement> root;
    const juce::XmlElement* state = nullptr;
    int columns = 0, rows = 0;
    std::vector<Processor::SampleRecord> samples;
    CellTable cells;
    int filledCells = 0;
    int nextSourceOrder = 0;
    RootValues root_;
    ImportValues import;
    tanvo::MidiSamplingSettings midi;
    juce::String editorText;
    PunchValues punch;
    Processor::DynamicsSettings pendingDynamics, appliedDynamics;
    bool dynamicsPending = false;
};

RootValues readRootValues (const juce::XmlElement& root)
{
    RootValues v;
    v.sourceMode = root.getIntAttribute ("sourceMode", 0);
    v.captureMode = root.getIntAttribute ("captureMode", 0);
    v.review = root.getBoolAttribute ("review", false);
    v.stopped = root.getBoolAttribute ("stopped", false);
    v.retakeStart = root.getIntAttribute ("retakeStart", -1);
    v.retakeNext = root.getIntAttribute ("retakeNext", -1);
    v.retakeEnd = root.getIntAttribute ("retakeEnd", -1);
    v.lastRecording = root.getIntAttribute ("lastRecording", 0);
    v.preserveAssignments = root.getBoolAttribute ("preserveAssignments", false);
    v.importedSlotMask = root.getIntAttribute ("importedSlotMask", 0);
    v.offlineRetrigger = root.getIntAttribute ("offlineRetrigger", 0);
    v.noiseMask = root.getIntAttribute ("noiseMask", 0);

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        v.offlineNoise[(size_t) s] = finiteFloatAttribute (root, key ("offlineNoise", s), -80.0f);
        v.routes[(size_t) s] = root.getIntAttribute (key ("route", s), -1);
    }

    return v;
}

/** The members an open reads, straight from the archive; only the imported sources become files,
    extracted into the project's folder. Without a folder (a save checking its own archive) the
    sources are checked and not extracted. */
class ProjectMembers
{
public:
    ProjectMembers (tanvo::project::ProjectArchiveReader& reader, const juce::File& sourceFolder)
        : archive (reader), folder (sourceFolder)
    {
    }

    /** A member path of the document that names a member; the same refusals as for a folder. */
    bool has (const juce::String& path) const
    {
        return tanvo::project::isPlainMemberPath (path) && archive.contains (path);
    }

    /** The source member as a file, extracted once; an invalid File when only checking. */
    juce::File source (const juce::String& path)
    {
        if (! has (path))
            fail ("Missing project media");

        if (folder == juce::File())
        {
            archive.readMember (path, {});
            return {};
        }

        const auto file = folder.getChildFile (path);

        if (extracted.insert (path).second)
        {
            // The path checks already keep every member inside; this guards the resolved path.
            if (! file.isAChildOf (folder))
                fail ("Unsafe or duplicate project path");

            archive.extractMember (path, file);
        }

        return file;
    }

    tanvo::project::ProjectArchiveReader& archive;

private:
    juce::File folder;
    std::set<juce::String> extracted;
};

/** One SAMPLE with its media. Without keepAudio the media are read and checked as by an open,
    not kept, so that a check of a whole document holds no sample's audio. */
Processor::SampleRecord readSample (juce::XmlElement& element, ProjectMembers& members, bool keepAudio)
{
    Processor::SampleRecord record;
    tanvo::project::serializeSampleXml (element, record, true);

    if (! (record.sampleRate >= 8000.0 && record.sampleRate <= 768000.0) || record.sourceOrder < 0
        || record.sourceOrder > maxSourceOrder)
        fail ("Invalid sample metadata");

    auto readMedia = [&members, keepAudio] (const juce::String& path, tanvo::SharedAudioBuffer& destination)
    {
        if (! members.has (path))
            fail ("Missing project media");

        juce::AudioBuffer<float> audio;
        const auto shape = tanvo::project::readFloatWav (members.archive, path, keepAudio ? &audio : nullptr);
        destination = std::move (audio);
        return shape;
    };

    const auto channels = readMedia (element.getStringAttribute ("audio"), record.audio).channels;
    const auto rawFrames = element.hasAttribute ("raw") ? readMedia (element.getStringAttribute ("raw"), record.rawCapture).frames
                                                        : 0;

    if (record.autoTrimZeroStartSample >= rawFrames)
        fail ("Auto Trim anchor outside raw audio");

    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
    {
        const auto count = record.slotChannelCounts[s];
        const auto start = record.slotChannelStarts[s];

        if (count < 0 || count > 2 || (count > 0 && (start < 0 || (juce::int64) start + count > channels)))
            fail ("Invalid sample routing");
    }

    record.assignedCell = -1;
    return record;
}

void readPunch (const juce::XmlElement& element, OpenedDocument& doc)
{
    auto& punch = doc.punch;
    const int C = doc.columns, R = doc.rows;
    punch.present = true;
    punch.targetModel = element.getIntAttribute ("targetModel", 0);
    punch.active = element.getBoolAttribute ("active", false);

    juce::XmlElement copy (element);
    ProjectFieldIO io (copy, true);
    punchArrays (io, punch.model, punch.targetModel > 1);
    const auto& m = punch.model;

    if (punch.targetModel > 1)
    {
        for (size_t c = 0; c < (size_t) C; ++c)
        {
            if (! m.valid[c])
                continue;

            const auto ok = m.halfWidth[c] >= 0.0f && m.lowerBound[c] <= m.minimum[c] + 0.0001f
                            && m.maximum[c] <= m.upperBound[c] + 0.0001f
                            && std::abs (m.target[c] - m.minimum[c] - m.halfWidth[c]) < 0.01f
                            && std::abs (m.maximum[c] - m.target[c] - m.halfWidth[c]) < 0.01f;

            if (! ok)
                fail ("Invalid Punch bounds");
        }
    }

    punch.column = element.getIntAttribute ("column", -1);
    punch.row = element.getIntAttribute ("row", -1);
    punch.index = element.getIntAttribute ("index", -1);

    bool full = true;

    for (int r = 0; r < R && full; ++r)
        for (int c = 0; c < C && full; ++c)
            full = doc.cells[tanvo::cellIndex (c, r)] >= 0;

    if (punch.column < 0 || punch.column >= C || punch.row < 0 || punch.row >= R || punch.index < 0
        || punch.index >= C * R || ! full || doc.root_.review)
        fail ("Invalid Punch checkpoint");

    const auto& state = *doc.state;
    const auto vs = state.getIntAttribute ("clampVelocityStart", 0);
    const auto ve = state.getIntAttribute ("clampVelocityEnd", C);
    const auto rs = state.getIntAttribute ("clampRoundRobinStart", 0);
    const auto re = state.getIntAttribute ("clampRoundRobinEnd", R);

    const auto positionOk = 0 <= vs && vs < ve && ve <= C && 0 <= rs && rs < re && re <= R && vs <= punch.column
                            && punch.column < ve && rs <= punch.row && punch.row < re
                            && (juce::int64) punch.index
                                   == (juce::int64) (punch.column - vs) * (re - rs) + (punch.row - rs);

    if (! positionOk)
        fail ("Invalid Punch position");

    for (size_t c = 0; c < (size_t) C; ++c)
        if (m.valid[c] && ! (m.minimum[c] <= m.target[c] && m.target[c] <= m.maximum[c]))
            fail ("Invalid Punch corridor");
}

/** Everything of the open that can refuse the file, on local records only. The save runs it
    too, on the document it is about to publish, with keepAudio off. */
OpenedDocument readDocument (ProjectMembers& members, const tanvo::ProgressCallback& report,
                             const tanvo::MidiSamplingSettings& currentMidi, bool keepAudio)
{
    OpenedDocument doc;
    report (0.2f, "READING SETTINGS");

    {
        const juce::String name (tanvo::project::projectStateFileName);
        const auto size = members.archive.sizeOf (name);

        if (size < 0 || size > tanvo::project::maxProjectDocumentBytes)
            fail ("Unsupported project format or version");

        juce::MemoryBlock text ((size_t) size);
        members.archive.readMember (name, [&text] (std::int64_t offset, const std::uint8_t* data, size_t count)
        {
            text.copyFrom (data, (size_t) offset, count);
        });
        doc.root = tanvo::project::parseProjectDocumentXml (text.getData(), text.getSize());
    }

    if (! doc.root->getTagName().equalsIgnoreCase ("TANVO_PROJECT"))
        fail ("Unsupported project format or version");

    auto& root = *doc.root;
    const auto version = root.getIntAttribute ("version", 0);

    if (version < 1 || version > tanvo::project::projectDocumentVersion || ! root.hasAttribute ("product")
        || root.getStringAttribute ("product") != tanvo::project::projectProduct)
        fail ("Unsupported project format or version");

    const auto* dynamics = findChildIgnoringCase (root, "DYNAMICS");

    if (version > 2 && dynamics == nullptr)
        fail ("Missing Dynamics settings");

    doc.state = findChildIgnoringCase (root, "TANVO_STATE");

    if (doc.state == nullptr
        || (doc.state->hasAttribute ("schemaVersion")
            && doc.state->getIntAttribute ("schemaVersion") > TanvoAudioProcessor::stateSchemaVersion))
        fail ("Unsupported project settings version");

    doc.columns = doc.state->getIntAttribute ("columns", 0);
    doc.rows = doc.state->getIntAttribute ("rows", 0);

    if (doc.columns < 1 || doc.columns > tanvo::maxColumns || doc.rows < 1 || doc.rows > tanvo::maxRows)
        fail ("Invalid project matrix");

    doc.root_ = readRootValues (root);

    int sampleCount = 0;
    tanvo::project::forEachChildIgnoringCase (root, "SAMPLE", [&sampleCount] (const juce::XmlElement&) { ++sampleCount; });

    report (0.3f, "RESTORING SAMPLES");
    juce::int64 nextOrder = 0;

    for (auto* child : root.getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("SAMPLE"))
            continue;

        if ((int) doc.samples.size() >= maxProjectSamples)
            fail ("Too many project samples");

        doc.samples.push_back (readSample (*child, members, keepAudio));
        nextOrder = juce::jmax (nextOrder, (juce::int64) doc.samples.back().sourceOrder + 1);

        const auto k = (int) doc.samples.size();
        report (0.3f + 0.6f * (float) k / (float) juce::jmax (sampleCount, 1),
                "RESTORING SAMPLES " + juce::String (k) + "/" + juce::String (sampleCount));
    }

    const auto n = (int) doc.samples.size();

    if (n > doc.columns * doc.rows)
        fail ("Project exceeds matrix capacity");

    nextOrder = juce::jmax (nextOrder, largeIntAttribute (root, "nextSourceOrder", 0));

    if (nextOrder > maxSourceOrder)
        fail ("Invalid recording counter");

    doc.nextSourceOrder = (int) nextOrder;

    const auto* matrix = findChildIgnoringCase (root, "MATRIX");

    if (matrix == nullptr)
        fail ("Missing project matrix");

    std::vector<bool> used ((size_t) n, false);

    for (int k = 0; k < tanvo::cellCount; ++k)
    {
        const auto value = largeIntAttribute (*matrix, key ("cell", k), -1);

        if (value < -1 || value >= n)
            fail ("Invalid matrix reference");

        if (value < 0)
            continue;

        if (tanvo::cellColumn (k) >= doc.columns || tanvo::cellRow (k) >= doc.rows || used[(size_t) value])
            fail ("Invalid matrix assignment");

        used[(size_t) value] = true;
        doc.cells[k] = (int) value;
        ++doc.filledCells;
    }

    if (doc.root_.review && doc.root_.preserveAssignments)
        for (int k = 0; k < tanvo::cellCount; ++k)
            if (doc.cells[k] >= 0)
                doc.samples[(size_t) doc.cells[k]].assignedCell = k;

    const auto& rv = doc.root_;

    if (rv.retakeNext != -1)
    {
        const auto ok = rv.retakeStart >= 0 && rv.retakeStart <= rv.retakeNext && rv.retakeNext < rv.retakeEnd
                        && rv.retakeEnd <= doc.columns * doc.rows && rv.review;

        if (! ok)
            fail ("Invalid saved retake range");
    }

    auto* import = findChildIgnoringCase (root, "IMPORT");

    if (import == nullptr)
        fail ("Missing source metadata");

    auto& analysis = doc.import.analysis;
    tanvo::project::serializeImportAnalysisXml (*import, analysis, true);

    for (auto* child : import->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("SOURCE"))
            continue;

        if (analysis.sourceFiles.size() >= maxSourceFiles)
            fail ("Too many source files");

        const auto file = members.source (child->getStringAttribute ("path"));

        analysis.sourceFiles.add (file);
        analysis.sourceSizes.push_back (file.getSize());
        analysis.sourceModificationTimes.push_back (file.getLastModificationTime().toMilliseconds());
        doc.import.sourcePaths.add (file.getFullPathName());
    }

    for (auto* child : import->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("HIT"))
            continue;

        if ((int) analysis.hits.size() >= maxSourceHits)
            fail ("Too many source hits");

        Processor::ImportHit hit {};
        tanvo::project::serializeHitXml (*child, hit, true);
        analysis.hits.push_back (hit);
    }

    auto& processing = doc.import.processing;
    processing.valid = import->getBoolAttribute ("valid", false);
    processing.processingValid = import->getBoolAttribute ("processingValid", false);
    processing.lead = import->getIntAttribute ("lead", -1);
    processing.offsetMs = import->getIntAttribute ("offset", 0);
    processing.fadeMs = import->getIntAttribute ("fade", 0);
    processing.curve = import->getIntAttribute ("curve", 0);
    processing.noiseEnabled = import->getBoolAttribute ("noiseEnabled", false);
    processing.noiseDb = finiteFloatAttribute (*import, "noise", -80.0f);

    doc.midi = currentMidi;

    if (auto* midi = findChildIgnoringCase (root, "MIDI"))
        tanvo::project::serializeMidiSamplingSettingsXml (*midi, doc.midi, true);

    if (auto* editor = findChildIgnoringCase (root, "EDITOR"))
        doc.editorText = editor->toString();

    if (auto* punch = findChildIgnoringCase (root, "PUNCH"))
        readPunch (*punch, doc);

    Processor::DynamicsSettings pendingDefaults;
    pendingDefaults.initialised = false;
    pendingDefaults.adaptiveRr = false;
    pendingDefaults.curve = 0;
    pendingDefaults.low = -40.0f;
    pendingDefaults.high = -6.0f;
    pendingDefaults.amount = 0.0f;
    pendingDefaults.tightness = 0.0f;
    doc.pendingDynamics = pendingDefaults;
    doc.appliedDynamics = pendingDefaults;

    if (dynamics != nullptr)
    {
        doc.pendingDynamics = readDynamics (*dynamics, pendingDefaults, "Invalid dynamics settings");

        if (auto* applied = findChildIgnoringCase (*dynamics, "APPLIED"))
        {
            Processor::DynamicsSettings appliedDefaults;
            appliedDefaults.initialised = false;
            appliedDefaults.adaptiveRr = false;
            appliedDefaults.curve = 0;
            appliedDefaults.low = 0.0f;
            appliedDefaults.high = 0.0f;
            appliedDefaults.amount = 0.0f;
            appliedDefaults.tightness = 0.0f;
            doc.appliedDynamics = readDynamics (*applied, appliedDefaults, "Invalid applied dynamics settings");
            doc.dynamicsPending = dynamics->getBoolAttribute ("pending", false);
        }
        else
        {
            doc.appliedDynamics = doc.pendingDynamics;
            doc.dynamicsPending = false;
        }
    }

    return doc;
}
} // namespace

//============================================================================== save
bool TanvoAudioProcessor::saveProject (const juce::File& projectFile, const juce::XmlElement& editorState, juce::String& error)
{
    try
    {
        if (captureArmed.load() || hitInProgress.load())
            fail ("Pause capture before saving");

        juce::XmlElement root ("TANVO_PROJECT");
        root.setAttribute ("version", tanvo::project::projectDocumentVersion);
        root.setAttribute ("product", tanvo::project::projectProduct);
        root.addChildElement (createStateXml().release());
        root.addChildElement (new juce::XmlElement (editorState));

        root.setAttribute ("sourceMode", sourceMode.load());
        root.setAttribute ("captureMode", captureMode.load());
        setBool (root, "review", review.load());
        setBool (root, "stopped", stopped.load());
        root.setAttribute ("retakeStart", retakeStart.load());
        root.setAttribute ("retakeNext", retakeNext.load());
        root.setAttribute ("retakeEnd", retakeEnd.load());
        root.setAttribute ("lastRecording", lastRecording.load());
        setBool (root, "preserveAssignments", preserveAssignments.load());
        root.setAttribute ("importedSlotMask", importedSlotMask);
        root.setAttribute ("offlineRetrigger", offlineRetrigger);
        root.setAttribute ("noiseMask", noiseMask);

        for (int s = 0; s < tanvo::maxSlots; ++s)
            root.setAttribute (key ("offlineNoise", s), (double) offlineNoise[(size_t) s]);

        std::vector<SampleRecord> library;
        CellTable cells;
        {
            const std::lock_guard<std::mutex> guard (libraryLock);
            library = samples;
            cells = cellTable;
            root.setAttribute ("nextSourceOrder", nextSourceOrder.load());

            if (punchModelValid.load())
            {
                auto* punch = root.createNewChildElement ("PUNCH");
                punch->setAttribute ("targetModel", 4);
                setBool (*punch, "active", recordingMode.load() == 1);
                punch->setAttribute ("column", captureColumn.load());
                punch->setAttribute ("row", captureRow.load());
                punch->setAttribute ("index", capturePosition.load());
                auto model = punchModel;
                ProjectFieldIO io (*punch, false);
                punchArrays (io, model, true);
            }

            auto* dynamics = root.createNewChildElement ("DYNAMICS");
            writeDynamics (*dynamics, pendingDynamics);
            writeDynamics (*dynamics->createNewChildElement ("APPLIED"), appliedDynamics);
            setBool (*dynamics, "pending", dynamicsPending.load());
        }

        auto* matrix = root.createNewChildElement ("MATRIX");

        for (int k = 0; k < tanvo::cellCount; ++k)
            matrix->setAttribute (key ("cell", k), cells[k]);

        // Every member is written straight into the archive, from the shared audio and the sources.
        std::vector<tanvo::project::ArchiveMember> members;

        auto addAudio = [&members] (const juce::String& name, const tanvo::SharedAudioBuffer& audio, double rate)
        {
            members.push_back ({ name, tanvo::project::floatWavSize (audio), [&audio, rate] (juce::OutputStream& out, std::vector<std::uint8_t>& scratch)
            {
                tanvo::project::writeFloatWav (out, audio, rate, scratch);
            } });
        };

        for (size_t i = 0; i < library.size(); ++i)
        {
            auto& sample = library[i];
            auto* element = root.createNewChildElement ("SAMPLE");
            tanvo::project::serializeSampleXml (*element, sample, false);

            const auto audioName = "media/" + juce::String ((int) i) + ".wav";
            element->setAttribute ("audio", audioName);
            addAudio (audioName, sample.audio, sample.sampleRate);

            if (sample.rawCapture.getNumSamples() > 0 && sample.rawCapture.getNumChannels() > 0)
            {
                const auto rawName = "media/" + juce::String ((int) i) + "-raw.wav";
                element->setAttribute ("raw", rawName);
                addAudio (rawName, sample.rawCapture, sample.sampleRate);
            }
        }

        juce::StringArray sources;
        OfflineImportAnalysis analysis;
        auto* import = root.createNewChildElement ("IMPORT");
        {
            const std::lock_guard<std::mutex> guard (importLock);
            sources = loadedStems;
            analysis = importAnalysis;
            setBool (*import, "valid", importProcessing.valid);
            setBool (*import, "processingValid", importProcessing.processingValid);
            import->setAttribute ("lead", importProcessing.lead);
            import->setAttribute ("offset", importProcessing.offsetMs);
            import->setAttribute ("fade", importProcessing.fadeMs);
            import->setAttribute ("curve", importProcessing.curve);
            setBool (*import, "noiseEnabled", importProcessing.noiseEnabled);
            import->setAttribute ("noise", (double) importProcessing.noiseDb);
        }

        tanvo::project::serializeImportAnalysisXml (*import, analysis, false);

        for (auto& hit : analysis.hits)
            tanvo::project::serializeHitXml (*import->createNewChildElement ("HIT"), hit, false);

        for (int j = 0; j < sources.size(); ++j)
        {
            const auto& path = sources[j];
            const auto source = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
            const auto memberName = "sources/" + juce::String (j) + storedSourceExtension (source);

            if (path.isEmpty() || ! source.existsAsFile() || ! juce::FileInputStream (source).openedOk())
                fail (sourceUnreadable);

            const auto size = source.getSize();
            members.push_back ({ memberName, size, [source, size] (juce::OutputStream& out, std::vector<std::uint8_t>&)
            {
                juce::FileInputStream in (source);

                if (! in.openedOk())
                    fail (sourceUnreadable);

                tanvo::project::copyStreamWithCrc32 (in, out, size, {});
            } });

            auto* element = import->createNewChildElement ("SOURCE");
            element->setAttribute ("path", memberName);
            element->setAttribute ("name", source.getFileName());
        }

        auto midiSettings = getMidiSamplingSettings();
        tanvo::project::serializeMidiSamplingSettingsXml (*root.createNewChildElement ("MIDI"), midiSettings, false);

        for (int s = 0; s < tanvo::maxSlots; ++s)
            root.setAttribute (key ("route", s), routeBus[(size_t) s]);

        juce::MemoryOutputStream state;
        root.writeTo (state);
        addBytes (members, tanvo::project::projectStateFileName, state.getMemoryBlock());
        const auto manifest = tanvo::project::projectManifestText();
        addBytes (members, tanvo::project::projectManifestFileName,
                  juce::MemoryBlock (manifest.toRawUTF8(), manifest.getNumBytesAsUTF8()));

        TemporaryArchive archive (projectFile);
        tanvo::project::writeProjectArchive (std::move (members), archive.file);

        // The open's own reader runs on the archive as written, every member checked against its
        // CRC: a project that would not open again is never published.
        {
            tanvo::project::ProjectArchiveReader written (archive.file);
            ProjectMembers check (written, {});
            readDocument (check, [] (float, const juce::String&) {}, midiSettings, false);
            written.verifyUnreadMembers();
        }

        if (! archive.publishAs (projectFile))
            fail ("Cannot replace project; previous file was preserved");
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
    const tanvo::ProgressReporter report (progress);

    std::shared_ptr<Directory> staging;
    OpenedDocument doc;

    try
    {
        if (captureArmed.load() || hitInProgress.load())
            fail ("Pause capture before opening a project");

        report (0.0f, "READING PROJECT");
        tanvo::project::ProjectArchiveReader archive (projectFile);
        staging = tanvo::project::createProjectStagingDirectory();
        ProjectMembers members (archive, staging->getFile());
        doc = readDocument (members, report, getMidiSamplingSettings(), true);
        archive.verifyUnreadMembers();

        // The caller's own element is checked here too, so that a bad one refuses the whole file.
        if (checkEditorState != nullptr && doc.editorText.isNotEmpty())
            if (const auto editorState = juce::parseXML (doc.editorText))
                checkEditorState (*editorState);
    }
    catch (const std::exception& e)
    {
        error = e.what();
        return false;
    }

    // Everything has been checked: from here the session is replaced and nothing refuses.
    report (0.95f, "RESTORING MATRIX");
    clearSession();
    restoreStateXml (*doc.state);

    const auto& rv = doc.root_;
    const auto C = doc.columns, R = doc.rows;

    {
        const std::lock_guard<std::mutex> guard (libraryLock);
        samples = std::move (doc.samples);
        cellTable = doc.cells;
        nextSourceOrder = doc.nextSourceOrder;
        takeUndoStack.clear();
        dynamicsGainUndoStack.clear();
        dynamicsSettingsUndoStack.clear();
        pendingDynamics = doc.pendingDynamics;
        appliedDynamics = doc.appliedDynamics;
        dynamicsPending = doc.dynamicsPending;
    }

    review.exchange (rv.review);
    stopped.exchange (rv.stopped);
    retakeStart.exchange (rv.retakeStart);
    retakeNext.exchange (rv.retakeNext);
    retakeEnd.exchange (rv.retakeEnd);
    {
        const std::lock_guard<std::mutex> guard (libraryLock);
        updateRetakeCell();
    }
    lastRecording.exchange (rv.lastRecording);
    preserveAssignments = rv.preserveAssignments;
    sourceMode = juce::jlimit (0, 2, rv.sourceMode);
    captureMode = rv.captureMode;
    assignedCellCount = doc.filledCells;
    matrixFull = doc.filledCells >= C * R;
    importedSlotMask = rv.importedSlotMask;
    offlineRetrigger = rv.offlineRetrigger;
    noiseMask = rv.noiseMask;
    offlineNoise = rv.offlineNoise;

    {
        const std::lock_guard<std::mutex> guard (importLock);
        loadedStems = doc.import.sourcePaths;
        importAnalysis = doc.import.analysis;
        importProcessing = doc.import.processing;
    }

    setMidiSamplingSettings (doc.midi);

    // Routed again, with the outputs' channels, once the editor has brought the instrument back.
    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
    {
        routeBus[s] = rv.routes[s];
        routeFirstChannel[s] = -1;
        routeChannelCount[s] = 0;
    }

    if (doc.punch.present)
    {
        const auto& punch = doc.punch;
        const auto& read = punch.model;
        const std::lock_guard<std::mutex> guard (libraryLock);

        captureColumn = punch.column;
        captureRow = punch.row;
        capturePosition = punch.index;
        recordingMode = punch.active ? 1 : 0;

        punchModel.current = read.current;
        punchModel.target = read.target;
        punchModel.minimum = read.minimum;
        punchModel.maximum = read.maximum;
        punchModel.suggestion = read.suggestion;
        punchModel.valid = read.valid;
        punchModel.editable = read.editable;
        punchModel.suggested = read.suggested;
        punchModel.uncertain = read.uncertain;

        if (punch.targetModel > 3)
        {
            punchModel.lowerBound = read.lowerBound;
            punchModel.upperBound = read.upperBound;
            punchModel.halfWidth = read.halfWidth;
        }
        else
        {
            // Older models kept bounds of an earlier rule: recompute them and move the saved target inside.
            updatePunchModel();

            for (size_t c = 0; c < (size_t) C; ++c)
            {
                if (! punchModel.valid[c])
                    continue;

                const auto halfWidth = punchModel.halfWidth[c];
                const auto low = punchModel.lowerBound[c] + halfWidth;
                const auto target = read.target[c] < low ? low : juce::jmin (read.target[c], punchModel.upperBound[c] - halfWidth);
                punchModel.target[c] = target;
                punchModel.minimum[c] = target - halfWidth;
                punchModel.maximum[c] = target + halfWidth;
            }
        }

        punchModelValid = true;
        selectPunchColumn (punch.column);
    }

    auto opened = std::make_shared<OpenedProjectFolder>();
    opened->directory = std::move (staging);
    {
        // The earlier folder is deleted when `opened` goes, outside the lock.
        const std::lock_guard<std::mutex> guard (projectFileLock);
        std::swap (openedProjectFolder, opened);
        openedProjectFile = projectFile;
    }
    opened.reset();

    setEditorStateText (doc.editorText);
    libraryRevision.fetch_add (1);
    error.clear();
    report (1.0f, "PROJECT LOADED");
    return true;
}

void TanvoAudioProcessor::releaseOpenedProject()
{
    std::shared_ptr<OpenedProjectFolder> released;
    {
        // The folder is deleted when `released` goes, outside the lock.
        const std::lock_guard<std::mutex> guard (projectFileLock);
        std::swap (openedProjectFolder, released);
        openedProjectFile = juce::File();
    }
}

juce::File TanvoAudioProcessor::getOpenedProjectFile() const
{
    const std::lock_guard<std::mutex> guard (projectFileLock);
    return openedProjectFile;
}

juce::File TanvoAudioProcessor::getOpenedProjectFolder() const
{
    const std::lock_guard<std::mutex> guard (projectFileLock);
    return openedProjectFolder != nullptr && openedProjectFolder->directory != nullptr
               ? openedProjectFolder->directory->getFile()
               : juce::File();
}
