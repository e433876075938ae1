/*
 * Checks that a progress reporter clamps a fraction, maps it onto its own part of the whole and
 * only then calls its callback. A recorder keeps the calls in order, so that they can be compared
 * with the table of cases by index. A reporter on an empty callback must accept calls and do
 * nothing.
 */
#include <gtest/gtest.h>

#include "session/Progress.h"

#include <utility>
#include <vector>

namespace
{
struct Recorder
{
    std::vector<std::pair<float, juce::String>> calls;

    // The lambda holds this recorder's address, so the recorder must outlive it.
    tanvo::ProgressCallback callback()
    {
        return [this] (float fraction, const juce::String& caption) { calls.emplace_back (fraction, caption); };
    }
};
} // namespace

TEST (ProgressReporter, ClampsAndMapsFractionsOntoItsSpan)
{
    Recorder recorder;
    const auto callback = recorder.callback();
    const tanvo::ProgressReporter whole (callback);
    // Spans nest: part covers 0.2 to 0.6, so partOfPart at 0.0 reports 0.2 + 0.5 * 0.4 = 0.4.
    const auto part = whole.span (0.2, 0.6);
    const auto partOfPart = part.span (0.5, 1.0);

    struct Case { const tanvo::ProgressReporter* reporter; double fraction; float expected; };
    const Case cases[] = {
        { &whole, -0.5, 0.0f }, { &whole, 0.25, 0.25f }, { &whole, 1.5, 1.0f },
        { &part, 0.0, 0.2f }, { &part, 0.5, 0.4f }, { &part, 2.0, 0.6f },
        { &partOfPart, 0.0, 0.4f }, { &partOfPart, 1.0, 0.6f },
    };

    for (const auto& c : cases)
        (*c.reporter) (c.fraction, "STEP");

    ASSERT_EQ (recorder.calls.size(), std::size (cases));

    for (size_t i = 0; i < recorder.calls.size(); ++i)
    {
        EXPECT_NEAR (recorder.calls[i].first, cases[i].expected, 1.0e-6f) << "case " << i;
        EXPECT_EQ (recorder.calls[i].second, "STEP");
    }
}

TEST (ProgressReporter, EmptyCallbackIsSkippedAndCountedCaptionsReadAsSteps)
{
    const tanvo::ProgressCallback empty;
    const tanvo::ProgressReporter reporter (empty);
    reporter (0.5, "NOTHING");
    reporter.span (0.0, 0.5) (1.0, "NOTHING");

    EXPECT_EQ (tanvo::ProgressReporter::counted ("APPLYING TO CELL", 3, 12), "APPLYING TO CELL 3/12");
}
