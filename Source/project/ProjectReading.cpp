#include "project/ProjectReading.h"

#include "project/ProjectDocument.h"
#include "project/ProjectFieldIO.h"
#include "project/ProjectMediaAudio.h"
#include "project/ProjectXmlText.h"
#include "project/XmlChildren.h"
#include "analysis/ParallelTasks.h"
#include "platform/FileNames.h"
#include "platform/LargePageArena.h"
#include "platform/PagedAudioBuffer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

namespace tanvo::project
{
namespace
{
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

/** A float attribute that must be a number finite as a float when present. */
float finiteFloatAttribute (const juce::XmlElement& element, const juce::String& name, float fallback)
{
    if (! element.hasAttribute (name))
        return fallback;

    return ProjectFieldIO::readFiniteFloat (element.getStringAttribute (name));
}

tanvo::DynamicsSettings readDynamics (const juce::XmlElement& element, const tanvo::DynamicsSettings& defaults,
                                      const char* refusal)
{
    tanvo::DynamicsSettings settings;
    settings.adaptiveRr = element.getBoolAttribute ("adaptiveRr", defaults.adaptiveRr);
    settings.initialised = element.getBoolAttribute ("initialised", defaults.initialised);
    settings.curve = element.getIntAttribute ("curve", defaults.curve);

    auto number = [&element] (const char* name, float fallback)
    {
        return element.hasAttribute (name) ? (float) ProjectFieldIO::readNumber (element.getStringAttribute (name)) : fallback;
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

ProjectRootValues readRootValues (const juce::XmlElement& root)
{
    ProjectRootValues v;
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

/** project.xml's bytes, within the document's size limit, followed by a zero. */
struct DocumentBytes
{
    // In large pages: fresh memory touched page by page costs more here than reading the document.
    tanvo::LargeAllocation memory;
    size_t size = 0;

    const char* text() const noexcept { return static_cast<const char*> (memory.data()); }
};

DocumentBytes readDocumentBytes (ProjectArchiveReader& archive)
{
    const juce::String name (projectStateFileName);
    const auto size = archive.sizeOf (name);

    if (size < 0 || size > maxProjectDocumentBytes)
        fail ("Unsupported project format or version");

    DocumentBytes document;

    if (! document.memory.allocate ((size_t) size + 1))
        fail ("Unsupported project format or version");

    document.size = (size_t) size;
    auto* bytes = static_cast<char*> (document.memory.data());
    archive.readMember (name, [bytes, size] (std::int64_t offset, const std::uint8_t* data, size_t count)
    {
        if (offset >= 0 && (std::int64_t) count <= size - offset)
            std::memcpy (bytes + offset, data, count);
    });

    return document;
}

/** The media the SAMPLE tags of the unparsed text name as the program writes them (attributes
    audio and raw, printable ASCII), in document order; only plain member paths, and only as many
    tags as a project may hold samples. A guess taken before the checked document is parsed,
    so that the media can be read meanwhile: what the parsed document names is what is used. */
std::vector<juce::String> mediaNamedInText (const DocumentBytes& document)
{
    const std::string_view text (document.text(), document.size);
    std::vector<juce::String> paths;
    int tags = 0;

    for (auto at = text.find ("<SAMPLE "); at != std::string_view::npos && tags < maxProjectSamples;
         at = text.find ("<SAMPLE ", at + 1), ++tags)
    {
        const auto end = text.find ('>', at);
        const auto tag = text.substr (at, end == std::string_view::npos ? std::string_view::npos : end - at);

        for (const std::string_view attribute : { " audio=\"", " raw=\"" })
        {
            const auto start = tag.find (attribute);

            if (start == std::string_view::npos)
                continue;

            const auto value = tag.substr (start + attribute.size());
            const auto length = value.find ('"');

            if (length == std::string_view::npos)
                continue;

            const auto name = value.substr (0, length);

            // As the program writes them: plain ASCII, no references.
            if (std::any_of (name.begin(), name.end(), [] (char c) { return (unsigned char) c < 0x20 || (unsigned char) c >= 0x7f || c == '&'; }))
                continue;

            const auto path = juce::String::fromUTF8 (value.data(), (int) length);

            // Not asking the archive: its walk may not have reached the member yet. A path it
            // does not hold is never read ahead (the workers go by its members).
            if (isPlainMemberPath (path))
                paths.push_back (path);
        }
    }

    return paths;
}

/** The root element, its version and product, the processor's state with the matrix size, and
    the root's values. */
void readDocumentRoot (const CheckedProjectDocument& document, const DocumentReadOptions& options, OpenedDocument& doc)
{
    doc.root = document.parse();

    if (! doc.root->getTagName().equalsIgnoreCase ("TANVO_PROJECT"))
        fail ("Unsupported project format or version");

    const auto& root = *doc.root;
    const auto version = root.getIntAttribute ("version", 0);

    if (version < 1 || version > projectDocumentVersion || ! root.hasAttribute ("product")
        || root.getStringAttribute ("product") != projectProduct)
        fail ("Unsupported project format or version");

    if (version > 2 && findChildIgnoringCase (root, "DYNAMICS") == nullptr)
        fail ("Missing Dynamics settings");

    doc.state = findChildIgnoringCase (root, "TANVO_STATE");

    if (doc.state == nullptr
        || (doc.state->hasAttribute ("schemaVersion")
            && doc.state->getIntAttribute ("schemaVersion") > options.stateSchemaVersion))
        fail ("Unsupported project settings version");

    doc.columns = doc.state->getIntAttribute ("columns", 0);
    doc.rows = doc.state->getIntAttribute ("rows", 0);

    if (doc.columns < 1 || doc.columns > tanvo::maxColumns || doc.rows < 1 || doc.rows > tanvo::maxRows)
        fail ("Invalid project matrix");

    doc.rootValues = readRootValues (root);
}

/** Reads the samples' media ahead on worker threads, in document order, while the calling thread
    takes them one after another in the same order (reading itself what no worker has reached). A
    read that fails keeps its exception, which is thrown where the serial read would have thrown
    it: the first refusal stays the same. */
class MediaReadAhead
{
public:
    MediaReadAhead (ProjectMembers& m, const std::vector<juce::String>& paths, bool keep)
        : members (m), keepAudio (keep)
    {
        for (const auto& path : paths)
            if (slotOf.emplace (path, slots.size()).second)
                slots.push_back (std::make_unique<Slot> (path));

        unclaimed = slots.size();

        // Half the processors: the document's parse and the reading of its fields, which take
        // longer, run on the others meanwhile (measured: with every processor reading media, an
        // open took about a quarter longer, cold or from memory).
        const auto cpus = (size_t) juce::jmax (1, juce::SystemStats::getNumCpus());
        const auto workerCount = juce::jmin ((size_t) 8, juce::jmax ((size_t) 1, cpus / 2), slots.size());

        workers.reserve (workerCount);

        try
        {
            for (size_t w = 0; w < workerCount; ++w)
                workers.emplace_back ([this] { work(); });
        }
        catch (const std::system_error&)
        {
            // Fewer workers read less ahead; take() reads what none has reached.
        }
    }

    ~MediaReadAhead()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            stopping = true;
        }

        giveUp();

        for (auto& worker : workers)
            worker.join();
    }

    MediaReadAhead (const MediaReadAhead&) = delete;
    MediaReadAhead& operator= (const MediaReadAhead&) = delete;

    /** The member's shape, with its audio put into the destination (with keepAudio). */
    FloatWavShape take (const juce::String& path, tanvo::SharedAudioBuffer& destination)
    {
        const auto found = slotOf.find (path);

        if (found == slotOf.end())
            return readFloatWav (members.archive, path, keepAudio ? &destination : nullptr, &pages);

        auto& slot = *slots[found->second];
        bool readHere = false;
        bool lastClaimed = false;

        {
            std::unique_lock<std::mutex> guard (lock);
            readHere = ! slot.claimed;

            if (readHere)
                lastClaimed = claim (slot);
            else
                readDone.wait (guard, [&slot] { return slot.done; });
        }

        if (lastClaimed)
            giveUp();

        if (readHere)
            read (slot);

        if (slot.failure != nullptr)
            std::rethrow_exception (slot.failure);

        destination = slot.audio;
        return slot.shape;
    }

private:
    struct Slot
    {
        explicit Slot (const juce::String& memberPath) : path (memberPath) {}

        juce::String path;
        FloatWavShape shape;
        tanvo::SharedAudioBuffer audio;
        std::exception_ptr failure;
        bool claimed = false, done = false;
    };

    /** Marks the slot claimed (under the lock); true when it was the last one unclaimed. */
    bool claim (Slot& slot)
    {
        slot.claimed = true;
        return --unclaimed == 0;
    }

    /** The workers waiting for the walk to reach further members stop waiting: nothing they could
        find there is wanted any more, and the calling thread joins them before going on. */
    void giveUp()
    {
        noMoreWork = true;
        members.archive.wakeMemberWaiters();
    }

    void read (Slot& slot)
    {
        try
        {
            slot.shape = readFloatWav (members.archive, slot.path, keepAudio ? &slot.audio : nullptr, &pages);
        }
        catch (...)
        {
            slot.failure = std::current_exception();
        }

        const std::lock_guard<std::mutex> guard (lock);
        slot.done = true;
        readDone.notify_all();
    }

    /** Goes through the archive's members in file order, the order in which a cold file arrives
        from the disk (and in which the walk of its headers reaches them); the calling thread takes
        them in document order. */
    void work()
    {
        for (;;)
        {
            size_t position = 0;

            {
                const std::lock_guard<std::mutex> guard (lock);

                if (stopping || unclaimed == 0)
                    return;

                position = nextMember++;
            }

            std::optional<juce::String> name;

            try
            {
                name = members.archive.memberAt (position, &noMoreWork);
            }
            catch (...)
            {
                return; // take() reads what no worker has reached
            }

            if (! name.has_value())
                return;

            const auto found = slotOf.find (*name);

            if (found == slotOf.end())
                continue;

            auto& slot = *slots[found->second];
            bool lastClaimed = false;

            {
                const std::lock_guard<std::mutex> guard (lock);

                if (stopping)
                    return;

                if (slot.claimed)
                    continue;

                lastClaimed = claim (slot);
            }

            if (lastClaimed)
                giveUp();

            read (slot);
        }
    }

    ProjectMembers& members;
    const bool keepAudio;
    tanvo::LargePageArena pages; // the kept audio: fresh memory, mapped in large pages ahead of the decode
    std::vector<std::unique_ptr<Slot>> slots;
    std::map<juce::String, size_t> slotOf;
    std::mutex lock;
    std::condition_variable readDone;
    size_t nextMember = 0; // in the archive
    size_t unclaimed = 0;
    bool stopping = false;
    std::atomic<bool> noMoreWork { false };
    std::vector<std::thread> workers;
};

/** A SAMPLE's fields as read from its element, or why they could not be. */
struct SampleFields
{
    tanvo::SampleRecord record;
    std::exception_ptr failure;
};

/** The fields of every element, read side by side; a failure is kept with its element, so that it
    is thrown where the serial read would have thrown it. */
std::vector<SampleFields> readSampleFields (const std::vector<juce::XmlElement*>& elements)
{
    std::vector<SampleFields> fields (elements.size());

    runParallelTasks ((int) elements.size(), [&] (int i)
    {
        auto& f = fields[(size_t) i];

        try
        {
            serializeSampleXml (*elements[(size_t) i], f.record, true);
        }
        catch (...)
        {
            f.failure = std::current_exception();
        }
    }, {});

    return fields;
}

/** One SAMPLE, its fields already read, with its media (kept only with keepAudio). */
tanvo::SampleRecord readSample (juce::XmlElement& element, SampleFields&& fields, ProjectMembers& members, MediaReadAhead& media)
{
    if (fields.failure != nullptr)
        std::rethrow_exception (fields.failure);

    auto record = std::move (fields.record);

    if (! (record.sampleRate >= 8000.0 && record.sampleRate <= 768000.0) || record.sourceOrder < 0
        || record.sourceOrder > maxSourceOrder)
        fail ("Invalid sample metadata");

    auto readMedia = [&members, &media] (const juce::String& path, tanvo::SharedAudioBuffer& destination)
    {
        if (! members.has (path))
            fail ("Missing project media");

        return media.take (path, destination);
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

/** Every SAMPLE in document order, and the recording counter that follows them. */
void readSamples (ProjectMembers& members, MediaReadAhead& media, const tanvo::ProgressReporter& report, OpenedDocument& doc)
{
    auto& root = *doc.root;
    int sampleCount = 0;
    forEachChildIgnoringCase (root, "SAMPLE", [&sampleCount] (const juce::XmlElement&) { ++sampleCount; });

    report (0.3f, "RESTORING SAMPLES");
    juce::int64 nextOrder = 0;
    doc.samples.reserve ((size_t) juce::jmin (sampleCount, maxProjectSamples));

    std::vector<juce::XmlElement*> elements;

    for (auto* child : root.getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("SAMPLE") && (int) elements.size() < maxProjectSamples)
            elements.push_back (child);

    auto fields = readSampleFields (elements);

    for (auto* child : root.getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("SAMPLE"))
            continue;

        if ((int) doc.samples.size() >= maxProjectSamples)
            fail ("Too many project samples");

        const auto k = doc.samples.size();
        doc.samples.push_back (readSample (*child, std::move (fields[k]), members, media));
        nextOrder = juce::jmax (nextOrder, (juce::int64) doc.samples.back().sourceOrder + 1);

        report (0.3f + 0.6f * (float) (k + 1) / (float) juce::jmax (sampleCount, 1),
                tanvo::ProgressReporter::counted ("RESTORING SAMPLES", (int) k + 1, sampleCount));
    }

    if ((int) doc.samples.size() > doc.columns * doc.rows)
        fail ("Project exceeds matrix capacity");

    nextOrder = juce::jmax (nextOrder, largeIntAttribute (root, "nextSourceOrder", 0));

    if (nextOrder > maxSourceOrder)
        fail ("Invalid recording counter");

    doc.nextSourceOrder = (int) nextOrder;
}

/** The MATRIX: each cell names a different sample, inside the matrix. */
void readMatrix (OpenedDocument& doc)
{
    const auto* matrix = findChildIgnoringCase (*doc.root, "MATRIX");

    if (matrix == nullptr)
        fail ("Missing project matrix");

    const auto n = (int) doc.samples.size();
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

    if (doc.rootValues.review && doc.rootValues.preserveAssignments)
        for (int k = 0; k < tanvo::cellCount; ++k)
            if (doc.cells[k] >= 0)
                doc.samples[(size_t) doc.cells[k]].assignedCell = k;
}

void readRetakeRange (const OpenedDocument& doc)
{
    const auto& rv = doc.rootValues;

    if (rv.retakeNext != -1)
    {
        const auto ok = rv.retakeStart >= 0 && rv.retakeStart <= rv.retakeNext && rv.retakeNext < rv.retakeEnd
                        && rv.retakeEnd <= doc.columns * doc.rows && rv.review;

        if (! ok)
            fail ("Invalid saved retake range");
    }
}

/** The IMPORT element: the analysis, the sources (extracted when opening), the hits and the
    processing settings. */
void readImport (ProjectMembers& members, OpenedDocument& doc)
{
    auto* import = findChildIgnoringCase (*doc.root, "IMPORT");

    if (import == nullptr)
        fail ("Missing source metadata");

    auto& analysis = doc.import.analysis;
    serializeImportAnalysisXml (*import, analysis, true);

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
        const auto name = tanvo::platform::displayName (child->getStringAttribute ("name"));
        doc.import.sourceNames.add (name.isNotEmpty() ? name : file.getFileName());
    }

    for (auto* child : import->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("HIT"))
            continue;

        if ((int) analysis.hits.size() >= maxSourceHits)
            fail ("Too many source hits");

        tanvo::ImportHit hit {};
        serializeHitXml (*child, hit, true);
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
}

/** A model's bounds must describe its corridor (for models that keep them). */
void checkPunchBounds (const ProjectPunchValues& punch, int columns)
{
    const auto& m = punch.model;

    for (size_t c = 0; c < (size_t) columns; ++c)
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

/** The PUNCH checkpoint: a full matrix out of review, a position inside the clamp range. */
void readPunch (const juce::XmlElement& element, OpenedDocument& doc)
{
    auto& punch = doc.punch;
    const int C = doc.columns, R = doc.rows;
    punch.present = true;
    punch.targetModel = element.getIntAttribute ("targetModel", 0);
    punch.active = element.getBoolAttribute ("active", false);

    juce::XmlElement copy (element);
    serializePunchModelXml (copy, punch.model, punch.targetModel > 1, true);

    if (punch.targetModel > 1)
        checkPunchBounds (punch, C);

    punch.column = element.getIntAttribute ("column", -1);
    punch.row = element.getIntAttribute ("row", -1);
    punch.index = element.getIntAttribute ("index", -1);

    bool full = true;

    for (int r = 0; r < R && full; ++r)
        for (int c = 0; c < C && full; ++c)
            full = doc.cells[tanvo::cellIndex (c, r)] >= 0;

    if (punch.column < 0 || punch.column >= C || punch.row < 0 || punch.row >= R || punch.index < 0
        || punch.index >= C * R || ! full || doc.rootValues.review)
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

    const auto& m = punch.model;

    for (size_t c = 0; c < (size_t) C; ++c)
        if (m.valid[c] && ! (m.minimum[c] <= m.target[c] && m.target[c] <= m.maximum[c]))
            fail ("Invalid Punch corridor");
}

tanvo::DynamicsSettings zeroDynamics (float low, float high)
{
    tanvo::DynamicsSettings settings;
    settings.initialised = false;
    settings.adaptiveRr = false;
    settings.curve = 0;
    settings.low = low;
    settings.high = high;
    settings.amount = 0.0f;
    settings.tightness = 0.0f;
    return settings;
}

/** The DYNAMICS settings and the APPLIED ones inside them; without APPLIED, the settings count
    as applied. A document older than DYNAMICS keeps the defaults. */
ProjectDynamicsValues readDynamicsPair (const juce::XmlElement& root)
{
    const auto pendingDefaults = zeroDynamics (-40.0f, -6.0f);
    ProjectDynamicsValues values;
    values.pending = pendingDefaults;
    values.applied = pendingDefaults;

    if (const auto* dynamics = findChildIgnoringCase (root, "DYNAMICS"))
    {
        values.pending = readDynamics (*dynamics, pendingDefaults, "Invalid dynamics settings");

        if (auto* applied = findChildIgnoringCase (*dynamics, "APPLIED"))
        {
            values.applied = readDynamics (*applied, zeroDynamics (0.0f, 0.0f), "Invalid applied dynamics settings");
            values.isPending = dynamics->getBoolAttribute ("pending", false);
        }
        else
        {
            values.applied = values.pending;
            values.isPending = false;
        }
    }

    return values;
}
} // namespace

//==============================================================================
ProjectMembers::ProjectMembers (ProjectArchiveReader& reader, const juce::File& sourceFolder)
    : archive (reader), folder (sourceFolder)
{
}

bool ProjectMembers::has (const juce::String& path) const
{
    return isPlainMemberPath (path) && archive.contains (path);
}

juce::File ProjectMembers::source (const juce::String& path)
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

//==============================================================================
OpenedDocument readProjectDocument (ProjectMembers& members, const tanvo::ProgressReporter& report,
                                    const DocumentReadOptions& options)
{
    OpenedDocument doc;
    report (0.2f, "READING SETTINGS");
    const auto bytes = readDocumentBytes (members.archive);
    const CheckedProjectDocument document (bytes.text(), bytes.size);

    // The media are read on other threads while the checked document is parsed; from the disk
    // too, where they follow the whole-file pass while the parse goes on.
    std::optional<MediaReadAhead> media;
    media.emplace (members, mediaNamedInText (bytes), options.keepAudio);
    readDocumentRoot (document, options, doc);
    readSamples (members, *media, report, doc);
    media.reset(); // a guessed member no sample names may still be being read: not alongside what follows
    readMatrix (doc);
    readRetakeRange (doc);
    readImport (members, doc);

    auto& root = *doc.root;
    doc.midi = options.currentMidi;

    if (auto* midi = findChildIgnoringCase (root, "MIDI"))
        serializeMidiSamplingSettingsXml (*midi, doc.midi, true);

    if (auto* editor = findChildIgnoringCase (root, "EDITOR"))
        doc.editorText = editor->toString();

    if (auto* punch = findChildIgnoringCase (root, "PUNCH"))
        readPunch (*punch, doc);

    doc.dynamics = readDynamicsPair (root);
    return doc;
}

OpenedProject readProjectFile (const juce::File& projectFile, const tanvo::ProgressReporter& report,
                               const DocumentReadOptions& options,
                               const std::function<void (const juce::XmlElement&)>& checkEditorState)
{
    report (0.0f, "READING PROJECT");
    ProjectArchiveReader archive (projectFile);

    OpenedProject opened;

    try
    {
        opened.folder = createProjectStagingDirectory();
        ProjectMembers members (archive, opened.folder->getFile());
        opened.document = readProjectDocument (members, report, options);
        archive.verifyUnreadMembers();
    }
    catch (...)
    {
        // A file whose headers are refused gets that refusal first, as when they were walked
        // before anything else was read.
        archive.stopReadingAhead();
        archive.finishWalk();
        throw;
    }

    // The caller's own element is checked here too, so that a bad one refuses the whole file.
    if (checkEditorState != nullptr && opened.document.editorText.isNotEmpty())
        if (const auto editorState = juce::parseXML (opened.document.editorText))
            checkEditorState (*editorState);

    return opened;
}
} // namespace tanvo::project
