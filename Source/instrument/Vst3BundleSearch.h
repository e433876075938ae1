#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The search of the plug-in folders for VST3 bundles, which the scan job runs before it hands
    the bundles to its workers. */
namespace tanvo
{
/** How far a search goes. Whatever these say, a folder reached again (a link back up the tree,
    a second link to it) is not read again. */
struct Vst3BundleSearchBounds
{
    int maxDepth = 12;     // levels of folders below a searched folder
    int maxFolders = 4096; // folders read in all
};

struct Vst3BundleSearchResult
{
    juce::StringArray bundles; // in the order found, each real bundle once
    bool cutShort = false;     // a bound was reached: folders past it were not read
    bool cancelled = false;    // stillWanted said no: the list is incomplete
};

/** Finds every VST3 bundle (a file or folder whose name ends in .vst3, letter case ignored) in
    and below the folders, in the order given, each folder's entries by name; a bundle is not
    searched inside. Links are followed, but each real folder (device and inode) is read once and
    each real bundle listed once, under the first path that reaches it. A bundle whose path is not
    UTF-8 is left out: no worker could be told its name. stillWanted is asked before every folder
    and every entry; once it says no, the search ends. */
Vst3BundleSearchResult findVst3Bundles (const juce::StringArray& folders, const std::function<bool()>& stillWanted,
                                        Vst3BundleSearchBounds bounds = {});
} // namespace tanvo
