#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "CaptureEngine.h"
#include "CaptureWorker.h"
#include "DeviceDropouts.h"
#include "InstrumentPreRun.h"
#include "LevelHistoryRecorder.h"
#include "MeterBlock.h"
#include "MonitorMix.h"
#include "NoiseFloorLearner.h"
#include "PreviewVoices.h"
#include "PunchHitMonitor.h"
#include "PunchModelling.h"
#include "VirtualInstrumentStatus.h"
#include "analysis/DynamicsEvaluation.h"
#include "platform/ThreadChecks.h"
#include "project/ProjectSaveKind.h"
#include "session/CellTable.h"
#include "session/DynamicsRecords.h"
#include "session/ExportRecords.h"
#include "session/ImportRecords.h"
#include "session/ProcessingRecords.h"
#include "session/Progress.h"
#include "session/PunchRecords.h"
#include "session/SampleRecord.h"
#include "session/SampleSlice.h"
#include "session/SessionLimits.h"
#include "session/SharedAudioBuffer.h"
#include "session/SlotSettings.h"
#include "session/Snapshots.h"
#include "../instrument/InstrumentKeyMap.h"
#include "../instrument/MidiSamplingSettings.h"
#include "../instrument/MidiTriggerSequencer.h"
#include "../instrument/SamplingPlan.h"
#include "../instrument/VirtualInstrumentHost.h"

/** The audio processor and owner of the whole session.

    Threads and locks, in short:
    - Message thread: every short session operation, the snapshots the editor polls, device
      preparation. Worker threads run long operations (processing, import, save, export) and
      take libraryLock or importLock for what they read or replace.
    - Audio thread: processBlock. It allocates only when the capture buffer changed length and
      when a finished preview voice releases its buffer: a finished hit's buffer goes to the
      capture worker, which builds and stores the sample (under libraryLock) and returns the
      buffer cleared. It takes previewLock in every block whose output is not muted and
      settingsLock for a copy of the processing settings; libraryLock (when a capture starts and
      has to find its cell), instrumentRenderLock and captureEngineLock only by try-lock.
    - The capture engine, noise-floor learning and the level history belong to the audio
      thread. Another thread that has to reset them holds captureEngineLock while it does: the
      callback, which only tries that lock, skips the block's capture work meanwhile. Requests
      that need not wait (arming, a stopped preview) are flags the next block carries out.
    - Flags and counters that both threads write are atomics changed by exchange; peaks are
      raised by compare-and-swap. Slot names never reach the audio thread: they are written
      and read under libraryLock, and attached to a hit when it is stored.
    - Where a function expects a thread or a lock, TANVO_ASSERT_HOLDS, TANVO_ASSERT_NOT_HOLDS and
      TANVO_ASSERT_(NOT_)AUDIO_THREAD (platform/ThreadChecks.h) check it in debug builds.
    - No operation holds two of the processor's locks at once, except under instrumentRenderLock,
      which a run start and the instrument job hold while they take the session locks (and the
      audio thread while it stores a hit); see the virtual-instrument operations. */
class TanvoAudioProcessor : public juce::AudioProcessor
{
public:
    //==============================================================================
    using SampleRecord = tanvo::SampleRecord;

    using RemovedTake = tanvo::RemovedTake;

    using DynamicsSettings = tanvo::DynamicsSettings;

    using PunchModel = tanvo::PunchModel;

    using ImportHit = tanvo::ImportHit;

    using StemOverview = tanvo::StemOverview;

    using OfflineImportAnalysis = tanvo::OfflineImportAnalysis;

    using ExportSettings = tanvo::ExportSettings;

    using ExportSummary = tanvo::ExportSummary;

