#include "EditorResources.h"

#include <BinaryData.h>
#include <mutex>

namespace tanvo::editor
{
NamedResource getNamedResource (const char* identifier)
{
    if (identifier == nullptr || *identifier == 0)
        return {};

    int size = 0;

    if (const auto* data = BinaryData::getNamedResource (identifier, size); data != nullptr && size > 0)
        return { data, size };

    return {};
}

std::unique_ptr<juce::Drawable> loadDrawableResource (std::initializer_list<const char*> candidates)
{
    for (const auto* name : candidates)
    {
        const auto resource = getNamedResource (name);

        if (resource.data == nullptr)
            continue;

        // The text overload of parseXML reads no external entities.
        const auto svgText = juce::String::createStringFromData (resource.data, resource.size);

        if (const auto svg = juce::parseXML (svgText))
            if (auto drawable = juce::Drawable::createFromSVG (*svg))
                return drawable;
    }

    return {};
}

juce::Image loadImageResource (std::initializer_list<const char*> candidates)
{
    for (const auto* name : candidates)
    {
        const auto resource = getNamedResource (name);

        if (resource.data == nullptr || resource.size < 5)
            continue;

        if (auto image = juce::ImageFileFormat::loadFrom (resource.data, (size_t) resource.size); image.isValid())
            return image;
    }

    return {};
}

juce::Image loadBackgroundImage()
{
    return loadImageResource ({ "tanvouixl_png", "tanvo_ui_xl_png", "tanvo-ui-xl.png",
                                "bgnew3ddisplay_png", "bg_new_3d_display_png", "bg-new-3d-display.png",
                                "newbg_png", "new-bg.png", "bg_png", "bg.png" });
}

namespace
{
/** The process-wide default look-and-feel, which is where JUCE asks for every typeface: it serves
    the embedded Inter faces for the default sans-serif font. On Linux a typeface made from memory
    cannot be found by name, so naming it as the default face would fall back to a system font. */
class InterDefaultLookAndFeel final : public juce::LookAndFeel_V4,
                                      private juce::DeletedAtShutdown
{
public:
    InterDefaultLookAndFeel (juce::Typeface::Ptr regularFace, juce::Typeface::Ptr boldFace)
        : regular (std::move (regularFace)), bold (std::move (boldFace))
    {
        setDefaultSansSerifTypefaceName ("Inter");
    }

    ~InterDefaultLookAndFeel() override
    {
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override
    {
        const auto name = font.getTypefaceName();

        if (name == juce::Font::getDefaultSansSerifFontName() || name == "Inter")
            return font.isBold() ? bold : regular;

        return juce::LookAndFeel_V4::getTypefaceForFont (font);
    }

private:
    juce::Typeface::Ptr regular, bold;
};

juce::Typeface::Ptr createEmbeddedTypeface (const char* identifier)
{
    const auto resource = getNamedResource (identifier);
    return resource.data != nullptr ? juce::Typeface::createSystemTypefaceFor (resource.data, (size_t) resource.size)
                                    : nullptr;
}
} // namespace

void registerInterTypeface()
{
    static std::once_flag once;

    std::call_once (once, []
    {
        auto regular = createEmbeddedTypeface ("InterRegular_otf");
        auto bold = createEmbeddedTypeface ("InterBold_otf");

        if (regular == nullptr || bold == nullptr)
            return;

        // The desktop must exist first: things deleted at shutdown go in reverse order, and the
        // look-and-feel unregisters itself from the desktop when it goes.
        auto& desktop = juce::Desktop::getInstance();
        desktop.setDefaultLookAndFeel (new InterDefaultLookAndFeel (std::move (regular), std::move (bold)));
        juce::Typeface::clearTypefaceCache();
    });
}
} // namespace tanvo::editor
