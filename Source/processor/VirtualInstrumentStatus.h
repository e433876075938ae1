#pragma once

#include <juce_core/juce_core.h>

/** A snapshot of the hosted instrument and of its sampling run or job, for the editor's status
    line and the setup screen. Taken by TanvoAudioProcessor::getVirtualInstrumentStatus. */
struct VirtualInstrumentStatus
{
    bool standalone = false;
    bool instrumentLoaded = false;
    bool instrumentHasEditor = false; // the loaded instrument has an editor of its own to show
    bool scanning = false;
    bool preRunActive = false;
    bool running = false;
    bool testNoteActive = false;
    bool completed = false;
    bool stoppedByDevice = false; // the last run was cut short by its audio device's end
    bool offlineRenderActive = false;
    int triggersSent = 0;
    int triggerCount = 0;
    int velocity = 0;
    int velocityLayer = 0;  // 0-based
    int roundRobin = 0;     // 0-based
    int onsetMs = 0;
    int tailMs = 0;
    int retriggerMs = 0;
    float noiseFloorDb = -96.0f;
    int silentSlotMask = 0;
    juce::String silentSlotsText; // "SL2, SL4 Main": slots count from 1, with the routed output's name
    juce::String failureText;
    juce::String stageText;
    juce::String instrumentName;
    juce::String hostStatus;
};
