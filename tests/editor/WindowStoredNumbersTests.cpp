// A save in a real window while the process runs in a decimal-comma locale. JUCE's key handling
// on Linux switches the whole process to the user's locale for each key press, while the save's
// worker writes the project's numbers: whatever the locale at that moment, every stored number
// has a point.

#include "EditorPictureSupport.h"
#include "MatrixSessionSupport.h"
#include "WindowInputSupport.h"
#include "project/ProjectArchive.h"
#include "support/ScratchFolder.h"

#include <clocale>
#include <regex>

using tanvo::test::EditorFixture;

namespace
{
/** The process in another locale (all categories) until it goes, as JUCE puts it for a key press. */
class ScopedProcessLocale
{
public:
    explicit ScopedProcessLocale (const char* name)
    {
        if (const auto* current = std::setlocale (LC_ALL, nullptr))
            previous = current;

        active = std::setlocale (LC_ALL, name) != nullptr;
    }

    ~ScopedProcessLocale() { std::setlocale (LC_ALL, previous.c_str()); }

    bool isActive() const noexcept { return active; }

private:
    std::string previous = "C";
    bool active = false;
};

/** Every attribute of the document whose value is a number written with a decimal comma. */
juce::StringArray commaNumbersIn (const juce::XmlElement& element)
{
    static const std::regex commaNumber (R"(^[-+]?[0-9]+,[0-9]+([eE][-+]?[0-9]+)?$)");
    juce::StringArray found;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (std::regex_match (element.getAttributeValue (i).toStdString(), commaNumber))
            found.add (element.getTagName() + "." + element.getAttributeName (i) + "=" + element.getAttributeValue (i));

    for (auto* child : element.getChildIterator())
        found.addArray (commaNumbersIn (*child));

    return found;
}
} // namespace

TEST (WindowStoredNumbers, ASaveUnderADecimalCommaLocaleWritesEveryNumberWithAPoint)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    if (! ScopedProcessLocale ("de_DE.UTF-8").isActive())
        GTEST_SKIP() << "the locale de_DE.UTF-8 is not generated (scripts/setup.sh generates it)";

    const auto folder = tanvo::test::makeScratchFolder ("comma-locale");
    const auto project = folder.getChildFile ("kit.tanvo");

    const auto hitTime = 2760001.0 / 48000.0; // 57.50002083333333 s
    {
        // A full matrix, and a stem's hit whose time has many decimals, as an import analysis keeps it.
        EditorFixture f (true, 0);
        tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 3);
        {
            const std::lock_guard<std::mutex> guard (f.processor->importLock);
            auto& analysis = f.processor->importAnalysis;
            analysis.sampleRate = 48000.0;
            analysis.leadLengthSamples = 48000LL * 60;
            TanvoAudioProcessor::ImportHit hit {};
            hit.sourceSample = 2760001;
            hit.timeSeconds = hitTime;
            analysis.hits.push_back (hit);
        }
        f.editor->syncAfterSettingsApplied();
        f.runTimer (16.0);

        TanvoEditorTestAccess::setFileChooserLauncher (*f.editor, [project] (const TanvoAudioProcessorEditor::FileChooserRequest&,
                                                                             std::function<void (juce::String)> callback) {
            juce::MessageManager::callAsync ([callback, project] { callback (project.getFullPathName()); });
        });

        tanvo::test::EditorWindow window (*f.editor, "Tanvo comma locale");
        ASSERT_TRUE (window.waitUntilShown (screen).has_value());
        ASSERT_TRUE (tanvo::test::focusWindowOf (screen, *f.editor)) << "the window got the focus";
        auto& e = *f.editor;
        {
            // The user's locale held for the whole save, as a key press may hold it at any moment of it.
            const ScopedProcessLocale german ("de_DE.UTF-8");
            ASSERT_STREQ (std::localeconv()->decimal_point, ",");

            tanvo::test::pressKey (e, juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0));
            ASSERT_TRUE (f.runTimerUntil ([&] { return e.statusMessage.getText() == "PROJECT SAVED"; }));
        }
    }

    const auto unpacked = folder.getChildFile ("unpacked");
    tanvo::project::readProjectArchive (project, unpacked, false, {});
    const auto document = juce::parseXML (unpacked.getChildFile ("project.xml"));
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (commaNumbersIn (*document).joinIntoString ("\n"), "");
    EXPECT_TRUE (unpacked.getChildFile ("project.xml").loadFileAsString().contains ("timeSeconds=\"57.50002083333333\""));

    // Opened again, the hit is where it was, to the last bit.
    EditorFixture g (true, 0);
    g.editor->openProject (project);
    ASSERT_TRUE (g.runUntilIdle());
    ASSERT_EQ (g.editor->statusMessage.getText(), "PROJECT OPENED");
    ASSERT_EQ (g.processor->importAnalysis.hits.size(), 1u);
    EXPECT_EQ (g.processor->importAnalysis.hits[0].timeSeconds, hitTime);

    folder.deleteRecursively();
}