    //==============================================================================
    TanvoAudioProcessor();
    ~TanvoAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    juce::AudioProcessorEditor* createEditor() override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    bool hasEditor() const override { return true; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    //============================================================================== session model
    static juce::String getDefaultSlotName (int index);
    static bool isLegacyDefaultSlotName (const juce::String& name, int index);
    void resetSessionDefaults();

    int getSampleFadeOutMs() const;
    SlotTailSettings getSlotTailSettings (int slot, bool applied) const;
    void setSlotTailEndMs (int slot, int ms);
    void setSlotFadeOutMs (int slot, int ms);
    ProcessingSettings getProcessingSettings (bool applied) const;
    void commitProcessingSettings();
    bool hasPendingProcessingChanges() const;

    /** The requested settings as they are (tails not clamped), copied under the settings lock. */
    ProcessingSettings getRequestedSettings() const;

    /** Changes the requested settings in one step under the settings lock: the settings window
        edits them on the message thread while the audio thread and the apply worker copy them. */
    template <typename Change>
    void changeRequestedSettings (Change&& change)
    {
        const std::lock_guard<std::mutex> guard (settingsLock);
        change (requestedSettings);
    }

    bool isCaptureArmed() const noexcept { return captureArmed.load(); }
    bool isHitInProgress() const noexcept { return hitInProgress.load(); }
    bool isReviewingTakes() const noexcept { return review.load(); }
    int getColumnCount() const noexcept { return columns.load(); }
    int getActiveLeadSlot() const noexcept { return activeLeadSlot.load(); }

    //============================================================================== session operations
    void setCaptureArmed (bool arm);
    void clearLibrary();
    void clearSession();
    bool setMatrixSize (int newColumns, int newRows);
    bool resizeMatrixKeepingCells (int newColumns, int newRows);
    ClampRange getClampRange() const;
    void setClampRange (int velocityStart, int velocityEnd, int roundRobinStart, int roundRobinEnd);
    bool startPunch (int column, int row);
    bool selectTargetCell (int column, int row);
    void setRetriggerMs (int ms);
    void setSlotName (int slot, const juce::String& name);
    juce::String getSlotName (int slot) const;
    void setSlotOutputGainDb (int slot, float dB);
    void setLeadSlot (int slot);
    int resolveLeadSlot (int slot) const;
    void setSelectedSlot (int slot);
    void buildInputChannelMap (const juce::BigInteger& activeInputs);
    /** buildInputChannelMap that forgets the learned floors only when the channel a slot reads
        moved: opening more inputs for the settings window's meters, and closing them again,
        leaves every slot on the channel its floor was learned on. */
    void updateInputChannelMapKeepingFloors (const juce::BigInteger& activeInputs);
    void resetNoiseFloors();
    bool setSourceMode (int mode);

    /** The editor's stop command: stop after the current hit. */
    void requestStopAfterCurrentHit();

    //============================================================================== take review
    int countFilledCells() const;
    /** The rate of a stored take that differs from the given rate by more than 0.5 Hz; 0 when
        every take runs at it. Takes libraryLock. */
    double findTakeRateUnlike (double rate) const;
    /** The library index of the cell's sample; -1 for an empty cell or one outside the matrix.
        The caller holds libraryLock. */
    int sampleAtCell (int column, int row) const noexcept { return cellTable.sampleIndexAt (column, row, (int) samples.size()); }
    bool findFirstEmptyCell (int& column, int& row) const;
    bool canRecordNextHit (int filledCells, const SlotChannelLayout& layout) const;
    void rebuildCellTable();
    bool acceptReviewedTakes();
    bool removeTake (int column, int row);
    bool canUndoTakeRemoval();
    bool undoTakeRemoval();
    void updateRetakeCell();
    /** The editor's retake command: one cell, or from the cell to the end of the matrix. */
    bool startRetake (int column, int row, bool toEnd);
    void applyPendingStop();
    /** Returns the capture engine to idle and clears its buffers, holding the audio callback off
        meanwhile; not for the audio thread. */
    void resetCaptureState();
    SlotChannelLayout getLiveChannelLayout() const;
    SlotChannelLayout getInstrumentChannelLayout() const;

    /** Loudness key of a sample: quietest first. */
    static float loudnessKey (const SampleRecord& sample) noexcept;

    //============================================================================== snapshots
    /** What a capture-status read does with the input peak. The peak is the largest input level
        since it was last taken: one reader takes it (reads and clears), so that two readers do not
        split it between them; every other reader leaves it and sees the level so far. */
    enum class InputPeakRead
    {
        take,
        leave
    };

    CaptureStatus getCaptureStatus (InputPeakRead peakRead = InputPeakRead::take);
    SlotInfo getSlotInfo (int slot) const;
    /** Every slot's info and whether samples use it, read together. */
    struct SlotInfos
    {
        std::array<SlotInfo, tanvo::maxSlots> slots {};
        std::array<bool, tanvo::maxSlots> usedBySamples {};
    };
    SlotInfos getSlotInfos() const;
    LevelHistory getLevelHistory() const;
    /** The meters and the level history, read without a lock (the peaks are reset by exchange
        through `meters`). */
    const tanvo::MeterBlock& getMeters() const noexcept { return meters; }
    CellSlotAudio getCellSlotAudio (int slot, int column, int row) const;
    bool getCellProcessing (int column, int row, CellProcessing& out) const;
    CellInfo getCellInfo (int column, int row) const;
    CellInfo getCellSlotInfo (int slot, int column, int row) const;
    MatrixWaveformOverview getMatrixWaveforms (int slot) const;
    PunchStatus getPunchStatus() const;
    bool hasRecordedSamples() const;
    bool isSlotUsedBySamples (int slot) const;
    bool isSlotPolarityInverted (int slot) const;
    unsigned int getConnectedSlotMask() const;
    bool canLearnNoiseFloor() const;
    bool hasNoiseFloorForActiveSlots() const;
    NoiseFloorStatus getNoiseFloorStatus (int slot) const;
    float getOfflineNoiseFloorDb (int slot) const;
    float getInstrumentNoiseFloorDb (int slot) const;
    std::vector<juce::PluginDescription> getAvailableInstruments() const;

    //============================================================================== noise floor, level history
    /** The editor's LEARN action: measures every connected slot for 5 s. */
    void requestNoiseFloorLearn (int slot) noexcept { noiseLearner.noiseLearnRequest.store (slot); }
    void beginNoiseFloorMeasurement();
    void measureNoiseFloorBlock (const juce::AudioBuffer<float>& buffer, int numInputChannels);
    void accumulateNoiseFloorSample (int slot, float level);
    void finishNoiseFloorMeasurement();
    void resetNoiseFloorAccumulators();
    void feedLevelHistory (const juce::AudioBuffer<float>& buffer, int numInputChannels);
    void pushLevelHistorySample (float level, int slot, bool fromPreview);
    /** Empties the history, holding the audio callback off meanwhile; not for the audio thread. */
    void resetLevelHistory();

    SlotNoiseFloor getNoiseFloor (int slot) const noexcept { return noiseFloors[(size_t) tanvo::clampSlot (slot)].load(); }
    void setNoiseFloor (int slot, SlotNoiseFloor floor) noexcept { noiseFloors[(size_t) tanvo::clampSlot (slot)].store (floor); }

    //============================================================================== audio callback
    float getSlotGain (int slot) const;
    /** Raises both per-slot peaks (the editor's meter and the capture's) to a block's level. */
    void raiseSlotPeak (int slot, float level) noexcept
    {
        tanvo::raiseAtomicMaximum (meters.slotInputPeaks[(size_t) slot], level);
        tanvo::raiseAtomicMaximum (meters.slotCapturePeaks[(size_t) slot], level);
    }
    void setOutputMuted (bool shouldMute) noexcept { outputMuted.store (shouldMute); }
    void setLiveMonitorEnabled (bool enable) noexcept { liveMonitorEnabled.store (enable); }
    bool isHeldNote (int note) const noexcept { return note >= 0 && note < 128 && heldNotes[(size_t) note].load (std::memory_order_relaxed); }

    /** The device channels of a slot's input (one, or two for a stereo slot) below deviceChannels,
        through the input map; returns how many were written. The slot's switch is the caller's. */
    int slotDeviceChannels (int slot, int deviceChannels, std::array<int, 2>& devices) const noexcept;

private:
    // The steps of one callback, in order.
    struct AudioBlock
    {
        juce::AudioBuffer<float>& buffer;
        int numSamples, numIn, numOut;
        bool readable;
    };

    enum class BlockPath { idle, live, instrument };

    struct BlockSource
    {
        BlockPath path = BlockPath::idle;
        bool instrumentMode = false; // the instrument is the source, whichever path the block takes
        bool engineHeld = false;     // the callback holds captureEngineLock
    };

    struct InstrumentBlockOutcome
    {
        bool rendered = false;
        bool preRun = false;
    };

    void trackHeldNotes (const juce::MidiBuffer& midi) noexcept;
    void meterInputs (const AudioBlock& block) noexcept;
    void clearUnusedOutputs (const AudioBlock& block) noexcept;
    /** Takes the render lock by try-lock when the instrument is to play this block. */
    BlockSource chooseBlockSource (const AudioBlock& block, bool engineHeld, std::unique_lock<std::mutex>& renderGuard);
    InstrumentBlockOutcome runInstrumentBlock (const AudioBlock& block, const juce::MidiBuffer& midi);
    void meterInstrumentBlock (int numSamples, bool rendered);
    void runLiveBlock (const AudioBlock& block);
    void writeOutputs (const AudioBlock& block, const BlockSource& source, const InstrumentBlockOutcome& instrument);

public:

    //============================================================================== live capture
    void captureLiveBlock (juce::AudioBuffer<float>& buffer, int numInputChannels);
    void captureInstrumentBlock (juce::AudioBuffer<float>& instrument, int blockLength, const tanvo::MidiTriggerBlockResult& result);
    /** Starts a capture at the current frame; offset -1 puts the trigger at the frame after the pre-roll. */
    void beginCapture (int offset, const SlotChannelLayout* layout);
    void captureFrame (const float* frame, int frameChannels, float leadLevel, float allSlotLevel);
    float captureLevelOverFloor (const float* frame, int frameChannels, const SlotChannelLayout& layout) const;
    void finishCapture();
    void commitCapturedHit (juce::AudioBuffer<float>& captured, int frames, int offset, bool touchedByDropout = false);
    /** Waits until every finished capture is stored in the library; not for the audio thread. */
    void waitForCapturedHits();

    /** The editor's pause request: stop arming once the running hit has finished. */
    void requestPauseAfterCurrentHit() noexcept { stopAfterCurrentHit = true; }

    /** What reads the device's count of dropouts for the callback: whoever plays the processor
        through a device manager adds it to that manager too (and removes it before the
        processor goes); without it no take is known to be touched by a dropout. */
    tanvo::DeviceDropouts& getDeviceDropouts() noexcept { return deviceDropouts; }
    /** Rises of the device's dropout count that the callback has seen since the processor was made. */
    int getNoticedDropoutCount() const noexcept { return noticedDropoutCount.load(); }

    /** Whether a device runs the audio callback: prepared by it and not yet released (a JACK
        server that stops releases the processor from its own thread). */
    bool isAudioRunning() const noexcept { return audioPrepared.load(); }

    /** Without a running device no block comes to record, to carry out a requested pause or stop,
        or to finish a noise-floor measurement: an armed capture is disarmed as a pause disarms it,
        a requested stop is carried out and the measurement given up. Does nothing while a device
        runs. Not for the audio thread. */
    void settleCaptureWithoutAudio();

    //============================================================================== sample building and storing
    using SlotFrames = tanvo::SlotFrames;
    using SlotGains = tanvo::SlotGains;

    /** Linear noise-floor gain of a slot for one slice: the manual floor, the caller's gains,
        the instrument's measured floor, or the slot's learned floor, at least 1e-6. */
    float slotNoiseFloorGain (int slot, const ProcessingSettings& settings, const SlotGains* callerGains) const;

    /** Cuts one finished sample out of a stretch of source audio; empty when there is no hit. */
    tanvo::SampleSlice buildSampleSlice (const tanvo::SliceRequest& request) const;

    /** Stores a slice as a sample in the library and its cell, as the session state asks; the
        raw capture is copied or taken over as the caller says. */
    bool commitSample (tanvo::SampleSlice&& slice, const tanvo::SliceRequest& request, tanvo::RawCapture raw);
    /** Stores a finished record in the library and its cell, as the session state asks. */
    bool storeSampleRecord (SampleRecord&& record);
    /** The same with the cell a capture reserved when it began (the modes that keep assignments use it). */
    bool storeRecordAt (SampleRecord&& record, int reservedColumn, int reservedRow);
    /** A store that ends recording (matrix, range or retakes done) disarms through this, so that a
        capture begun while it was pending is dropped as it would never have begun. */
    void disarmAfterStore() noexcept;

    /** The stems import's entry: slice, level check, store. An approved hit is searched at the
        low threshold, whatever the request says. */
    bool commitImportedHit (const tanvo::SliceRequest& request, bool approved);

private:
    // The steps of storeRecordAt while reviewing takes; the caller holds libraryLock.
    bool storeReviewTake (SampleRecord&& record, int reservedColumn, int reservedRow);
    /** Puts the take in the place of the one being retaken, which goes on the take undo stack. */
    bool replaceRetakenTake (SampleRecord&& record, int retakeOrder);
    /** Appends the take while the library holds fewer samples than the matrix has cells. */
    bool appendReviewTake (SampleRecord&& record, int reservedColumn, int reservedRow, int cellCount);
    /** After a stored take: the next cell of a running retake, or disarming when the retakes or
        the matrix are done. */
    void advanceRetake();

public:

    //============================================================================== preview
    /** Auditions a cell at the device rate; an earlier preview rings on in a voice. */
    bool previewCell (int column, int row, int slot);
    /** Auditions a detected hit of the lead stem: from 50 ms before it up to the next hit. */
    bool previewImportHit (const OfflineImportAnalysis& analysis, int hitIndex);
    /** Readies what the first audition of the analysis's hits at this device rate would set up
        on the message thread (the resampler's filter, milliseconds of work): for the worker that
        analysed the stems, before their review opens. */
    static void prepareImportAuditions (const OfflineImportAnalysis& analysis, double deviceRate);
    void stopPreview();
    /** Mixes the previews into the outputs; the level history is fed only when the callback
        holds the capture engine. */
    void mixPreviewVoices (juce::AudioBuffer<float>& buffer, int numOutputChannels, bool feedHistory = true);

private:
    /** A cell's audio copied for its preview, its Dynamics gain applied. */
    struct CellPreviewSource
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        SlotFrames starts {}, counts {};
    };

