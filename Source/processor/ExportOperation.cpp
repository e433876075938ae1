#include "processor/TanvoAudioProcessor.h"

#include "export/AudioFileExport.h"
#include "export/InstrumentExport.h"
#include "export/LibraryExport.h"
#include "export/PlayerInstrumentWriter.h"
#include "platform/FileOperations.h"
#include "platform/ThreadChecks.h"

namespace
{
using namespace tanvo::exportfiles;

int normaliseBits (int bits) noexcept
{
    return (bits == 16 || bits == 24 || bits == 32) ? bits : 24;
}

int normaliseFormat (int format) noexcept
{
    return (format >= 0 && format <= 3) ? format : 0;
}

/** How messages name the player-instrument format; empty for audio files. */
juce::String instrumentFormatName (int format)
{
    return format == 2 || format == 3 ? juce::String (morvel::qvi::formatName (format == 3)) : juce::String();
}

/** The message for a request the export refuses before it looks at the library; empty when
    it may go on. */
juce::String checkExportRequest (const tanvo::ExportSettings& settings, int format, bool reviewing,
                                 const std::function<bool()>& cancelled)
{
    const bool instrument = instrumentFormatName (format).isNotEmpty();

    if (reviewing)
        return "Accept and distribute the live recordings before exporting.";

    if (! instrument && ! settings.exportSlots && ! settings.exportMix)
        return "Select Active Slots or Mix";

    if (instrument && cancelled())
        return instrumentFormatName (format) + " export cancelled.";

    return {};
}

/** The library's cells as the export takes them, with what it needs of the session. */
struct ExportCells
{
    std::array<tanvo::SlotSettings, tanvo::maxSlots> slots;
    std::vector<ExportCellSnapshot> cells;
    std::vector<float> dynamicsGains; // per cell, applied once the lock is released
    int layers = 1;
    int roundRobins = 1;
};

/** Takes every filled cell of the matrix, sharing its audio; the caller holds libraryLock and has
    copied the slots and the matrix size. An instrument export stops at a cancel or at more than
    1 GiB of audio; the message says why (empty when the snapshot is whole). */
juce::String snapshotExportCells (const std::vector<tanvo::SampleRecord>& samples, const tanvo::CellTable& cellTable,
                                  double processorRate, int format, const std::function<bool()>& cancelled,
                                  ExportCells& out)
{
    const auto instrumentFormat = instrumentFormatName (format);

    std::array<bool, tanvo::maxSlots> hasAudio {};

    for (const auto& sample : samples)
        for (int s = 0; s < tanvo::maxSlots; ++s)
            hasAudio[(size_t) s] = hasAudio[(size_t) s] || sample.hasSlot (s);

    // Only a slot that has audio can silence the others by solo.
    bool anySolo = false;

    for (int s = 0; s < tanvo::maxSlots; ++s)
        anySolo = anySolo || (hasAudio[(size_t) s] && out.slots[(size_t) s].solo);

    std::uint64_t copiedBytes = 0;

    for (int column = 0; column < out.layers; ++column)
    {
        for (int row = 0; row < out.roundRobins; ++row)
        {
            const auto index = cellTable.sampleIndexAt (column, row, (int) samples.size());

            if (index < 0)
                continue;

            const auto& sample = samples[(size_t) index];

            if (instrumentFormat.isNotEmpty())
            {
                if (cancelled())
                    return instrumentFormat + " export cancelled.";

                const auto bytes = (std::uint64_t) sample.audio.getNumChannels() * (std::uint64_t) sample.audio.getNumSamples()
                                   * sizeof (float);

                if (bytes > oneGiB || copiedBytes + bytes > oneGiB)
                    return instrumentFormat + " render snapshot exceeds the supported memory limit.";

                copiedBytes += bytes;
            }

            ExportCellSnapshot cell;
            cell.audio = sample.audio;
            cell.sampleRate = sample.sampleRate > 0.0 ? sample.sampleRate : processorRate;
            cell.column = column;
            cell.row = row;
            out.dynamicsGains.push_back (tanvo::decibelsToGainWithFloor (sample.dynamicsGainDb, -100.0f));

            for (int s = 0; s < tanvo::maxSlots; ++s)
            {
                const auto& slot = out.slots[(size_t) s];
                cell.channelStart[(size_t) s] = sample.slotChannelStarts[(size_t) s];
                cell.channelCount[(size_t) s] = sample.slotChannelCounts[(size_t) s];
                cell.frameEnd[(size_t) s] = sample.slotAppliedEndSamples[(size_t) s];
                cell.audible[(size_t) s] = sample.slotChannelCounts[(size_t) s] > 0 && ! slot.muted && (! anySolo || slot.solo);
            }

            out.cells.push_back (std::move (cell));
        }
    }

    return {};
}

/** Each cell's Dynamics gain and each slot's output gain and polarity. An instrument export gets
    the Dynamics gain in a copy of each cell's audio; the audio files apply it while they are made. */
void applyCellGains (ExportCells& snapshot, bool instrument)
{
    for (size_t i = 0; i < snapshot.cells.size(); ++i)
    {
        auto& cell = snapshot.cells[i];
        cell.dynamicsGain = snapshot.dynamicsGains[i];

        if (instrument)
            cell = withDynamicsGain (std::move (cell));

        for (int s = 0; s < tanvo::maxSlots; ++s)
        {
            const auto& slot = snapshot.slots[(size_t) s];
            const auto gain = tanvo::decibelsToGainWithFloor (slot.outputGainDb, -100.0f);
            cell.gain[(size_t) s] = slot.polarityInverted ? -gain : gain;
        }
    }
}

std::array<juce::String, tanvo::maxSlots> slotFolderNames (const std::array<tanvo::SlotSettings, tanvo::maxSlots>& slots)
{
    std::array<juce::String, tanvo::maxSlots> names, defaults;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        names[(size_t) s] = slots[(size_t) s].name;
        defaults[(size_t) s] = TanvoAudioProcessor::getDefaultSlotName (s);
    }

