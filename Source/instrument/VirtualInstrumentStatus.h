#pragma once

#include <juce_core/juce_core.h>

/** A snapshot of the hosted instrument and of its sampling run, as the editor shows it. */
struct VirtualInstrumentStatus
{
    bool standalone = false;
    bool instrumentLoaded = false;
    bool scanning = false;
    bool preRunActive = false;
    bool running = false;
    bool testNoteActive = false;
    bool completed = false;
    bool offlineRenderActive = false;
    int triggersSent = 0;
    int triggerCount = 0;
    int velocity = 0;
    int velocityLayer = 0;
    int roundRobin = 0;
    int onsetMs = 0;
    int tailMs = 0;
    int retriggerMs = 0;
    float noiseFloorDb = -96.0f;
    int silentSlotMask = 0;
    juce::String silentSlotsText;
    juce::String failureText;
    juce::String stageText;
    juce::String instrumentName;
    juce::String hostStatus;
};
