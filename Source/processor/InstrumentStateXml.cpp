#include "processor/TanvoAudioProcessor.h"

#include "project/ProjectDocument.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace
{
juce::String unavailableMessage (const juce::String& name)
{
    return "Instrument unavailable: " + name
           + ". Recorded audio is available; instrument state is retained in the project.";
}

juce::String unreadableStateMessage (const juce::String& name)
{
    return "Instrument state unreadable: " + name
           + ". Recorded audio is available; instrument state is retained in the project.";
}

/** Whether the identifier names this instrument as it was installed at another path: the same
    format, name and plug-in id, only the hash of its path differing. A project saved while its
    instrument's bundle was away keeps no description to find it by. */
bool namesInstrumentInstalledElsewhere (const juce::String& identifier, const juce::PluginDescription& entry)
{
    const auto head = entry.pluginFormatName + "-" + entry.name + "-";
    const auto tail = "-" + juce::String::toHexString (entry.uniqueId != 0 ? entry.uniqueId : entry.deprecatedUid);

    if (identifier.length() <= head.length() + tail.length() || ! identifier.startsWith (head) || ! identifier.endsWith (tail))
        return false;

    return identifier.substring (head.length(), identifier.length() - tail.length()).containsOnly ("0123456789abcdef");
}
} // namespace

std::unique_ptr<juce::XmlElement> TanvoAudioProcessor::createInstrumentStateXml()
{
    auto element = std::make_unique<juce::XmlElement> ("INSTRUMENT");
    auto& hostSlots = instrumentHost.getSlots();

    if (hostSlots.empty() || ! hostSlots.front()->loaded.load())
        return element;

    juce::PluginDescription loaded;
    {
        const std::lock_guard<std::mutex> guard (hostSlots.front()->infoLock);
        loaded = hostSlots.front()->description;
    }

    element->setAttribute ("identifier", loaded.createIdentifierString());
    element->setAttribute ("name", loaded.name);

    // The instrument as it was loaded, whether or not its bundle is still where it was: the
    // description is what finds it again once it is installed elsewhere.
    element->addChildElement (loaded.createXml().release());

    juce::MemoryBlock state;
    juce::String hostError;

    if (! instrumentHost.getInstrumentState (state, hostError))
        throw std::runtime_error ("Cannot collect instrument state");

    element->setAttribute ("state", state.toBase64Encoding());
    return element;
}

void TanvoAudioProcessor::restoreInstrumentStateXml (const juce::XmlElement& instrument,
                                                    std::function<void (const juce::String&)> completion)
{
    auto finish = [&completion] (const juce::String& message)
    {
        if (completion)
            completion (message);
    };

    const auto identifier = instrument.getStringAttribute ("identifier");
    const auto name = instrument.getStringAttribute ("name");

    if (identifier.isEmpty())
    {
        unloadVirtualInstrument();
        finish ({});
        return;
    }

    // The state is handed to the plug-in only when it is exactly what a save writes; damaged text
    // must not reach third-party code that trusts its own blocks.
    juce::MemoryBlock state;
    const auto stateText = instrument.getStringAttribute ("state");
    bool stateReadable = true;

    try
    {
        stateReadable = stateText.isEmpty()
                        || tanvo::project::decodeBase64Block (stateText, state,
                                                              (size_t) std::numeric_limits<juce::int32>::max());
    }
    catch (...)
    {
        stateReadable = false;
    }

    if (! stateReadable)
    {
        instrumentHost.unloadInstrument (0);
        finish (unreadableStateMessage (name));
        return;
    }

    juce::PluginDescription stored;

    if (auto* plugin = tanvo::project::findChildIgnoringCase (instrument, "PLUGIN"))
        stored.loadFromXml (*plugin);

    // The instrument where it was saved from, else the same one installed elsewhere.
    const auto available = instrumentHost.getAvailableInstruments();
    auto entry = std::find_if (available.begin(), available.end(),
                               [&identifier] (const auto& e) { return e.createIdentifierString() == identifier; });

    if (entry == available.end())
        entry = std::find_if (available.begin(), available.end(), [&identifier, &stored] (const auto& e)
        {
            return (stored.uniqueId != 0 && stored.uniqueId == e.uniqueId && e.manufacturerName == stored.manufacturerName
                    && e.pluginFormatName == stored.pluginFormatName)
                   || namesInstrumentInstalledElsewhere (identifier, e);
        });

    if (entry != available.end())
    {
        auto routes = routeBus;
        instrumentHost.loadInstrumentAsync (*entry, [this, state, routes, name, completion] (bool ok, juce::String message)
        {
            // Listed, but its binary is missing, replaced or will not make an instance: the
            // project's instrument is not here. One loaded before the open is not the project's,
            // and a save would store it in the project's place. The routes stay for a later
            // restore.
            if (! ok && message != tanvo::VirtualInstrumentHost::loadCancelledMessage)
            {
                instrumentHost.unloadInstrument (0);
                message = unavailableMessage (name);
            }

            if (ok)
            {
                juce::String stateError;
                bool restored = false;

                try
                {
                    restored = instrumentHost.setInstrumentState (state, stateError);
                }
                catch (...)
                {
                    restored = false;
                    stateError = "The instrument state could not be restored after key detection";
                }

                // An instrument left running with its default state would have that saved over
                // the project's own: it goes, and the stored element stays for a later save.
                if (! restored)
                {
                    instrumentHost.unloadInstrument (0);

                    if (completion)
                        completion (stateError);

                    return;
                }

                message.clear();

                for (int s = 0; s < tanvo::maxSlots; ++s)
                    routeInstrumentOutputToSlot (s, routes[(size_t) s]);
            }

            if (completion)
                completion (message);
        });
        return;
    }

    instrumentHost.unloadInstrument (0);
    finish (unavailableMessage (name));
}