    /** Takes libraryLock; false for a cell outside the matrix or without a sample. */
    bool copyCellForPreview (int column, int row, CellPreviewSource& source) const;
    /** Brings the render to the device rate and makes it the playing preview; an overlapping
        start lets the playing one ring on in a voice, any other stops every preview first. */
    bool startPreview (tanvo::PreviewRender& render, double sourceRate, bool overlap);

public:

    //============================================================================== Punch
    void invalidatePunchModel() noexcept { punchModelValid.store (false); }
    void updatePunchModel();
    void refreshPunchModel();
    void selectPunchColumn (int column);
    void monitorPunchHits (const juce::AudioBuffer<float>& buffer, int numInputChannels);

    using PunchFitPoint = tanvo::PunchFitPoint;

    using PunchFit = tanvo::PunchFit;

    using PunchHitEvent = tanvo::PunchHitEvent;

    static constexpr int punchHitQueueSize = tanvo::PunchHitMonitor::queueSize;

    /** Moves a column's target into its bounds and sets its corridor around it. */
    void setPunchColumnTarget (int column, float dB);
    /** The editor's target drag, in dB as shown (with the lead slot's output gain). */
    bool setPunchTargetDb (float dB);
    /** Median (mean of the middle two for an even count); -24 for an empty list. */
    static float punchMedianDb (std::vector<float> values);
    static PunchFit fitPunchPolynomial (const std::vector<PunchFitPoint>& points, int degree, int lastColumn);
    static PunchFit fitPunchTrend (const std::vector<PunchFitPoint>& points, int lastColumn);
    float getLiveNoiseFloorGain (int slot) const;
    void resetPunchHitMonitor() noexcept;
    void postPunchHitLevel (int hitNumber, float linearPeak) noexcept;
    /** Takes the oldest queued hit report (single consumer: the editor's timer). */
    bool popPunchHitEvent (PunchHitEvent& event) noexcept;
    /** The newest hit report, also when the queue was full or has been drained. */
    PunchHitEvent getLastMonitoredHit() const noexcept;

private:
    /** Everything of the Punch status but the pending Dynamics corridor; the caller holds libraryLock. */
    PunchStatus readPunchStatus() const;
    /** The lead levels of the matrix's takes; the caller holds libraryLock. */
    tanvo::PunchColumnLevels collectColumnLevels() const;
    /** The lead slot's device channels in the block; returns how many. */
    int resolveLeadChannels (int lead, const juce::AudioBuffer<float>& buffer, int numInputChannels,
                             std::array<const float*, 2>& channels) const noexcept;

public:

