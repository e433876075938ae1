#include "InstrumentReloadMark.h"

#include "platform/FileOperations.h"
#include "platform/SettingsFiles.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace tanvo
{
namespace
{
using ClaimNumber = juce::uint64;

/** This run's claims still held, in the order they were written, with the identifier each marks. */
std::map<ClaimNumber, juce::String> heldClaims;
ClaimNumber lastClaim = 0;

bool isHeld (const juce::String& identifier)
{
    return std::any_of (heldClaims.begin(), heldClaims.end(), [&identifier] (const auto& held) { return held.second == identifier; });
}

/** The identifier of the latest claim still held; empty when none is. */
juce::String latestHeld()
{
    return heldClaims.empty() ? juce::String() : heldClaims.rbegin()->second;
}

/** A change of the mark that this run owes the disk: a mark that names an instrument whose claims
    were all given up is to name the latest claim still held, or to go. Tried at once; while
    another instance holds the UI settings file, retried on a thread of its own, and at the
    program's end (finish) waited for. Any thread. */
class OwedMarkChange
{
public:
    ~OwedMarkChange()
    {
        stopRetrying();
    }

    /** The claim of this identifier was given up, and the mark is to name target (empty: to go)
        where it names this identifier, or any other given up and not written yet. Message thread. */
    void note (const juce::String& givenUp, const juce::String& target)
    {
        const std::lock_guard<std::mutex> guard (lock);
        stale.insert (givenUp);
        newTarget = target;
        ++generation;
    }

    /** Writes what is owed now if the file is free, else goes on trying without waiting. */
    void writeSoon()
    {
        if (! apply (UserFileAccess::tryOnly))
            startRetrying();
    }

    /** Whether the mark naming this identifier is one this run still owes a change. */
    bool isOwed (const juce::String& identifier)
    {
        const std::lock_guard<std::mutex> guard (lock);
        return stale.count (identifier) > 0;
    }

    /** The mark was just written for the latest claim, under the UI settings file's lock: nothing
        is owed any more. */
    void forget()
    {
        const std::lock_guard<std::mutex> guard (lock);
        stale.clear();
        ++generation;
    }

    /** As the program ends: no retry runs any more, and what is still owed is written now, waiting
        for another instance's hold as any write does. */
    void finish()
    {
        stopRetrying();
        apply (UserFileAccess::write);
    }

private:
    bool isAnyOwed()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return ! stale.empty();
    }

    /** Writes what is owed under the UI settings file's lock, taken as asked; false when it is
        still owed. The lock is held from the check of what is owed to the write, as writing a new
        mark holds it (forget): the one comes wholly before or after the other. */
    bool apply (UserFileAccess access)
    {
        if (! isAnyOwed())
            return true;

        const auto file = getUiSettingsFile();
        const UserFileLock fileLock (file, access);

        if (! fileLock.isLocked())
            return false;

        std::set<juce::String> owed;
        juce::String target;
        juce::uint64 owedGeneration = 0;

        {
            const std::lock_guard<std::mutex> guard (lock);
            owed = stale;
            target = newTarget;
            owedGeneration = generation;
        }

        SharedPropertiesFile settings (file, makeUiSettingsOptions());

        if (owed.count (settings.getValue (instrumentReloadMarkKey)) > 0)
        {
            if (target.isNotEmpty())
                settings.setValue (instrumentReloadMarkKey, target);
            else
                settings.removeValue (instrumentReloadMarkKey);

            if (! settings.saveChanges())
                return false;

            // Another instrument's binary may still be loading: the mark that names it is on the
            // disk before the program could be taken down.
            if (target.isNotEmpty())
                platform::flushFolder (file.getParentDirectory());
        }

        const std::lock_guard<std::mutex> guard (lock);

        if (generation != owedGeneration)
            return false; // owed anew meanwhile

        stale.clear();
        return true;
    }

    void startRetrying()
    {
        std::unique_lock<std::mutex> guard (lock);

        if (retrying)
            return;

        if (retrier.joinable())
        {
            guard.unlock();
            retrier.join();
            guard.lock();
        }

        retrying = true;
        stopping = false;
        retrier = std::thread ([this] { retry(); });
    }

    void stopRetrying()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            stopping = true;
        }

        wake.notify_all();

        if (retrier.joinable())
            retrier.join();
    }

    /** Tries again and again, never waiting on another instance's hold: the program's end waits for
        it once, at the latest. */
    void retry()
    {
        for (;;)
        {
            {
                std::unique_lock<std::mutex> guard (lock);
                wake.wait_for (guard, std::chrono::milliseconds (retryPauseMs), [this] { return stopping; });

                if (stopping || stale.empty())
                {
                    retrying = false;
                    return;
                }
            }

            if (apply (UserFileAccess::tryOnly))
            {
                const std::lock_guard<std::mutex> guard (lock);

                if (stale.empty())
                {
                    retrying = false;
                    return;
                }
            }
        }
    }

    static constexpr int retryPauseMs = 200;

    std::mutex lock;
    std::condition_variable wake;
    std::set<juce::String> stale;
    juce::String newTarget;
    juce::uint64 generation = 0;
    std::thread retrier;
    bool retrying = false, stopping = false;
};

