#include "TanvoAudioProcessor.h"

void TanvoAudioProcessor::updatePunchModel()
{
    for (size_t c = 0; c < (size_t) tanvo::maxColumns; ++c)
    {
        punchModel.valid[c] = false;
        punchModel.suggested[c] = false;
        punchModel.editable[c] = false;
        punchModel.uncertain[c] = false;
    }

    punchModelValid = true;
}

void TanvoAudioProcessor::refreshPunchModel()
{
    if (! punchModelValid.load())
        return;

    updatePunchModel();
    selectPunchColumn (captureColumn.load());
}

void TanvoAudioProcessor::selectPunchColumn (int column)
{
    if ((unsigned int) column < (unsigned int) columns.load())
    {
        const auto c = (size_t) column;
        selectedTarget = punchModel.target[c];
        selectedMinimum = punchModel.minimum[c];
        selectedMaximum = punchModel.maximum[c];
        selectedValid = punchModel.valid[c];
    }
    else
    {
        selectedValid = false;
    }
}

void TanvoAudioProcessor::monitorPunchHits (const juce::AudioBuffer<float>&, int)
{
}