    //============================================================================== Dynamics
    bool hasPendingDynamics() const noexcept { return dynamicsPending.load(); }

    using DynamicsGainUndo = tanvo::DynamicsGainUndo;

    using DynamicsEvaluation = tanvo::DynamicsEvaluation;

    /** Evaluates the given settings, or the pending ones when none are given. The caller holds libraryLock. */
    void evaluateDynamics (DynamicsEvaluation& evaluation, const DynamicsSettings* settings = nullptr) const;
    /** Copies what an evaluation reads of the session and library. The caller holds libraryLock. */
    void snapshotDynamicsInput (tanvo::analysis::DynamicsInput& input, const DynamicsSettings* settings) const;
    DynamicsEvaluation getDynamicsEvaluation() const;
    /** Stores limited settings as pending; the limited values are written back. */
    bool setDynamicsSettings (DynamicsSettings& settings);
    bool applyDynamics();
    /** The caller holds libraryLock. */
    bool canUndoDynamics() const;
    bool undoDynamics();
    bool resetDynamics();
    /** Median of a non-empty list (mean of the middle two for an even count). */
    static float medianOfFloats (std::vector<float> values);

    //============================================================================== processor state and presets
    static constexpr int stateSchemaVersion = 5;
    std::unique_ptr<juce::XmlElement> createStateXml() const;
    bool restoreStateXml (const juce::XmlElement& state);
    bool applySettingsPreset (const juce::XmlElement& presetState);

private:
    struct RestoredState;
    /** Reads the state over the given settings, without touching the processor. */
    static RestoredState readProcessorState (const juce::XmlElement& state, const ProcessingSettings& requested,
                                             const ProcessingSettings& applied, int uiScalePreset);
    static void readRestoredSlot (const juce::XmlElement& element, int rootFadeOutMs, int rootFadeCurve, RestoredState& restored);
    void installRestoredState (const RestoredState& restored);

public:

    //============================================================================== stems import
    using ImportProgressCallback = tanvo::ProgressCallback;

    using ImportProcessingState = tanvo::ImportProcessingState;

    using ImportedLibrary = tanvo::ImportedLibrary;

    /** Runs the stems analysis into analysisOut (reset to defaults first). */
    bool analyseStems (const juce::Array<juce::File>& files, int leadIndex, OfflineImportAnalysis& analysisOut,
                       juce::String& message, const ImportProgressCallback& progress);

    /** The stems pipeline: analysis only (analysisOut set), import of an approved analysis
        (approved set) or automatic import (neither). A failure leaves the session as it was.
        With an expected revision, a library that changed meanwhile is not replaced. */
    bool importStems (const juce::Array<juce::File>& files, int leadIndex, juce::String& message,
                      const ImportProgressCallback& progress, OfflineImportAnalysis* analysisOut,
                      const OfflineImportAnalysis* approved, int expectedRevision = -1,
                      const tanvo::RebuildNames* keptNames = nullptr);

    /** Fits one layout size to the included hits; false, with nothing changed, when they cannot fill it. */
    static bool fitLayoutInRange (OfflineImportAnalysis& analysis, int velocityColumns, int roundRobinRows);

    /** Chooses the layout size for the included hits and fits it; false, with nothing changed, when none fits. */
    static bool fitMatrixLayout (OfflineImportAnalysis& analysis);

    /** Builds a sample record from a finished slice, as storing does, without storing it. */
    SampleRecord makeSampleRecord (tanvo::SampleSlice&& slice, const tanvo::SliceRequest& request, tanvo::RawCapture raw) const;

    /** commitImportedHit into a library built apart: slice, level check, append. */
    bool commitImportedHit (const tanvo::SliceRequest& request, bool approved, ImportedLibrary& target) const;

private:
    // The steps of importStems (StemsImportOperation.cpp).
    struct StemSlicing;
    struct StemsImportPass;
    /** Builds the library from the measured hits and installs it with the stems' slots; false,
        with the session as it was, with the user's message. */
    bool installStemsImport (StemsImportPass& pass, const tanvo::ProgressReporter& report, juce::String& message);
    /** Slices every hit from all stems into a library built apart; builtHits lists the hits that
        gave a sample. False with the user's message. */
    bool buildImportedLibrary (const StemSlicing& slicing, const tanvo::ProgressReporter& report, ImportedLibrary& library,
                               std::vector<int>& builtHits, juce::String& message);
    /** Takes libraryLock; false, with nothing changed, when the library moved past expectedRevision. */
    bool installImportedLibrary (ImportedLibrary&& library, int columnCount, int rowCount, int expectedRevision, juce::String& message);
    void resetAfterImport();
    void installImportedSlots (const SlotChannelLayout& layout, int stemCount, const SlotGains& floorGains, int retriggerMs);
    /** Takes importLock. */
    void rememberImportState (const juce::Array<juce::File>& files, int leadIndex, const ProcessingSettings& requested,
                              const OfflineImportAnalysis* approved, const juce::StringArray* stemNames);

public:


