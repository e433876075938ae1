// The search of the plug-in folders: links are followed, loops and second ways to a folder or a
// bundle cost nothing, the search is bounded and ends when it is no longer wanted.

#include <gtest/gtest.h>

#include "instrument/Vst3BundleSearch.h"
#include "support/ScratchFolder.h"

#include <sys/stat.h>
#include <unistd.h>

using tanvo::findVst3Bundles;

namespace
{
struct Folder
{
    Folder() : root (tanvo::test::makeScratchFolder ("bundle-search")) {}
    ~Folder() { root.deleteRecursively (false); }

    juce::File bundle (const juce::String& path) const
    {
        const auto binary = root.getChildFile (path).getChildFile ("Contents/x86_64-linux/x.so");
        EXPECT_TRUE (binary.create().wasOk()) << path;
        return root.getChildFile (path);
    }

    void link (const juce::String& name, const juce::String& target) const
    {
        const auto file = root.getChildFile (name);
        file.getParentDirectory().createDirectory();
        EXPECT_EQ (::symlink (target.toRawUTF8(), file.getFullPathName().toRawUTF8()), 0) << name;
    }

    juce::StringArray paths (std::initializer_list<const char*> relative) const
    {
        juce::StringArray result;

        for (const auto* path : relative)
            result.add (root.getChildFile (path).getFullPathName());

        return result;
    }

    juce::File root;
};

const std::function<bool()> always = [] { return true; };
} // namespace

// Two links back up the tree made the search read 2^40 paths; one made each bundle listed 41 times.
TEST (Vst3BundleSearch, FollowsLinksButReadsEachRealFolderAndListsEachRealBundleOnce)
{
    Folder f;
    const auto outside = tanvo::test::makeScratchFolder ("bundle-search-outside");
    f.bundle ("A.vst3");
    f.bundle ("A.vst3/Contents/Inner.vst3"); // a bundle is not searched inside
    f.bundle ("Vendor/Drums/B.vst3");
    ASSERT_TRUE (f.root.getChildFile ("D.VST3").create().wasOk()); // a bundle as one file, letter case ignored
    ASSERT_TRUE (outside.getChildFile ("C.vst3").createDirectory().wasOk());
    ASSERT_TRUE (f.root.getChildFile ("Vendor/notes.txt").create().wasOk());
    f.link ("LoopA", ".");
    f.link ("LoopB", ".");
    f.link ("Vendor/Drums/Up", "../..");
    f.link ("Alias.vst3", "A.vst3");                                           // a second way to the same bundle
    f.link ("Linked.vst3", outside.getChildFile ("C.vst3").getFullPathName()); // the user's own link
    f.link ("Gone.vst3", "nowhere");
    f.link ("Vendor/Elsewhere", outside.getFullPathName());
    // Not UTF-8: no worker could be told its name.
    ASSERT_EQ (::mkdir ((f.root.getFullPathName().toStdString() + "/Caf\xe9.vst3").c_str(), 0700), 0);

    const auto found = findVst3Bundles ({ f.root.getFullPathName() }, always);
    EXPECT_EQ (found.bundles, f.paths ({ "A.vst3", "D.VST3", "Linked.vst3", "Vendor/Drums/B.vst3" }))
        << found.bundles.joinIntoString ("\n");
    EXPECT_FALSE (found.cutShort);
    EXPECT_FALSE (found.cancelled);

    // A searched folder reached again through another one, a trailing slash and a missing folder.
    const juce::StringArray again { f.root.getFullPathName() + "/", f.root.getChildFile ("LoopA").getFullPathName(),
                                    f.root.getChildFile ("missing").getFullPathName(), juce::String() };
    const auto twice = findVst3Bundles (again, always);
    EXPECT_EQ (twice.bundles, found.bundles);

    outside.deleteRecursively (false);
}

TEST (Vst3BundleSearch, StopsAtItsBoundsAndSaysSo)
{
    Folder f;
    f.bundle ("1/2/3/4/Deep.vst3");
    f.bundle ("Wide/a/A.vst3");
    f.bundle ("Wide/b/B.vst3");
    f.bundle ("Wide/c/C.vst3");

    const struct Case
    {
        const char* what;
        const char* folder;
        tanvo::Vst3BundleSearchBounds bounds;
        int found;
        bool cutShort;
    } cases[] = {
        { "three levels down, three allowed", "1", { 3, 100 }, 1, false },
        { "three levels down, two allowed", "1", { 2, 100 }, 0, true },
        { "four folders, four allowed", "Wide", { 12, 4 }, 3, false },
        { "four folders, three allowed", "Wide", { 12, 3 }, 2, true },
    };

    for (const auto& c : cases)
    {
        const auto result = findVst3Bundles ({ f.root.getChildFile (c.folder).getFullPathName() }, always, c.bounds);
        EXPECT_EQ (result.bundles.size(), c.found) << c.what;
        EXPECT_EQ (result.cutShort, c.cutShort) << c.what;
    }

    // A loop at the deepest level allowed is no folder past the bounds.
    f.link ("1/2/3/4/Again", "../../..");
    EXPECT_FALSE (findVst3Bundles ({ f.root.getChildFile ("1").getFullPathName() }, always, { 3, 100 }).cutShort);
}

TEST (Vst3BundleSearch, EndsAsSoonAsItIsNoLongerWanted)
{
    Folder f;

    for (int i = 0; i < 20; ++i)
        f.bundle ("Vendor " + juce::String (i) + "/Kit.vst3");

    for (const int wantedFor : { 0, 1, 7 })
    {
        int asked = 0;
        const auto result = findVst3Bundles ({ f.root.getFullPathName() }, [&asked, wantedFor] { return asked++ < wantedFor; });
        EXPECT_TRUE (result.cancelled) << wantedFor;
        EXPECT_EQ (asked, wantedFor + 1) << "asked again after it said no";
        EXPECT_LT (result.bundles.size(), 20) << wantedFor;
    }
}
