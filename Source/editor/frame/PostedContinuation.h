#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace tanvo::editor
{
/** Runs a dialog button's next step as a posted message, outside the button's own callback, so
    that the step may delete the dialog; nothing happens once the component is gone. */
template <typename ComponentType>
void postContinuation (juce::Component::SafePointer<ComponentType> component, std::function<void (ComponentType&)> step)
{
    juce::MessageManager::callAsync ([component, step = std::move (step)]
    {
        if (auto* c = component.getComponent())
            step (*c);
    });
}
} // namespace tanvo::editor
