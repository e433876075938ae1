#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <vector>

#include "instrument/MidiSamplingSettings.h"
#include "instrument/SamplingPlan.h"

/** What the virtual-instrument setup screen asks a batch to sample. */
struct VirtualInstrumentBatchRequest
{
    tanvo::MidiSamplingSettings settings;
    juce::String destinationFolder;
    std::vector<int> keys;                          // MIDI keys to sample, in order
    std::array<juce::String, 128> names;            // instrument name per key
    std::array<int, 128> velocityFloors {};         // lowest velocity that sounded, per key
    SamplingPlan plan;                              // ignored while not valid

    /** The settings of one batch key on its retry (0..3): the plan's (or, without a valid plan, the
        request's) settings for the key, the lowest velocity raised above the key's audible floor
        unless the velocity map was placed by hand, by 2 and 4 more per retry. */
    tanvo::MidiSamplingSettings resolveSettingsForKey (int key, int retry) const;
};

/** The editor's running virtual-instrument batch. */
struct BatchState
{
    VirtualInstrumentBatchRequest request;
    bool active = false;
    bool paused = false;
    bool reviewing = false;
    bool pauseQueued = false;
    int index = 0;
    int saved = 0;
    int retry = 0;
    juce::String name;
    // The rate the saved instruments were sampled at (0 before the first): the rest follow it.
    double sampleRate = 0.0;
};
