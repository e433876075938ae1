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
    /** A message the user's own action set (a refusal, a copy, a load result) a moment ago. */
    bool freshActionMessage = false;
};

/** How long a message set by an action outranks the texts that the timer repeats on every tick. */
constexpr double actionMessageHoldMs = 4000.0;

/** The status line of one tick, or nothing when the line stays as it is.

    Live progress (detection, scan, pre-run, test note) always shows. The resting texts (a key map's
    failure or completion, the loaded instrument, the empty list) would otherwise replace every
    message within one tick, so a fresh action message outranks them for actionMessageHoldMs. */
std::optional<StatusText> chooseSetupStatus (const StatusInput& input);
} // namespace tanvo::editor::instrument
