#include "editor/look/EditorResources.h"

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
/** The embedded faces as files of a private folder, for the lifetime of the process. On Linux a
    typeface made from memory cannot be found by name, and naming "Inter" as the default face
    only works for faces the font list has scanned from files. */
class EmbeddedFontFolder final : private juce::DeletedAtShutdown
{
public:
    EmbeddedFontFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("tanvo-fonts-" + juce::Uuid().toString()))
    {
        complete = folder.createDirectory().wasOk()
                   && write ("InterRegular_otf", "Inter-Regular.otf")
                   && write ("InterBold_otf", "Inter-Bold.otf");
    }

    ~EmbeddedFontFolder() override
    {
        remove();
    }

    void remove() const { folder.deleteRecursively(); }

    bool isComplete() const noexcept { return complete; }
    const juce::File& getFolder() const noexcept { return folder; }

private:
    bool write (const char* identifier, const char* fileName) const
    {
        const auto resource = getNamedResource (identifier);
        return resource.data != nullptr && folder.getChildFile (fileName).replaceWithData (resource.data, (size_t) resource.size);
    }

    juce::File folder;
    bool complete = false;
};

EmbeddedFontFolder* registeredFonts = nullptr;
} // namespace

void registerInterTypeface()
{
    static std::once_flag once;

    std::call_once (once, []
    {
        // Only the default face's name changes: replacing the default look-and-feel instead would
        // send every open window a look-and-feel change, which resets its size hints.
        auto* fonts = new EmbeddedFontFolder();

        if (! fonts->isComplete())
        {
            delete fonts;
            return;
        }

        juce::Typeface::scanFolderForFonts (fonts->getFolder());
        juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName ("Inter");
        registeredFonts = fonts;
    });
}

void removeInterTypefaceFiles()
{
    if (registeredFonts != nullptr)
        registeredFonts->remove();
}
} // namespace tanvo::editor