OwedMarkChange& owedMarkChange()
{
    static OwedMarkChange owed;
    return owed;
}

/** Writes the mark and waits until it is on the disk; false when it is not there. */
bool storeMark (const juce::String& identifier)
{
    // Held until the mark is written, so that a change owed for an earlier claim cannot come
    // between the write and forgetting that change.
    const UserFileLock fileLock (getUiSettingsFile(), UserFileAccess::write);

    if (! fileLock.isLocked())
        return false;

    {
        SharedPropertiesFile settings (getUiSettingsFile(), makeUiSettingsOptions());
        settings.setValue (instrumentReloadMarkKey, identifier);

        // The file is flushed to the disk before it replaces the old one. After a failed write the
        // reload does not happen, so the mark must not reach the file later either.
        if (! settings.saveChanges() || settings.hasPendingChanges())
        {
            settings.removeValue (instrumentReloadMarkKey);
            return false;
        }
    }

    platform::flushFolder (getUiSettingsFile().getParentDirectory());

    if (readInstrumentReloadMark() != identifier)
        return false;

    owedMarkChange().forget();
    return true;
}

void giveUp (ClaimNumber number)
{
    const auto found = heldClaims.find (number);

    if (found == heldClaims.end())
        return;

    const auto identifier = found->second;
    heldClaims.erase (found);

    // Another instrument's binary may still be loading: the mark names the latest claim still held.
    if (const auto latest = latestHeld(); latest != identifier)
    {
        owedMarkChange().note (identifier, latest);
        owedMarkChange().writeSoon();
    }
}
} // namespace

struct InstrumentReloadHold::Claim
{
    explicit Claim (ClaimNumber n) noexcept
        : number (n)
    {
    }

    ~Claim()
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            giveUp (number);
    }

    const ClaimNumber number;

    JUCE_DECLARE_NON_COPYABLE (Claim)
};

bool InstrumentReloadHold::holdsMark() const noexcept
{
    return claim != nullptr && heldClaims.count (claim->number) > 0;
}

void InstrumentReloadHold::release() const
{
    if (claim != nullptr)
        giveUp (claim->number);
}

juce::String readInstrumentReloadMark()
{
    return openUiSettingsFile()->getValue (instrumentReloadMarkKey);
}

bool instrumentReloadStoppedTheProgram (const juce::String& identifier)
{
    // A mark this run still owes a change is its own, not an earlier run's.
    return identifier.isNotEmpty() && ! isHeld (identifier) && ! owedMarkChange().isOwed (identifier)
           && readInstrumentReloadMark() == identifier;
}

InstrumentReloadHold writeInstrumentReloadMark (const juce::String& identifier)
{
    InstrumentReloadHold hold;

    if (identifier.isEmpty() || ! storeMark (identifier))
        return hold;

    heldClaims[++lastClaim] = identifier;
    hold.claim = std::make_shared<InstrumentReloadHold::Claim> (lastClaim);
    return hold;
}

void releaseHeldInstrumentReloadMark()
{
    for (const auto& held : heldClaims)
        owedMarkChange().note (held.second, {});

    heldClaims.clear();
    owedMarkChange().finish();
}

void clearInstrumentReloadMark (const juce::String& identifier)
{
    if (identifier.isNotEmpty() && ! isHeld (identifier))
    {
        owedMarkChange().note (identifier, latestHeld());
        owedMarkChange().writeSoon();
    }
}

juce::String instrumentNotReloadedMessage (const juce::String& instrumentName)
{
    return instrumentName + " was not reloaded: it stopped the program last time";
}
} // namespace tanvo