    //============================================================================== cell and library processing
    using ProcessingProgressCallback = tanvo::ProgressCallback;

    using CellProcessingEdits = tanvo::CellProcessingEdits;

    /** Rebuilds one cell (allCells clear) or every sample of the library from its raw capture with
        the edits laid over each sample's own requested values. Worker thread; the library lock is
        held only for the snapshot and the store, and a library changed in between fails it. */
    bool applyCellProcessing (int column, int row, bool allCells, const CellProcessingEdits& edits,
                              juce::String& message, const ProcessingProgressCallback& progress);

    /** Applies the requested settings to the whole library and commits them as applied. */
    bool applyProcessingSettings (juce::String& message, const ProcessingProgressCallback& progress);

    /** Runs the stems import again from its source files with the requested settings, keeping the
        Dynamics state when the new library holds the same hits. A failure leaves the library as it was. */
    bool rebuildImportedSamples (juce::String& message, const ProcessingProgressCallback& progress);

    //============================================================================== Auto Trim
    using AutoTrimPlan = tanvo::AutoTrimPlan;

    using AutoTrimUndoEntry = tanvo::AutoTrimUndoEntry;

    /** Resets and fills the plan; true when it was made, also with no proposal. */
    bool analyseAutoTrim (AutoTrimPlan& plan, juce::String& message, const ProcessingProgressCallback& progress);
    /** Carries the plan out, all or nothing; false leaves the library exactly as it was. */
    bool applyAutoTrim (const AutoTrimPlan& plan, juce::String& message, const ProcessingProgressCallback& progress);
    bool canUndoAutoTrim() const;
    bool undoAutoTrim (juce::String& message);
    /** A take about to replace a cell of a library that Auto Trim has trimmed (some sample carries
        its anchor) gets the same trim, so that it starts as its neighbours do; a take whose attack
        the proposal declines, or that the trim would cut into its tail, stays as it is. True when
        the take was trimmed. The caller holds libraryLock. */
    bool trimLikeAutoTrimmedLibrary (SampleRecord& take) const;

    //============================================================================== export
    /** Writes the library into the destination folder: WAV or AIFF files named from the pattern,
        or one QVI or QVM instrument. Returns true when every planned file was written (or the
        instrument was published); sets the message on every return. The instrument path throws
        std::runtime_error (or morvel::qvi::Error) on its errors. The cancel query is consulted
        only for QVI and QVM. Runs on a worker thread; takes libraryLock only for its snapshot. */
    bool exportLibrary (const juce::File& destination, const juce::String& instrumentName, ExportSettings settings,
                        juce::String& message, ExportSummary* summary, const juce::String& fileNamePattern,
                        std::function<bool()> cancelQuery);

    //============================================================================== project files
    using ProjectProgressCallback = tanvo::ProgressCallback;

    /** Writes the whole session and the editor's element into the project file, replacing it only
        once the new archive has been written and verified beside it. A refusal of the project
        file says what to do instead, as fits the kind of save. Runs on a worker thread. */
    bool saveProject (const juce::File& projectFile, const juce::XmlElement& editorState, juce::String& error,
                      tanvo::project::ProjectSaveKind kind = tanvo::project::ProjectSaveKind::inPlace);

    /** Replaces the session with the project's content after checking all of it; a refused file
        leaves the session untouched. The progress callable may be empty. Runs on a worker thread. */
    bool loadProject (const juce::File& projectFile, juce::String& error, const ProjectProgressCallback& progress,
                      const std::function<void (const juce::XmlElement& editorState)>& checkEditorState = {});

    /** The project file and the extracted folder of the last successful open (invalid before). */
    juce::File getOpenedProjectFile() const;
    juce::File getOpenedProjectFolder() const;

    /** The hosted instrument with its state, for the editor's element; throws std::runtime_error. */
    std::unique_ptr<juce::XmlElement> createInstrumentStateXml();

    /** Brings the project's instrument back; the completion runs exactly once on the message thread
        with an empty message on success, else the reason. */
    void restoreInstrumentStateXml (const juce::XmlElement& instrument, std::function<void (const juce::String&)> completion);

    /** Holds the extracted folder of the last successful open. */
    struct OpenedProjectFolder;

    //============================================================================== virtual instrument
    // The instrument state below is shared thus: the message thread starts and stops runs and
    // jobs and finishes a job; the audio thread renders the instrument only while it gets
    // instrumentRenderLock by try-lock and no offline job is active, runs the pre-run and the
    // realtime capture; the one job (offline bounce or key detection, on a std::async worker)
    // holds instrumentRenderLock for its whole life. The job never calls anything that needs the
    // message thread (JUCE's hosted-plug-in state and prepare calls take the message-thread lock):
    // the instrument's state is saved and restored, and offline mode switched, on the message
    // thread before the job starts and after it has ended, so that the message thread can wait
    // for a job without a deadlock. Lock order: instrumentRenderLock before libraryLock,
    // importLock and samplingPlanLock; the job lock, the key-map lock and the status-text lock
    // are each taken alone.
    void stopVirtualInstrumentPlayback();
    /** Blocks until the job, if any, has returned; any thread. Only the message thread also
        finishes it; on another thread the future stays for the next poll. */
    void waitForVirtualInstrumentJob();
    /** The editor timer's collection of a finished job; message thread. */
    void pollVirtualInstrumentJob();
    /** The message-thread end of a job: realtime mode again, the key-detection state restored. */
    void finishVirtualInstrumentJob();
    void hideInstrumentEditor();
    /** The program's normal end for the instrument: the host shut down, the reload mark of a load
        still under way given up, the bounce folder removed. */
    void shutdownVirtualInstrument();
    void unloadVirtualInstrument();
    void routeInstrumentOutputToSlot (int slot, int outputBus);
    bool auditionInstrumentNote (const tanvo::MidiSamplingSettings& settings, juce::String& error);
    void setInstrumentFailureText (const juce::String& text);
    void setInstrumentStageText (const juce::String& text);
    VirtualInstrumentStatus getVirtualInstrumentStatus() const;
    SamplingPlan getSamplingPlan() const;
    void setSamplingPlan (const SamplingPlan& plan);
    tanvo::MidiSamplingSettings getMidiSamplingSettings() const;
    void setMidiSamplingSettings (const tanvo::MidiSamplingSettings& settings);
    InstrumentKeyMap getKeyMap() const;
    void resetKeyMap();
    tanvo::VirtualInstrumentHost& getInstrumentHost() noexcept { return instrumentHost; }
    /** The folder of the last offline bounce; empty when there is none. */
    juce::File getBounceFolder();

