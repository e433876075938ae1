#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ChoiceDialogComponent.h"
#include "../processor/TanvoAudioProcessor.h"

namespace tanvo::editor
{
/** The review of an analysed stems import over the whole editor. It holds the analysis that the
    user's edits change and that the import copies. Until its views are built it asks one
    question with the analysis's summary: CONFIRM IMPORT or BACK. */
class ImportAnalysisComponent : public juce::Component
{
public:
    ImportAnalysisComponent (juce::Component& editorToUse, TanvoAudioProcessor::OfflineImportAnalysis analysisToReview)
        : editor (editorToUse), analysis (std::move (analysisToReview))
    {
    }

    const TanvoAudioProcessor::OfflineImportAnalysis& getAnalysis() const noexcept { return analysis; }

    /** The confirm and leave actions of the review. */
    void setActions (std::function<void()> confirm, std::function<void()> back)
    {
        int included = 0;

        for (const auto& hit : analysis.hits)
            included += hit.included ? 1 : 0;

        question = std::make_unique<ChoiceDialogComponent> (
            "IMPORT REVIEW",
            juce::String (included) + " hits for " + juce::String (analysis.velocityColumns) + " velocity layers x "
                + juce::String (analysis.roundRobinRows) + " round robins.",
            "CONFIRM IMPORT", "BACK", std::move (confirm), std::move (back), juce::String(), nullptr);
        addAndMakeVisible (*question);
        resized();
    }

    ChoiceDialogComponent* getQuestion() const noexcept { return question.get(); }

    void resized() override
    {
        if (question != nullptr)
            question->setBounds (getLocalBounds());
    }

private:
    juce::Component& editor;
    TanvoAudioProcessor::OfflineImportAnalysis analysis;
    std::unique_ptr<ChoiceDialogComponent> question;
};
} // namespace tanvo::editor
