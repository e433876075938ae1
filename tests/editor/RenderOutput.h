#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace tanvo::test
{
/** The folder the offscreen pictures go to: build/renders, else a temporary folder. */
inline juce::File renderOutputFolder()
{
   #ifdef TANVO_RENDER_DIR
    return juce::File (TANVO_RENDER_DIR);
   #else
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("renders");
   #endif
}

/** Writes the picture as name + ".png" into the render folder, replacing an older one. */
inline void writeRenderPng (const juce::Image& image, const juce::String& name)
{
    const auto folder = renderOutputFolder();
    ASSERT_TRUE (folder.createDirectory()) << folder.getFullPathName();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out)) << name;
}
} // namespace tanvo::test
