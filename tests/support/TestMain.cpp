#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "XErrorCheck.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
/** Every test process gets a fresh home, config and temporary folder, so that nothing a test
    writes reaches the real user's files, and removes it when it ends. It reaches no real display
    either: windows go to a private Xvfb (support/XvfbSession.h), and without a DISPLAY JUCE
    would try display :0, which may be the user's, or another test's private one. */
class PrivateUserFolders
{
public:
    PrivateUserFolders()
    {
        const char* base = std::getenv ("TMPDIR");
        std::string pattern = std::string (base != nullptr && *base != 0 ? base : "/tmp") + "/tanvo-test-XXXXXX";

        if (mkdtemp (pattern.data()) == nullptr)
            std::abort();

        root = pattern;
        for (const auto* sub : { "home", "config", "system-config", "tmp" })
            std::filesystem::create_directories (root / sub);

        setenv ("HOME", (root / "home").c_str(), 1);
        setenv ("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv ("XDG_CONFIG_DIRS", (root / "system-config").c_str(), 1);
        setenv ("TMPDIR", (root / "tmp").c_str(), 1);
        setenv ("DISPLAY", ":none", 1); // a name no X server answers to
        unsetenv ("XAUTHORITY");
    }

    ~PrivateUserFolders()
    {
        std::error_code ignored;
        std::filesystem::remove_all (root, ignored);
    }

private:
    std::filesystem::path root;
};

/** Fails each test for the X errors it caused (support/XErrorCheck.h). */
class XErrorListener : public testing::EmptyTestEventListener
{
    void OnTestEnd (const testing::TestInfo&) override { tanvo::test::failOnCountedXErrors(); }
};
} // namespace

int main (int argc, char** argv)
{
    PrivateUserFolders folders;
    // JUCE gives the program's X connection a handler that lets every error pass, but only in an
    // application: in this process Xlib's default one would end the run at the first error.
    tanvo::test::watchXErrors();
    testing::InitGoogleTest (&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append (new XErrorListener);
    juce::ScopedJuceInitialiser_GUI juce;
    const auto result = RUN_ALL_TESTS();

    // What came after the last test's end belongs to no test, and is not let pass either.
    const auto late = tanvo::test::takeCountedXErrors();

    for (const auto& error : late)
        std::fprintf (stderr, "X error after the tests: %s\n", error.c_str());

    return late.empty() ? result : 1;
}
