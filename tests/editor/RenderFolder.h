#pragma once

#include <juce_core/juce_core.h>

namespace tanvo::test
{
/** Where the offscreen pictures of the views go: build/renders, or a temporary folder. */
inline juce::File renderFolder()
{
   #ifdef TANVO_RENDER_DIR
    return juce::File (TANVO_RENDER_DIR);
   #else
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("renders");
   #endif
}
} // namespace tanvo::test