    return makeSlotFolderNames (names, defaults);
}

/** What the user asked of one export. */
struct ExportRequest
{
    const juce::File& destination;
    const juce::String& instrumentName;
    const juce::String& fileNamePattern;
    int format;
    const tanvo::ExportSettings& settings;
    const std::function<bool()>& cancelled;
};

/** How an export ended: complete means every planned file was written. */
struct ExportOutcome
{
    bool complete = false;
    juce::String message;
    tanvo::ExportSummary summary;
};

/** Publishes the QVI or QVM of the cells; throws on every refusal. */
ExportOutcome exportInstrumentFile (const ExportRequest& request, const ExportCells& snapshot, const morvel::qvi::WrappingKey& key)
{
    InstrumentExportPlan plan;
    plan.destination = request.destination;
    plan.instrumentName = request.instrumentName;
    plan.qvm = request.format == 3;
    plan.exportRate = request.settings.exportRate;
    plan.layers = snapshot.layers;
    plan.roundRobins = snapshot.roundRobins;
    plan.slots = snapshot.slots;
    plan.cancelQuery = request.cancelled;

    const auto written = writeInstrument (plan, snapshot.cells, key);
    const int cellCount = (int) snapshot.cells.size();

    return { true,
             "Exported " + written.target.getFileName() + " (" + juce::String (snapshot.layers) + " VV x "
                 + juce::String (snapshot.roundRobins) + " RR)",
             { 1, 1, cellCount, 0, 1, tanvo::gainToDecibelsWithFloor (written.gain, -100.0f), {} } };
}

