#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tanvo::test
{
/** How many direct children of the component are of the given type. */
template <typename Child>
int countChildrenOfType (const juce::Component& parent)
{
    int count = 0;

    for (const auto* child : parent.getChildren())
        count += dynamic_cast<const Child*> (child) != nullptr ? 1 : 0;

    return count;
}
} // namespace tanvo::test
