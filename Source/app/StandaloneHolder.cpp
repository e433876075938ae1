/*
 * Keeps one process-wide, non-owning pointer to the current holder; the setter replaces it without
 * locking or deleting anything.
 */
#include "StandaloneHolder.h"

namespace tanvo
{
namespace
{
juce::StandalonePluginHolder* currentHolder = nullptr;
}

juce::StandalonePluginHolder* getStandalonePluginHolder() noexcept
{
    return currentHolder;
}

void setStandalonePluginHolder (juce::StandalonePluginHolder* holder) noexcept
{
    currentHolder = holder;
}
} // namespace tanvo
