#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace tanvo::test
{
/** What was done to the files directly in a folder from the moment the object is made, in the
    order the system did it. The system records each change as it is made, so everything done
    before take() is called is in what it returns. */
class FolderEvents
{
public:
    enum class Kind
    {
        made,
        written,
        attributesChanged, // permissions, owner, group, access list, extended attributes
        renamedAway
    };

    struct Event
    {
        std::string name;
        Kind kind;
    };

    explicit FolderEvents (const juce::File& folder) : fd (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
    {
        watching = fd >= 0
                   && ::inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM) >= 0;
    }

    ~FolderEvents()
    {
        if (fd >= 0)
            ::close (fd);
    }

    FolderEvents (const FolderEvents&) = delete;
    FolderEvents& operator= (const FolderEvents&) = delete;

    /** False where the folder cannot be watched. */
    bool isWatching() const { return watching; }

    /** The events recorded since the last call. Sets lost when the system dropped some. */
    std::vector<Event> take (bool& lost)
    {
        std::vector<Event> events;
        alignas (inotify_event) char buffer[64 * 1024];
        lost = false;

        for (;;)
        {
            const auto got = ::read (fd, buffer, sizeof (buffer));

            if (got <= 0)
                return events;

            for (ssize_t at = 0; at < got;)
            {
                inotify_event header {};
                std::memcpy (&header, buffer + at, sizeof (header));
                const auto* name = buffer + at + sizeof (inotify_event);
                at += (ssize_t) (sizeof (inotify_event) + header.len);

                if ((header.mask & IN_Q_OVERFLOW) != 0)
                    lost = true;

                if (header.len == 0)
                    continue;

                const auto kind = (header.mask & IN_CREATE) != 0   ? Kind::made
                                  : (header.mask & IN_MODIFY) != 0 ? Kind::written
                                  : (header.mask & IN_ATTRIB) != 0 ? Kind::attributesChanged
                                                                   : Kind::renamedAway;
                events.push_back ({ std::string (name), kind });
            }
        }
    }

private:
    int fd;
    bool watching = false;
};
} // namespace tanvo::test
