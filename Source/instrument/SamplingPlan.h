#pragma once

#include <juce_core/juce_core.h>

#include "MidiSamplingSettings.h"

/** The per-note sampling plan of the virtual-instrument setup. */
struct SamplingPlan
{
    struct NoteEntry
    {
        bool included = false;
        bool customSettings = false;
        tanvo::MidiSamplingSettings settings;
    };

    SamplingPlan();
    ~SamplingPlan();
    SamplingPlan (const SamplingPlan&);
    SamplingPlan& operator= (const SamplingPlan&);

    /** A new SAMPLING_PLAN element, owned by the caller. */
    std::unique_ptr<juce::XmlElement> createXml() const;

    /** A plan read from an element; a null or foreign element gives the default plan. */
    static SamplingPlan fromXml (const juce::XmlElement* element);

    bool valid = false;
    tanvo::MidiSamplingSettings globalSettings;
    std::array<NoteEntry, 128> notes {};
    juce::BigInteger selection;
    int currentNote = 36;
    int mode = 1;
    int batchStart = 0;
    int batchEnd = 127;
};
