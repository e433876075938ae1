#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
/** Every test process gets a fresh home, config and temporary folder, so that nothing a test
    writes reaches the real user's files, and removes it when it ends. */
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
        for (const auto* sub : { "home", "config", "tmp" })
            std::filesystem::create_directories (root / sub);

        setenv ("HOME", (root / "home").c_str(), 1);
        setenv ("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv ("TMPDIR", (root / "tmp").c_str(), 1);

        // Without a named display JUCE connects to ":0" when a server happens to run there; tests
        // that want a display name their own (xvfb-run), all others run without one.
        const char* display = std::getenv ("DISPLAY");

        if (display == nullptr || *display == 0)
            setenv ("DISPLAY", ":65535", 1);
    }

    ~PrivateUserFolders()
    {
        std::error_code ignored;
        std::filesystem::remove_all (root, ignored);
    }

private:
    std::filesystem::path root;
};
} // namespace

int main (int argc, char** argv)
{
    PrivateUserFolders folders;
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
