#pragma once

#include <juce_core/juce_core.h>

#include <optional>

#include "instrument/InstrumentKeyMap.h"
#include "processor/VirtualInstrumentStatus.h"

namespace tanvo::editor::instrument
{
enum class StatusTone
{
    normal,
    error,
    scanning
};

struct StatusText
{
    juce::String text;
    StatusTone tone = StatusTone::normal;
};

/** The message the status line holds over the timer's texts, if any (see StatusMessageHold). */
enum class HeldMessage
{
    none,
    action, // a message of the user's action, within its hold
    result  // a result the user waited for, until the user acts
};

/** What one tick of the setup screen's timer knows when it rewrites the status line. */
struct StatusInput
{
    const InstrumentKeyMap& keyMap;
    const VirtualInstrumentStatus& status;
    bool busy = false;
    bool statusIsError = false;
    bool instrumentListEmpty = false;
    int routedSlots = 0;
    HeldMessage held = HeldMessage::none;
};

/** How long a message set by an action outranks the texts that the timer repeats on every tick. */
constexpr double actionMessageHoldMs = 4000.0;

/** How long the status line's own message is held over the timer's texts: a message of the user's
    action (a refusal, a copy, a load result) for actionMessageHoldMs; a result the user waited
    for (a scan's) until the user does something else. A text of the timer's ends either. */
class StatusMessageHold
{
public:
    void actionMessage (double nowMs) noexcept
    {
        actionAtMs = nowMs;
        untilUserActs = false;
    }

    void resultMessage() noexcept
    {
        actionAtMs = never;
        untilUserActs = true;
    }

    void tickText() noexcept
    {
        actionAtMs = never;
        untilUserActs = false;
    }

    void userActed() noexcept { untilUserActs = false; }

    HeldMessage held (double nowMs) const noexcept
    {
        if (nowMs - actionAtMs < actionMessageHoldMs)
            return HeldMessage::action;

        return untilUserActs ? HeldMessage::result : HeldMessage::none;
    }

private:
    static constexpr double never = -1.0e12;
    double actionAtMs = never;
    bool untilUserActs = false;
};

/** The text a running scan shows, from the host's own status (the file it scans) when it has one. */
StatusText scanStatusText (const juce::String& hostStatus);

/** The status line of one tick, or nothing when the line stays as it is.

    Live progress (detection, pre-run, test note) always shows. A running scan shows unless the
    line holds a message of the user's action, which keeps its few seconds. The resting texts (a key
    map's failure or completion, the loaded instrument, the empty list) would otherwise replace
    every message within one tick, so any message the line holds outranks them. */
std::optional<StatusText> chooseSetupStatus (const StatusInput& input);
} // namespace tanvo::editor::instrument
