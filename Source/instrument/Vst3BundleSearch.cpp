#include "Vst3BundleSearch.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tanvo
{
namespace
{
using Identity = std::pair<dev_t, ino_t>;

Identity identityOf (const struct stat& info)
{
    return { info.st_dev, info.st_ino };
}

bool hasVst3Extension (const std::string& name)
{
    static constexpr char extension[] = ".vst3";
    const auto length = sizeof (extension) - 1;

    return name.size() > length && strncasecmp (name.c_str() + name.size() - length, extension, length) == 0;
}

struct Entry
{
    std::string name;
    bool bundle = false;
    Identity identity {};
};

class Search
{
public:
    Search (const std::function<bool()>& wanted, Vst3BundleSearchBounds searchBounds)
        : stillWanted (wanted), bounds (searchBounds)
    {
    }

    void searchFolder (const std::string& path, int depth)
    {
        if (! isStillWanted())
            return;

        const auto entries = readFolder (path, depth);

        for (const auto& entry : entries)
        {
            if (! isStillWanted())
                return;

            const auto child = (path == "/" ? path : path + "/") + entry.name;

            if (! entry.bundle)
                searchFolder (child, depth + 1);
            else if (bundlesListed.insert (entry.identity).second
                     && juce::CharPointer_UTF8::isValidString (child.c_str(), (int) child.size()))
                result.bundles.add (juce::String::fromUTF8 (child.c_str(), (int) child.size()));
        }
    }

    Vst3BundleSearchResult result;

private:
    /** Asks until the first no, then no more. */
    bool isStillWanted()
    {
        if (result.cancelled)
            return false;

        if (stillWanted == nullptr || stillWanted())
            return true;

        result.cancelled = true;
        return false;
    }

    /** The folder's bundles and subfolders, by name; nothing when it was read before or lies past
        the bounds. Held open only while it is read: the descent opens one folder at a time. */
    std::vector<Entry> readFolder (const std::string& path, int depth)
    {
        std::vector<Entry> entries;
        const auto handle = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);

        if (handle < 0)
            return entries;

        struct stat info = {};

        // The identity of the folder opened, not of whatever the name pointed at a moment before.
        // A folder seen before is no reason to call the search cut short: a loop ends there.
        if (::fstat (handle, &info) != 0 || foldersRead.count (identityOf (info)) != 0)
        {
            ::close (handle);
            return entries;
        }

        if (depth > bounds.maxDepth || (int) foldersRead.size() >= bounds.maxFolders)
        {
            result.cutShort = true;
            ::close (handle);
            return entries;
        }

        foldersRead.insert (identityOf (info));

        auto* folder = ::fdopendir (handle);

        if (folder == nullptr)
        {
            ::close (handle);
            return entries;
        }

        std::vector<std::string> names;

        while (const auto* entry = ::readdir (folder))
            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                names.emplace_back (entry->d_name);

        std::sort (names.begin(), names.end());

        for (auto& name : names)
        {
            if (! isStillWanted())
                break;

            // Through links; a name that leads nowhere is no bundle and no folder.
            if (::fstatat (::dirfd (folder), name.c_str(), &info, 0) != 0)
                continue;

            const auto bundle = hasVst3Extension (name);

            if (bundle || S_ISDIR (info.st_mode))
                entries.push_back ({ std::move (name), bundle, identityOf (info) });
        }

        ::closedir (folder);
        return entries;
    }

    const std::function<bool()>& stillWanted;
    const Vst3BundleSearchBounds bounds;
    std::set<Identity> foldersRead;
    std::set<Identity> bundlesListed;
};
} // namespace

Vst3BundleSearchResult findVst3Bundles (const juce::StringArray& folders, const std::function<bool()>& stillWanted,
                                        Vst3BundleSearchBounds bounds)
{
    Search search (stillWanted, bounds);

    for (const auto& folder : folders)
    {
        auto path = folder.toStdString();

        while (path.size() > 1 && path.back() == '/')
            path.pop_back();

        if (! path.empty())
            search.searchFolder (path, 0);
    }

    return search.result;
}
} // namespace tanvo
