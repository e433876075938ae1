/*
 * Plays a run of notes by counting samples down from block to block. A start or stop only changes
 * the state under the lock; the messages go out in the next processMidiBlock that gets that lock,
 * which first silences, then ends a sounding note, then fires a trigger, and last checks whether
 * the run is over. Two countdowns carry the timing across blocks, both relative to the start of
 * the next block. Progress is copied into atomics, so it can be read without the lock.
 */
#include "MidiTriggerSequencer.h"

#include <cmath>

namespace tanvo
{
namespace
{
constexpr int noteOffStatus = 0x80;
constexpr int noteOnStatus = 0x90;
constexpr int controllerStatus = 0xb0;
constexpr int allNotesOff = 123;
constexpr int allSoundOff = 120;

/** Holds the spin lock for a scope on a thread that may wait for it. */
struct SpinLockGuard
{
    explicit SpinLockGuard (SpinLock& l) noexcept : lock (l) { lock.lock(); }
    ~SpinLockGuard() { lock.unlock(); }
    SpinLock& lock;
};

int alternateNote (const MidiSamplingSettings& s, int index) noexcept
{
    // The count is kept at 1 or more, because the modulo below would otherwise divide by zero.
    const int count = juce::jlimit (1, 12, s.midiNoteCount);
    return juce::jlimit (0, 127, s.midiNotes[(size_t) (index % count)]);
}
} // namespace

void MidiTriggerSequencer::start (const MidiSamplingSettings& normalised, int state, int count) noexcept
{
    const SpinLockGuard guard (spinLock);

    settings = normalised;
    triggersSent = 0;
    triggerCount = count < 0 ? 0 : count;
    // Zero makes the first trigger due at once; it can follow the stop messages in the same block.
    samplesToNextTrigger = 0;
    samplesToNoteOff = 0;
    // A note that still sounds is silenced by the stop messages at the start of the next block.
    soundingNote = -1;
    stopPending = true;
    runState = triggerCount > 0 ? state : idle;
    // Comes last because it copies the fields set above. A run without triggers is reported as
    // finished straight away.
    updateProgress (triggerCount == 0);
}

void MidiTriggerSequencer::startPlannedRun (MidiSamplingSettings newSettings) noexcept
{
    const auto normalised = normaliseMidiSamplingSettings (newSettings);
    // The default 5 repetitions and 5 layers give 25 triggers.
    start (normalised, plannedRun, normalised.repetitions * normalised.velocityLayers);
}

void MidiTriggerSequencer::startSingleTrigger (MidiSamplingSettings newSettings) noexcept
{
    start (normaliseMidiSamplingSettings (newSettings), singleTriggerRun, 1);
}

void MidiTriggerSequencer::startProbeRun (MidiSamplingSettings newSettings) noexcept
{
    start (normaliseMidiSamplingSettings (newSettings), probeRunState, 3);
}

void MidiTriggerSequencer::requestStop() noexcept
{
    // The sounding note is left in place, so that sendStop can still send its note-off. Finished
    // is cleared too, which sets a stopped run apart from one that ended by itself.
    const SpinLockGuard guard (spinLock);
    stopPending = true;
    runState = idle;
    progressPlanned.store (false, std::memory_order_relaxed);
    progressSingle.store (false, std::memory_order_relaxed);
    progressProbe.store (false, std::memory_order_relaxed);
    progressFinished.store (false, std::memory_order_relaxed);
}

void MidiTriggerSequencer::setSampleRate (double newRate) noexcept
{
    const SpinLockGuard guard (spinLock);
    // Countdowns already running keep their sample counts; the new rate applies from the next
    // trigger on.
    sampleRate = newRate > 0.0 ? newRate : 44100.0;
}

std::int64_t MidiTriggerSequencer::millisecondsToSamples (int milliseconds) const noexcept
{
    return (std::int64_t) std::llround ((double) milliseconds * sampleRate / 1000.0); // halves away from zero
}

void MidiTriggerSequencer::addMessage (juce::MidiBuffer& midi, int status, int data1, int data2, int position) const
{
    // Settings number the channels from 1, the status byte from 0 in its low four bits: a note-on
    // for channel 10 is 0x99.
    const int channel = juce::jlimit (0, 15, settings.midiChannel - 1);
    midi.addEvent (juce::MidiMessage (status | channel, data1, data2), position);
}

bool MidiTriggerSequencer::runHasEnded (bool readyForTrigger) const noexcept
{
    // A run cannot end while its last note sounds, so the note-off has been sent before the run is
    // reported as finished.
    if (triggersSent < triggerCount || soundingNote >= 0)
        return false;

    switch (runState)
    {
        case singleTriggerRun: return true;
        case probeRunState: return samplesToNextTrigger <= 0; // a full interval after the last note-on
        case plannedRun: return readyForTrigger; // the last hit has been captured
        default: return false;
    }
}

void MidiTriggerSequencer::processMidiBlock (MidiTriggerBlockResult& result, int n, bool readyForTrigger,
                                             juce::MidiBuffer& midi)
{
    // Reset before the lock is tried, so a skipped block reports nothing instead of the previous
    // block's events. The countdowns stand still in such a block, and what is due moves back by
    // its length.
    result = MidiTriggerBlockResult();

    if (n < 1 || ! spinLock.tryLock())
        return;

    if (stopPending)
        sendStop (midi, result);

    // Must run before sendTrigger, which sets the note-off countdown with this block already taken
    // off; the other way round, the block would be subtracted twice.
    if (soundingNote >= 0)
        continueSoundingNote (n, midi);

    const bool running = runState == plannedRun || runState == singleTriggerRun || runState == probeRunState;

    // One note sounds at a time, so a trigger waits for the previous note-off.
    if (running && soundingNote < 0 && triggersSent < triggerCount && samplesToNextTrigger < n
        && (runState != plannedRun || readyForTrigger))
        sendTrigger (n, midi, result);

    // Runs on while a planned run waits for readyForTrigger, so the value can go below zero;
    // sendTrigger then clamps the position to sample 0.
    samplesToNextTrigger -= n;

    if (runHasEnded (readyForTrigger))
    {
        result.runFinished = true;
        // Read before the state goes to idle, which would lose the kind of run.
        result.probeFinished = runState == probeRunState;
        runState = idle;
        updateProgress (true);
    }

    // Every path after the successful tryLock must reach this line. A return in between would
    // leave the lock held: later blocks would be skipped and the next start would spin forever.
    spinLock.unlock();
}

void MidiTriggerSequencer::sendStop (juce::MidiBuffer& midi, MidiTriggerBlockResult& result)
{
    if (soundingNote >= 0)
        addMessage (midi, noteOffStatus, soundingNote, 0, 0);

    addMessage (midi, controllerStatus, allNotesOff, 0, 0);
    addMessage (midi, controllerStatus, allSoundOff, 0, 0);
    soundingNote = -1;
    samplesToNoteOff = 0;
    stopPending = false;
    result.stopSent = true;
}

void MidiTriggerSequencer::continueSoundingNote (int n, juce::MidiBuffer& midi)
{
    // A note-off due exactly n samples ahead belongs to sample 0 of the next block. At 44100 Hz a
    // 100 ms note lasts 4410 samples; started at sample 0 with blocks of 512, it ends eight blocks
    // later at sample 314.
    if (samplesToNoteOff < n)
    {
        addMessage (midi, noteOffStatus, soundingNote, 0, (int) juce::jlimit<std::int64_t> (0, n - 1, samplesToNoteOff));
        soundingNote = -1;
        samplesToNoteOff = 0;
    }
    else
    {
        samplesToNoteOff -= n;
    }
}

void MidiTriggerSequencer::sendTrigger (int n, juce::MidiBuffer& midi, MidiTriggerBlockResult& result)
{
    const int k = triggersSent;
    const int layers = settings.velocityLayers;
    const int repetitions = juce::jmax (1, settings.repetitions);
    const int topLayer = layers < 1 ? 0 : layers - 1;
    const int p = (int) juce::jlimit<std::int64_t> (0, n - 1, samplesToNextTrigger);

    // These values serve the single trigger as they stand: top layer and midiNote. A probe run
    // changes only the key.
    int layer = topLayer, roundRobin = k, key = settings.midiNote;

    if (runState == plannedRun)
    {
        // All repetitions of a layer are played before the next layer. With 5 repetitions, trigger
        // 7 is layer 1, round robin 2; with the notes 36 and 40 that round robin plays 36.
        layer = k / repetitions;
        roundRobin = k % repetitions;
        key = alternateNote (settings, roundRobin);
    }
    else if (runState == probeRunState)
    {
        key = alternateNote (settings, k);
    }

    const int velocity = velocityForLayer (settings, layer);
    addMessage (midi, noteOnStatus, key, juce::jmin (velocity, 127), p);
    soundingNote = key;

    const auto noteOffAt = p + millisecondsToSamples (settings.noteLengthMs);

    // A short note can start and end within one block: 4410 samples fit into a block of 8192.
    if (noteOffAt < n)
    {
        addMessage (midi, noteOffStatus, key, 0, (int) juce::jlimit<std::int64_t> (p, n - 1, noteOffAt));
        soundingNote = -1;
        samplesToNoteOff = 0;
    }
    else
    {
        samplesToNoteOff = noteOffAt - n;
    }

    // Counted from the start of this block, since processMidiBlock takes n off afterwards. At
    // 44100 Hz, 1800 ms is 79380 samples: after a trigger at sample 0 with blocks of 512, the next
    // falls 155 blocks later at sample 20. A late trigger moves all later ones back with it, so
    // the interval never gets shorter.
    samplesToNextTrigger = millisecondsToSamples (settings.triggerIntervalMs) + p;

    auto& event = result.events[(size_t) result.eventCount++];
    event.sampleOffset = p;
    event.triggerIndex = k;
    event.layer = layer;
    event.roundRobin = roundRobin;
    event.velocity = velocity;
    event.singleTrigger = runState == singleTriggerRun;
    event.probeRun = runState == probeRunState;

    // Raised only after the event has taken its index; updateProgress subtracts one again to find
    // the last trigger sent.
    ++triggersSent;
    updateProgress (false);
}

void MidiTriggerSequencer::updateProgress (bool finished) noexcept
{
    const auto relaxed = std::memory_order_relaxed;
    progressPlanned.store (runState == plannedRun, relaxed);
    progressSingle.store (runState == singleTriggerRun, relaxed);
    progressProbe.store (runState == probeRunState, relaxed);
    progressFinished.store (finished, relaxed);
    progressSent.store (triggersSent, relaxed);
    progressTotal.store (triggerCount, relaxed);

    // Before the first trigger this gives 0, so the progress shows the layer and velocity that a
    // planned run begins with.
    const int last = juce::jmin (juce::jmax (0, triggersSent - 1), juce::jmax (0, triggerCount - 1));
    const int repetitions = settings.repetitions;
    const int layer = repetitions >= 1 ? last / repetitions : 0;
    progressLayer.store (layer, relaxed);
    progressRoundRobin.store (repetitions >= 1 ? last % repetitions : 0, relaxed);
    // Derived from the layer computed here, not from the note sent: a single trigger shows layer 0
    // although it plays the top layer.
    progressVelocity.store (velocityForLayer (settings, layer), relaxed);
}

MidiTriggerSequencer::Progress MidiTriggerSequencer::getProgress() const noexcept
{
    const auto relaxed = std::memory_order_relaxed;
    Progress p;
    p.planned = progressPlanned.load (relaxed);
    p.single = progressSingle.load (relaxed);
    p.probe = progressProbe.load (relaxed);
    p.finished = progressFinished.load (relaxed);
    p.sent = progressSent.load (relaxed);
    p.total = progressTotal.load (relaxed);
    p.velocity = progressVelocity.load (relaxed);
    p.layer = progressLayer.load (relaxed);
    p.roundRobin = progressRoundRobin.load (relaxed);
    return p;
}
} // namespace tanvo