    /** Starts a sampling run: realtime on the audio callback, or an offline bounce job. */
    bool startVirtualInstrumentSampling (const tanvo::MidiSamplingSettings& settings, juce::String& error);
    bool startOfflineBounce (const tanvo::MidiSamplingSettings& settings, juce::String& error);
    /** One block of the pre-run measurement (audio thread, or the offline bounce). */
    void analyseInstrumentPreRunBlock (juce::AudioBuffer<float>& instrument, int blockLength, const tanvo::MidiTriggerBlockResult& result);
    void finishInstrumentPreRun();

    /** The job body of an offline bounce. */
    static void runOfflineBounce (TanvoAudioProcessor& processor, tanvo::MidiSamplingSettings settings);

    /** Starts key detection on a MIDI channel (clamped to 1..16); message thread. */
    bool startKeyDetection (int channel, juce::String& error);
    /** The job body of key detection. */
    static void runKeyDetection (TanvoAudioProcessor& processor, int channel);

    //============================================================================== editor state
    /** The text of the EDITOR element kept by the last project open. */
    juce::String getEditorStateText() const;
    void setEditorStateText (const juce::String& text);
    /** Forgets the extracted folder and file of the last open (a new project or a reset). */
    void releaseOpenedProject();

    /** The current project's path (empty while untitled) and the change signature taken at its
        last save, open or start (empty until one was taken). Message thread. */
    juce::String projectPath;
    juce::String storedStateSignature;

    /** Marks the library as changed since the last export and advances its revision (the flag
        first, so that a reader who sees the new revision sees the flag); returns the new revision. */
    int markLibraryChanged() noexcept
    {
        unexportedChanges = true;
        return libraryRevision.fetch_add (1) + 1;
    }
    /** Advances the library revision only, so that whatever is cached against it is read again.
        Used instead of markLibraryChanged() where the unexported-changes flag follows its own rule
        (a reset or an opened project clears it; storing a take sets it first and advances the
        revision once the take is in place) or where the change leaves that flag alone. */
    void touchLibraryRevision() noexcept { libraryRevision.fetch_add (1); }

    //==============================================================================
    // Session members. The editor reads several of them directly.

    // Matrix and library
    std::atomic<int> columns { 5 };
    std::atomic<int> rows { 5 };
    std::atomic<int> clampVelocityStart { 0 }, clampVelocityEnd { 5 }, clampRoundRobinStart { 0 }, clampRoundRobinEnd { 5 };
    std::vector<SampleRecord> samples;
    CellTable cellTable;

    // Capture state
    std::atomic<bool> captureArmed { false };
    std::atomic<bool> matrixFull { false };
    std::atomic<bool> hitInProgress { false };
    std::atomic<int> recordingColumn { -1 }, recordingRow { -1 };
    std::atomic<int> recordingMode { 0 };
    std::atomic<int> capturePosition { 0 };
    std::atomic<int> captureColumn { -1 }, captureRow { -1 };
    std::atomic<int> droppedHitCount { 0 };
    std::atomic<int> assignedCellCount { 0 };
    // overallPeak, slotInputPeaks, slotCapturePeaks, inputPeakDb and the level history's points
    tanvo::MeterBlock meters;

    // Take review
    std::atomic<bool> review { false };
    std::atomic<bool> stopped { false };
    std::atomic<bool> stopRequested { false };
    std::atomic<int> retakeStart { -1 }, retakeNext { -1 }, retakeEnd { -1 };
    std::atomic<int> retakeCell { -1 };
    std::atomic<int> retakeSourceOrder { -1 };
    std::atomic<int> lastRecording { 0 };
    std::atomic<bool> preserveAssignments { false };
    std::atomic<int> nextSourceOrder { 0 };
    std::vector<RemovedTake> takeUndoStack;
    std::atomic<int> libraryRevision { 1 };
    std::atomic<bool> unexportedChanges { false };

    // Slots and noise floors
    std::array<SlotSettings, tanvo::maxSlots> slots;
    // Each slot's learned (or restored) floor and its flag, published together.
    std::array<tanvo::AtomicValue<SlotNoiseFloor>, tanvo::maxSlots> noiseFloors {};
    // Floors of imported material: written by imports and opens, read by the editor's views.
    tanvo::AtomicArray<float, tanvo::maxSlots> offlineNoise;
    std::atomic<int> noiseMask { 0 };
    std::array<std::atomic<int>, tanvo::maxDeviceInputs> inputChannelMap {};
    std::atomic<int> leadSlot { 0 };
    std::atomic<int> activeLeadSlot { 0 };
    std::atomic<int> selectedSlot { 0 };

    // Processing settings (settingsLock: a capture commits them on the audio thread)
    ProcessingSettings requestedSettings;
    ProcessingSettings appliedSettings;
    int sampleFadeOutMs = 150;
    int sampleFadeCurve = 0;

    // Source and settings
    std::atomic<int> sourceMode { 0 };
    std::atomic<int> captureMode { 0 };
    std::atomic<int> importedSlotMask { 0 };
    std::atomic<int> offlineRetrigger { 0 };
    std::atomic<int> retriggerMs { 70 };
    std::atomic<int> retriggerSamples { 0 };
    int uiScalePreset = 0;
    int previewBpm = 120;
    int previewDivision = 16;
    double sampleRate = 44100.0;
    double previewSampleRate = 44100.0;

    // Dynamics
    DynamicsSettings pendingDynamics;
    DynamicsSettings appliedDynamics;
    std::atomic<bool> dynamicsPending { false };
    std::atomic<bool> dynamicsAudition { false };
    std::vector<std::vector<DynamicsGainUndo>> dynamicsGainUndoStack;
    std::vector<DynamicsSettings> dynamicsSettingsUndoStack;

