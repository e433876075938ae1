#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "../processor/TanvoAudioProcessor.h"

namespace tanvo::editor
{
/** The review of an analysed stems import over the whole editor. It holds the analysis that the
    user's edits change and that the import copies; its views are not built yet. */
class ImportAnalysisComponent : public juce::Component
{
public:
    ImportAnalysisComponent (juce::Component& editorToUse, TanvoAudioProcessor::OfflineImportAnalysis analysisToReview)
        : editor (editorToUse), analysis (std::move (analysisToReview))
    {
    }

    const TanvoAudioProcessor::OfflineImportAnalysis& getAnalysis() const noexcept { return analysis; }

private:
    juce::Component& editor;
    TanvoAudioProcessor::OfflineImportAnalysis analysis;
};
} // namespace tanvo::editor
