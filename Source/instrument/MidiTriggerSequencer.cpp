#include "MidiTriggerSequencer.h"

namespace tanvo
{
void MidiTriggerSequencer::setSampleRate (double newRate)
{
    lock.lock();
    sampleRate = newRate > 0.0 ? newRate : 44100.0;
    lock.unlock();
}

MidiTriggerBlockResult MidiTriggerSequencer::processMidiBlock (int blockLength, bool captureIdle, juce::MidiBuffer& out)
{
    juce::ignoreUnused (captureIdle);
    MidiTriggerBlockResult result;

    if (blockLength < 1 || ! lock.tryLock())
        return result;

    if (stopRequested.exchange (false))
    {
        if (soundingNote >= 0)
            out.addEvent (juce::MidiMessage::noteOff (channel, soundingNote), 0);

        out.addEvent (juce::MidiMessage::controllerEvent (channel, 123, 0), 0);
        out.addEvent (juce::MidiMessage::controllerEvent (channel, 120, 0), 0);
        soundingNote = -1;
        result.stopSent = true;
    }

    lock.unlock();
    return result;
}
} // namespace tanvo
