#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

#include "MidiSamplingSettings.h"

/** What the virtual-instrument setup chose for all 128 MIDI keys: the global settings, per key
    whether it is included and which of the global values it overrides, the selected keys, the
    current key, the sampling mode and the key range of a batch. A plain value; whoever shares one
    between threads guards it. */
struct SamplingPlan
{
    struct Note
    {
        int include = 0; // -1 excluded by hand, 0 key detection decides, 1 included by hand
        bool ownVelocity = false; // range, layers and points come from settings
        int ownChannel = 0; // 0 the global channel, else 1..16
        int ownRR = 0; // 0 the global round-robin count, else 1..12
        // The key itself is the index, not settings.midiNote. Normalised from the start, so that
        // a default plan reads back as it was written.
        tanvo::MidiSamplingSettings settings = tanvo::normaliseMidiSamplingSettings ({});

        /** A key with nothing set by hand is left out of the stored plan. */
        bool isNeutral() const noexcept { return include == 0 && ! ownVelocity && ownChannel == 0 && ownRR == 0; }
    };

    enum Mode
    {
        single = 1, // the current key
        alternate = 2, // the selected keys as round robins, with the global settings
        batch = 3 // the included keys inside start..end, each with its own settings
    };

    SamplingPlan();
    ~SamplingPlan();
    SamplingPlan (const SamplingPlan&);
    SamplingPlan (SamplingPlan&&) noexcept;
    SamplingPlan& operator= (const SamplingPlan&);
    SamplingPlan& operator= (SamplingPlan&&) noexcept;

    /** A new SAMPLING_PLAN element, owned by the caller. */
    std::unique_ptr<juce::XmlElement> createXml() const;

    /** A plan read from an element, every value clamped into its range. A null element or one
        with another tag gives the default plan; an element without "valid" counts as valid. */
    static SamplingPlan fromXml (const juce::XmlElement* element);

    /** The settings one key is sampled with: the global settings, with the key's own velocity
        range, layers and points when it has them and its own round-robin count when set, played
        on that key alone, normalised. The key's own channel is kept in the plan but not applied. */
    tanvo::MidiSamplingSettings resolveSettingsForNote (int note) const;

    bool valid = false;
    tanvo::MidiSamplingSettings settings = tanvo::normaliseMidiSamplingSettings ({});
    std::array<Note, 128> notes {};
    juce::BigInteger selection;
    int current = 36;
    int mode = single;
    int start = 0;
    int end = 127;
};
