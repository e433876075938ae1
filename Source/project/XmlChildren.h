#pragma once

#include <juce_core/juce_core.h>

namespace tanvo::project
{
/** The first child element with the tag, letter case ignored, or nullptr. */
inline const juce::XmlElement* findChildIgnoringCase (const juce::XmlElement& parent, const juce::String& tag)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tag))
            return child;

    return nullptr;
}

inline juce::XmlElement* findChildIgnoringCase (juce::XmlElement& parent, const juce::String& tag)
{
    return const_cast<juce::XmlElement*> (findChildIgnoringCase (static_cast<const juce::XmlElement&> (parent), tag));
}

/** Calls visit (child) for every child element with the tag, letter case ignored, in order. */
template <typename Parent, typename Visit>
void forEachChildIgnoringCase (Parent& parent, const juce::String& tag, Visit&& visit)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tag))
            visit (*child);
}
} // namespace tanvo::project
