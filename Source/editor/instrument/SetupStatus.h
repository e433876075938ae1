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

/** What one tick of the setup screen's timer knows when it rewrites the status line. */
struct StatusInput
{
    const InstrumentKeyMap& keyMap;
    const VirtualInstrumentStatus& status;
    bool busy = false;
    bool statusIsError = false;
    bool instrumentListEmpty = false;
    int routedSlots = 0;
    /** The line holds a message that outranks the resting texts (see StatusMessageHold). */
    bool freshActionMessage = false;
};

/** How long a message set by an action outranks the texts that the timer repeats on every tick. */
constexpr double actionMessageHoldMs = 4000.0;

/** How long the status line's own message outranks the resting texts: a message of the user's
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

    bool outranksRestingTexts (double nowMs) const noexcept { return untilUserActs || nowMs - actionAtMs < actionMessageHoldMs; }

private:
    static constexpr double never = -1.0e12;
    double actionAtMs = never;
    bool untilUserActs = false;
};

/** The status line of one tick, or nothing when the line stays as it is.

    Live progress (detection, scan, pre-run, test note) always shows: a running scan outranks a key
    map's texts. The resting texts (a key map's failure or completion, the loaded instrument, the
    empty list) would otherwise replace every message within one tick, so a message the line holds
    (freshActionMessage) outranks them. */
std::optional<StatusText> chooseSetupStatus (const StatusInput& input);
} // namespace tanvo::editor::instrument
