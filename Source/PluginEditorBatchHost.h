#pragma once

#include "PluginEditor.h"

/** The editor's side of the batch queue: the processor's runs, the editor's views and dialogs and
    its background-operation runner, as the queue's Host. Message thread only. */
class TanvoAudioProcessorEditor::BatchHost : public tanvo::editor::instrument::BatchQueue::Host
{
public:
    explicit BatchHost (TanvoAudioProcessorEditor& owner) : editor (owner) {}

    bool hasRecordedSamples() override;
    juce::String findDeviceProblem (double takesRate) override;
    double getSampledRate() override;
    bool startKeyRun (const tanvo::MidiSamplingSettings& settings, juce::String& error) override;
    void showKeyRunStarted (const tanvo::MidiSamplingSettings& settings, const juce::String& statusText) override;
    bool isKeyRunActive() override;
    void stopKeyRun() override;
    void clearLibrary() override;
    void stopMatrixPlayback() override;
    void setStatusText (const juce::String& text) override;
    void showSetupError (const juce::String& text, bool openScreen) override;
    void closeSetupScreen() override;
    void askToReplaceMatrix (const VirtualInstrumentBatchRequest& request) override;
    void showReview (int key, int index, int count, const juce::String& name) override;
    bool showHiddenReview() override;
    void hideReview() override;
    void closeReview() override;
    void setReviewMessage (const juce::String& text) override;
    void showPausedDialog (const juce::String& message, bool offerSettings) override;
    void closePausedDialog() override;
    bool isOperationRunning() override;
    void showPauseQueued (const juce::String& overlayText) override;
    void startSave (const juce::String& title, BackgroundOperationWork work, std::shared_ptr<std::atomic<bool>> cancelFlag,
                    BackgroundOperationCompletion completion) override;
    TanvoAudioProcessor::ExportSettings getExportSettings() override;
    juce::String getNamingTemplate() override;

private:
    /** Matrix playback from the review panel, with the panel's PLAY / STOP caption. */
    void startReviewPlayback();

    TanvoAudioProcessorEditor& editor;
};
