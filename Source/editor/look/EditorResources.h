#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <initializer_list>
#include <memory>

namespace tanvo::editor
{
/** One compiled-in resource: its bytes, or null and 0 when the identifier is unknown. */
struct NamedResource
{
    const void* data = nullptr;
    int size = 0;
};

/** Looks a resource up by its identifier ("tanvo_svg", "InterBold_otf": the file name without
    punctuation, the extension after an underscore). Only identifiers are keys. */
NamedResource getNamedResource (const char* identifier);

/** The first candidate that exists and parses as an SVG drawable, or null. */
std::unique_ptr<juce::Drawable> loadDrawableResource (std::initializer_list<const char*> candidates);

/** The first candidate that decodes as an image (PNG, JPEG, GIF), or an invalid image. */
juce::Image loadImageResource (std::initializer_list<const char*> candidates);

/** The editor's background, from the candidates in the order the editor has always tried them. */
juce::Image loadBackgroundImage();

/** Makes the embedded Inter typeface (regular and bold) the default sans-serif face, with the
    characters it lacks drawn from the system's faces that have them, once per process: the
    default look-and-feel becomes the program's, so a window open at the first call is sent a
    look-and-feel change. Message thread. */
void registerInterTypeface();

/** The program's face for a text field's text: laid out in the order it is stored, as a field
    puts its caret and selection, where other text shows a right-to-left run as it is read.
    Before registerInterTypeface, the default font. */
juce::Font typingFont (float height, int styleFlags = juce::Font::plain);

/** The font as a text field's (see typingFont), when it is the default sans-serif face. */
juce::Font asTyped (juce::Font font);
} // namespace tanvo::editor
