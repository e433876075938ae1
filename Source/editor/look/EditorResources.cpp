#include "editor/look/EditorResources.h"
#include "editor/look/FallbackTypeface.h"

#include <BinaryData.h>
#include <atomic>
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
// The name under which a font asks for the program's face in stored order (see typingFont).
const char* const typingFaceName = "Inter (typed)";

// The program's default look-and-feel once it is made, kept to the end of the process as the
// windows that use it are: held here, where the leak check sees it, once JUCE's desktop is gone.
std::atomic<juce::LookAndFeel*> programLookAndFeel { nullptr };

/** A combo box's text that can be typed into, as a text field: in stored order. */
class TypedComboBoxText final : public juce::Label
{
public:
    juce::TextEditor* createEditorComponent() override
    {
        auto* field = juce::Label::createEditorComponent();
        field->applyFontToAllText (asTyped (field->getFont()));
        return field;
    }
};

/** The default look-and-feel of the program's windows: JUCE's own, with the embedded Inter as
    the sans-serif face, its missing characters drawn from the system's faces. Text of every
    look-and-feel reaches its typefaces through the default one. The same faces in stored order
    serve text fields, including those of JUCE's file browser. */
class ProgramLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    ProgramLookAndFeel()
        : regular (makeTypefaces ("InterRegular_otf", false)),
          bold (makeTypefaces ("InterBold_otf", true))
    {
    }

    bool isComplete() const noexcept
    {
        return regular.shown != nullptr && regular.stored != nullptr && bold.shown != nullptr && bold.stored != nullptr;
    }

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override
    {
        const auto& faces = font.isBold() ? bold : regular;

        if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
            return faces.shown;

        if (font.getTypefaceName() == typingFaceName)
            return faces.stored;

        return juce::LookAndFeel_V4::getTypefaceForFont (font);
    }

    void layoutFileBrowserComponent (juce::FileBrowserComponent& browser, juce::DirectoryContentsDisplayComponent* list,
                                     juce::FilePreviewComponent* preview, juce::ComboBox* pathBox, juce::TextEditor* nameBox,
                                     juce::Button* upButton) override
    {
        if (const auto typed = asTyped (nameBox->getFont()); nameBox->getFont() != typed)
            nameBox->applyFontToAllText (typed);

        juce::LookAndFeel_V4::layoutFileBrowserComponent (browser, list, preview, pathBox, nameBox, upButton);
    }

    juce::Label* createComboBoxTextBox (juce::ComboBox&) override { return new TypedComboBoxText(); }

private:
    struct Faces
    {
        juce::Typeface::Ptr shown, stored;
    };

    static Faces makeTypefaces (const char* identifier, bool isBold)
    {
        const auto resource = getNamedResource (identifier);

        if (resource.data == nullptr)
            return {};

        auto face = juce::Typeface::createSystemTypefaceFor (resource.data, (size_t) resource.size);
        const auto coverage = std::make_shared<const platform::FontCoverage> (resource.data, (size_t) resource.size);
        return { new FallbackTypeface (face, coverage, isBold, FallbackTypeface::Order::shown),
                 new FallbackTypeface (face, coverage, isBold, FallbackTypeface::Order::stored) };
    }

    Faces regular, bold;
};
} // namespace

juce::Font asTyped (juce::Font font)
{
    if (programLookAndFeel.load() != nullptr && font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        font.setTypefaceName (typingFaceName);

    return font;
}

juce::Font typingFont (float height, int styleFlags)
{
    return asTyped (juce::Font (height, styleFlags));
}

void registerInterTypeface()
{
    static std::once_flag once;

    std::call_once (once, []
    {
        // Replacing the default look-and-feel sends every open window a look-and-feel change,
        // which resets its size hints: the program's window does this before it shows.
        auto* lookAndFeel = new ProgramLookAndFeel();

        if (! lookAndFeel->isComplete())
        {
            delete lookAndFeel;
            return;
        }

        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel);
        programLookAndFeel = lookAndFeel;
    });
}
} // namespace tanvo::editor