    // Punch
    PunchModel punchModel;
    std::atomic<bool> punchModelValid { false };
    float selectedTarget = -24.0f, selectedMinimum = -30.0f, selectedMaximum = -18.0f;
    bool selectedValid = false;
    std::atomic<float> lastHitLevelDb { -100.0f };
    std::atomic<int> punchAcceptedCount { 0 }, punchRejectedCount { 0 }, punchHitCount { 0 };
    std::atomic<int> lastPunchVerdict { 0 };
    std::atomic<int> completedPunchRuns { 0 };

    // Punch hit-level monitor (audio thread) and its reports
    tanvo::PunchHitMonitor punchMonitor;

    // Preview (guarded by previewLock)
    tanvo::PreviewVoices preview;

    // Stems import
    OfflineImportAnalysis importAnalysis;
    juce::StringArray loadedStems;
    /** The name each stem was imported under, beside loadedStems: in a reopened project the stems
        are the archive's copies, whose file names are only their index. May be shorter than
        loadedStems (a stem without an entry goes by its file's name). */
    juce::StringArray loadedStemNames;
    std::atomic<bool> rebuildingImportedSamples { false };

    // Stems import state beside the stems and the analysis (importLock)
    ImportProcessingState importProcessing;

    // Project files: what the last successful open left (projectFileLock)
    std::shared_ptr<OpenedProjectFolder> openedProjectFolder;
    juce::File openedProjectFile;
    mutable std::mutex projectFileLock;

    // Auto Trim
    // One undo level (libraryLock), valid while libraryRevision equals its revision; 0 when none.
    std::vector<AutoTrimUndoEntry> autoTrimUndo;
    int autoTrimUndoRevision = 0;

    // Audio side
    std::array<std::atomic<bool>, 128> heldNotes {};
    std::atomic<bool> outputMuted { false };
    std::atomic<bool> liveMonitorEnabled { false };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> monitorGain;
    int maxCaptureFrames = 0, preRollFrames = 1, minCaptureFrames = 1, levelHistoryStepFrames = 1,
        previewLevelHoldFrames = 1, previewFadeInFrames = 1, noiseLearnFrames = 1, noiseWindowFrames = 1;
    float levelSmoothingCoefficient = 0.0f;
    juce::AudioBuffer<float> instrumentBuffer;
    juce::MidiBuffer instrumentMidi;

    // Virtual-instrument state (see the notes at the virtual-instrument operations)
    std::atomic<bool> instrumentMonitor { true };
    std::atomic<bool> audioPrepared { false };
    std::atomic<bool> instrumentCaptureActive { false };
    std::atomic<bool> preRunActive { false };
    // A realtime pre-run has passed its output check; its job prepares the session and starts the run.
    std::atomic<bool> plannedRunPending { false };
    std::atomic<bool> runComplete { false };
    // The audio device ended while the last sampling run was under way (cleared by the next start).
    std::atomic<bool> runStoppedByDevice { false };
    std::atomic<bool> offlineJobActive { false };
    std::atomic<bool> cancelRequested { false };
    std::atomic<bool> offlineRenderEngaged { false };
    std::atomic<bool> jobFinished { false };
    std::atomic<bool> keyDetectionRunning { false };
    std::atomic<bool> keyDetectionFinished { false };
    tanvo::AtomicArray<int, tanvo::maxSlots> routeBus {};
    tanvo::AtomicArray<int, tanvo::maxSlots> routeFirstChannel {};
    tanvo::AtomicArray<int, tanvo::maxSlots> routeChannelCount {};
    tanvo::AtomicArray<float, tanvo::maxSlots> instrumentNoiseFloor {};
    std::atomic<int> instrumentFloorMask { 0 };
    std::atomic<int> instrumentOnsetSamples { 0 };
    std::atomic<int> instrumentTailSamples { 0 };
    std::atomic<int> instrumentRetriggerMs { 0 };
    std::atomic<int> silentSlotMask { 0 };
    // The settings of the running run and the pre-run measurement (runSettingsLock)
    tanvo::MidiSamplingSettings runSettings = tanvo::normaliseMidiSamplingSettings ({});
    tanvo::InstrumentPreRunAccumulators preRun;
    tanvo::SpinLock runSettingsLock;

    // Live capture engine (audio thread)
    tanvo::CaptureEngine captureEngine;
    std::atomic<bool> captureActive { false };
    std::atomic<bool> stopAfterCurrentHit { false };
    std::atomic<bool> rearmed { false };
    // Frames the lead has stayed below the re-arm level (capped at rearmHoldFrames).
    int rearmQuietFrames = 0;
    int rearmHoldFrames = 1;
    // Every setCaptureArmed counts up; the callback clears the re-arm state when it sees a new count.
    std::atomic<unsigned int> armRequestCount { 0 };
    unsigned int armRequestsSeen = 0;
    // Hits that came while a take was still running and so started none; the status line tells
    // the player from it. Counted on the audio thread, read by the snapshots.
    std::atomic<int> ignoredHitCount { 0 };
    // The re-arm wait of the trigger, run again inside a running take to find those hits.
    int takeQuietFrames = 0;
    bool takeRearmed = false;
    // Per-frame end detection needs the floor gains; they are worked out once per block, not per frame.
    void updateCaptureFloorGains();
    /** The cell a capture starting now records into, as the session's mode says; -1, -1 for none.
        Where that is the first free cell it waits for libraryLock, unless told not to: then a busy
        library leaves the cell to be chosen when the take is stored (-1, -1, and leftToStore set). */
    std::pair<int, int> chooseRecordingCell (bool waitForLibrary = true, bool* leftToStore = nullptr) const;
    /** The re-arm wait and the trigger of one frame while no capture runs; true when a capture began. */
    bool armOrTrigger (float leadLevel, bool floorsReady);
    /** The same wait and trigger level for one frame of a running take: a hit there starts no
        take and is counted in ignoredHitCount. */
    void noticeHitDuringTake (float leadLevel) noexcept;

