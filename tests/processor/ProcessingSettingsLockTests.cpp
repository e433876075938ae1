#include <gtest/gtest.h>

#include "processor/TanvoAudioProcessor.h"

#include <thread>

// The settings window changes the requested settings on the message thread while the audio
// thread (a capture start) and the apply worker copy them: every copy must be one whole state.
TEST (ProcessingSettingsLock, CopiesNeverMixTwoChanges)
{
    TanvoAudioProcessor processor;
    const auto change = [&processor] (int i)
    {
        processor.changeRequestedSettings ([i] (ProcessingSettings& settings)
        {
            settings.autoEndPadMs = i % 1000;

            for (auto& tail : settings.slots)
            {
                tail.endMs = settings.autoEndPadMs + 20;
                tail.fadeMs = settings.autoEndPadMs + 10;
            }
        });
    };

    change (0);
    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 }, reads { 0 };

    std::thread reader ([&]
    {
        while (! done.load())
        {
            const auto copy = processor.getRequestedSettings();

            for (const auto& tail : copy.slots)
                if (tail.endMs != copy.autoEndPadMs + 20 || tail.fadeMs != copy.autoEndPadMs + 10)
                    ++torn;

            if (processor.getProcessingSettings (false).slots[9].endMs < 20)
                ++torn;

            ++reads;
        }
    });

    // Changes go on until the reader has copied many times while they ran.
    int i = 1;

    for (; reads.load() < 20000 || i < 20000; ++i)
        change (i);

    done = true;
    reader.join();
    EXPECT_EQ (torn.load(), 0);
    EXPECT_EQ (processor.getRequestedSettings().autoEndPadMs, (i - 1) % 1000);
}
