#include <gtest/gtest.h>

#include "processor/TanvoAudioProcessor.h"

TEST (SessionModel, NewProcessorHasDefaultSession)
{
    TanvoAudioProcessor processor;
    EXPECT_EQ (processor.columns.load(), 5);
    EXPECT_EQ (processor.rows.load(), 5);
    EXPECT_TRUE (processor.samples.empty());
}
