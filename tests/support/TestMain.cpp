#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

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

/** JUCE gives the program's X connection an error handler that lets an error pass (a request
    about a window that has just gone, such as a closed menu's), but only in an application: in
    this process Xlib's default handler would end every test at such an error. */
int letXErrorPass (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    PrivateUserFolders folders;
    XSetErrorHandler (letXErrorPass);
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