/** Writes the WAV or AIFF files of the cells. */
ExportOutcome exportAudioFiles (const ExportRequest& request, const ExportCells& snapshot, bool offlineMode, int leadSlot)
{
    AudioFileExportPlan plan;
    plan.destination = request.destination;
    plan.aiff = request.format == 1;
    plan.bits = normaliseBits (request.settings.exportBits);

    if (plan.aiff && plan.bits == 32)
        plan.bits = 24; // AIFF has no float form here

    plan.exportRate = request.settings.exportRate;
    plan.exportSlots = request.settings.exportSlots;
    plan.exportMix = request.settings.exportMix;
    plan.naming = makeNamingContext (request.instrumentName, request.fileNamePattern, snapshot.layers, offlineMode);
    plan.folderNames = slotFolderNames (snapshot.slots);
    plan.leadSlot = leadSlot;

    const auto result = writeAudioFiles (plan, snapshot.cells);
    const int cellCount = (int) snapshot.cells.size();
    ExportOutcome outcome;
    outcome.complete = result.planned > 0 && result.written == result.planned;
    outcome.summary = { result.written, result.planned, cellCount, result.slotFiles, result.mixFiles, result.mixReductionDb,
                        outcome.complete ? juce::String() : result.failureReason };
    outcome.message = result.planned == 0 ? juce::String ("No active slots to export")
                                          : "Exported " + juce::String (result.written) + " / " + juce::String (result.planned) + " "
                                                + (plan.aiff ? "AIFF" : "WAV") + " files";

    if (outcome.summary.failureReason.isNotEmpty())
        outcome.message << ": " << outcome.summary.failureReason;

    return outcome;
}
} // namespace

//==============================================================================
bool TanvoAudioProcessor::exportLibrary (const juce::File& destination,
                                         const juce::String& instrumentName,
                                         ExportSettings settings,
                                         juce::String& message,
                                         ExportSummary* summary,
                                         const juce::String& fileNamePattern,
                                         std::function<bool()> cancelQuery)
{
    // A worker's job: it takes libraryLock itself, for the snapshot only.
    TANVO_ASSERT_NOT_AUDIO_THREAD();
    TANVO_ASSERT_NOT_HOLDS (libraryLock);

    if (summary != nullptr)
        *summary = {};

    const int format = normaliseFormat (settings.exportFormat);
    const bool instrument = format == 2 || format == 3;
    const std::function<bool()> cancelled = [&] { return cancelQuery != nullptr && cancelQuery(); };

    if (const auto refusal = checkExportRequest (settings, format, isReviewingTakes(), cancelled); refusal.isNotEmpty())
    {
        message = refusal;
        return false;
    }

    // Checked now rather than by the writer, which would find a missing key only after the render.
    morvel::qvi::WrappingKey wrappingKey;

    if (instrument)
        morvel::qvi::loadQviWrappingKey (wrappingKey, format == 3);

    // A rate the resampler refuses would leave every audio file empty: refuse it up front.
    if (! instrument && settings.exportRate > 0.0 && ! isResamplerRate (settings.exportRate))
    {
        message = "Choose a supported export sample rate.";
        return false;
    }

    ExportCells snapshot;
    juce::String refusal;

    {
        const std::lock_guard<std::mutex> guard (libraryLock);
        snapshot.slots = slots;
        snapshot.layers = tanvo::clampColumnCount (columns.load());
        snapshot.roundRobins = tanvo::clampRowCount (rows.load());
        refusal = snapshotExportCells (samples, cellTable, sampleRate, format, cancelled, snapshot);
    }

    if (refusal.isNotEmpty())
    {
        message = refusal;
        return false;
    }

    applyCellGains (snapshot, instrument);
    const auto& cells = snapshot.cells;

    if (cells.empty())
    {
        message = "No samples to export";
        return false;
    }

    // The resampler refuses these too; refusing here keeps empty files from being written.
    if (! instrument)
    {
        for (const auto& cell : cells)
        {
            if (! isResamplerRate (cell.sampleRate))
            {
                message = "Unsupported source sample rate.";
                return false;
            }
        }
    }

    // Another export into the same new folder may make it at the same moment.
    if (! tanvo::platform::createFolder (destination))
    {
        message = "Cannot create output folder";
        return false;
    }

    const auto outcome = instrument ? exportInstrumentFile ({ destination, instrumentName, fileNamePattern, format, settings, cancelled }, snapshot, wrappingKey)
                                    : exportAudioFiles ({ destination, instrumentName, fileNamePattern, format, settings, cancelled }, snapshot,
                                                        sourceMode.load() == 1, getActiveLeadSlot());

    if (summary != nullptr)
        *summary = outcome.summary;

    if (outcome.complete)
        unexportedChanges = false;

    message = outcome.message;
    return outcome.complete;
}
