#pragma once

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace tanvo::test
{
/** Where offscreen renders go: build/renders/, or a folder in the test's temporary folder. */
inline juce::File renderFolder()
{
   #ifdef TANVO_RENDER_DIR
    return juce::File (TANVO_RENDER_DIR);
   #else
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("renders");
   #endif
}

/** Writes the image as <renderFolder>/<name>.png, replacing an earlier one. */
inline void saveRender (const juce::Image& image, const juce::String& name)
{
    const auto folder = renderFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out)) << name;
}
} // namespace tanvo::test
