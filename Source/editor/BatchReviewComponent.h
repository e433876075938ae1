#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tanvo::editor
{
/** The review and naming of one batch instrument over the whole editor; not built yet. */
class BatchReviewComponent : public juce::Component
{
public:
    explicit BatchReviewComponent (juce::Component& editorToUse) : editor (editorToUse) {}

private:
    juce::Component& editor;
};
} // namespace tanvo::editor