    // The device's dropouts as the callback sees them. A rise of the device's count is seen at
    // the start of a block, after the frames it cost (JACK tells of it a little later still);
    // a live take whose frames, pre-roll included, began at or before that point is touched.
    // Frames are counted over every block the callback is given.
    tanvo::DeviceDropouts deviceDropouts;
    std::int64_t callbackFrames = 0;
    std::int64_t blockStartFrame = 0;
    int deviceDropoutsSeen = -1;
    std::int64_t lastDropoutFrame = std::numeric_limits<std::int64_t>::min();
    std::int64_t captureFirstFrame = std::numeric_limits<std::int64_t>::max();
    std::atomic<int> noticedDropoutCount { 0 };
    /** Reads the device's count at the start of a block. */
    void noteDeviceDropouts (int numSamples) noexcept;
    /** A live capture has just begun at frame index frame of this block, its pre-roll before it. */
    void noteLiveCaptureStart (int frame) noexcept;
    bool captureTouchedByDropout() const noexcept { return lastDropoutFrame >= captureFirstFrame; }

    // Finished captures are built and stored on the worker; the hit stays in progress until then.
    tanvo::CaptureWorker captureWorker;
    std::atomic<unsigned int> storeDisarms { 0 };
    unsigned int captureDisarmsAtBegin = 0;
    bool captureBeganWhileStoring = false;
    bool captureCellLeftToStore = false;
    /** Ends the hit once its stores are done; the audio thread, or with the callback held off. */
    void settleCapturedHits();
    /** The worker's half of a finished capture: slice, level check, store at the reserved cell. */
    void storeCaptureJob (tanvo::CaptureJob& job, juce::AudioBuffer<float>& captured);

    /** Device channels of each slot being measured for its noise floor, resolved once per block. */
    struct NoiseLearnSources
    {
        std::array<std::array<int, 2>, tanvo::maxSlots> channels {};
        std::array<int, tanvo::maxSlots> count {};
    };

    NoiseLearnSources resolveNoiseLearnSources (int deviceChannels) const;
    /** One frame of the measurement: every measured slot's level, then the countdown. */
    void accumulateNoiseFloorFrame (const juce::AudioBuffer<float>& buffer, int frame, const NoiseLearnSources& sources);

    // Noise-floor learning: the request, the running measurement and its windows
    tanvo::NoiseFloorLearner noiseLearner;

    // Level history (written by the audio thread, or with the callback held off)
    tanvo::LevelHistoryRecorder levelRecorder { meters.levelHistory };

    //============================================================================== locks
    mutable std::mutex libraryLock;
    mutable std::mutex importLock;
    mutable std::mutex previewLock;
    mutable std::mutex settingsLock;
    std::mutex captureEngineLock;
    mutable std::mutex samplingPlanLock;
    std::mutex instrumentRenderLock;
    std::mutex instrumentJobLock;
    mutable std::mutex keyMapLock;
    std::mutex bounceFolderLock;
    mutable std::mutex statusTextLock;
    mutable std::mutex editorStateLock;

private:
    //==============================================================================
    void leavePunch();
    /** Forgets the edits that belong to the library being replaced: Auto Trim undo, Dynamics
        settings and their undo, the take undo stack. The caller holds libraryLock. */
    void forgetLibraryEdits();
    /** Puts a slot's switches, input and gains back to their defaults; its name is the caller's,
        because names change only under libraryLock. */
    static void resetSlotControls (SlotSettings& slot, int index) noexcept;
    /** Drops the loaded stems and the import analysis and state; takes importLock. */
    void forgetImportState();
    /** Makes the new buffers the playing preview, shown in the level history under the slot.
        The caller holds previewLock; the old buffers come back in the arguments. */
    void installPreview (juce::AudioBuffer<float>& mix, juce::AudioBuffer<float>& lead, int slot) noexcept;
    void clearRetakeState() noexcept;
    // The caller is the audio callback, or holds captureEngineLock.
    void resetCaptureEngine() noexcept;
    void clearCaptureState() noexcept;
    void clearLevelHistory() noexcept;
    void takeLevelHistoryRequests() noexcept;
    SlotChannelLayout buildLiveChannelLayout (bool withNames) const;
    SlotChannelLayout buildInstrumentChannelLayout (bool withNames) const;
    SlotInfo makeSlotInfo (int slot, bool usedBySamples, juce::String name) const;
    juce::String makeUniqueSlotName (int slot, const juce::String& requested) const;
    void renderMonitorMix (juce::AudioBuffer<float>& buffer, int numInputChannels, int numOutputChannels);
    /** The slots the live monitor hears, with their device channels below deviceChannels. */
    tanvo::MonitorRoutes collectMonitorRoutes (int deviceChannels) const;
    int findSampleBySourceOrder (int sourceOrder) const;
    /** Gain of a cell's preview: its stored Dynamics gain, or the pending one while auditioning. */
    float previewGainDbForCell (int sampleIndex, int cell, float storedDb) const;
    /** Attack frame of a sample's raw capture when it has no stored attack. */
    int findRawAttackFrame (const SampleRecord& sample) const;

    /** The first checks of every start that plays the instrument: the standalone application, a
        prepared device, an instrument in slot 0. False with the reason otherwise. */
    bool canPlayInstrument (juce::String& error) const;
    /** A sampling run (pre-run, planned run or offline render) is under way; key detection and
        test notes are not runs. */
    bool isSamplingRunUnderWay (const tanvo::MidiTriggerSequencer::Progress& progress) const noexcept;
    /** Everything a sampling run resets and sets up before its pre-run; under instrumentRenderLock. */
    void prepareInstrumentRun (const tanvo::MidiSamplingSettings& settings);
    /** Empties the session and sizes the matrix for the run, once its output check has passed;
        under instrumentRenderLock, never on the audio thread. */
    void prepareInstrumentSession (const tanvo::MidiSamplingSettings& settings);
    /** A realtime run's job: waits for the pre-run's end and, when it passed, prepares the
        session and starts the planned run. */
    bool startRealtimeRunJob (juce::String& error);
    void runRealtimeRunJob();

    // The bodies of the two instrument jobs, with their job-local state.
    struct OfflineBounceJob;
    struct KeyDetectionJob;

    tanvo::VirtualInstrumentHost instrumentHost;
    SamplingPlan samplingPlan;
    tanvo::MidiSamplingSettings midiSamplingSettings = tanvo::normaliseMidiSamplingSettings ({});
    tanvo::MidiTriggerSequencer triggerSequencer;
    InstrumentKeyMap keyMap;
    // The one job; shared, so that a wait on another thread leaves it for the message thread.
    std::shared_future<void> jobFuture;
    juce::MemoryBlock savedInstrumentState;
    bool instrumentStateSaved = false;
    juce::String bounceFolder;
    juce::String instrumentFailureText;
    juce::String instrumentStageText;
    juce::String editorStateText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TanvoAudioProcessor)
};
