#pragma once

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "instrument/VirtualInstrumentHost.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironmentVariable.h"

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace tanvo::test
{
using tanvo::test::pumpMessagesUntil;

/** Runs the message loop for a while, for things that must not happen. */
inline void pumpMessagesFor (int milliseconds)
{
    tanvo::test::pumpMessages (milliseconds);
}

/** Copies one of the project's test instruments ("TanvoTestSine", "TanvoTestTwoBus", ...) into the
    test process's own ~/.vst3 and returns the installed bundle. */
inline juce::File installTestInstrument (const juce::String& bundleName)
{
    const auto source = juce::File (TANVO_TEST_VST3_DIR).getChildFile (bundleName + ".vst3");
    const auto target = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getChildFile (".vst3").getChildFile (bundleName + ".vst3");

    if (! target.isDirectory())
    {
        target.getParentDirectory().createDirectory();
        EXPECT_TRUE (source.copyDirectoryTo (target)) << "cannot install " << bundleName;
    }

    return target;
}

/** The description of an installed test instrument, as a scan of its bundle gives it. */
inline juce::PluginDescription describeTestInstrument (const juce::String& bundleName)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, installTestInstrument (bundleName).getFullPathName());
    EXPECT_FALSE (found.isEmpty()) << bundleName << " describes no plug-in";
    return found.isEmpty() ? juce::PluginDescription() : *found.getFirst();
}

/** The slow instrument's description, made without loading its binary in this process (loading
    it may wait for a gate the test holds): the sine's, whose binary and plug-in class it shares,
    under its own name and bundle. */
inline juce::PluginDescription describeSlowTestInstrument()
{
    auto description = describeTestInstrument ("TanvoTestSine");
    description.name = description.descriptiveName = "Tanvo Test Slow";
    description.fileOrIdentifier = installTestInstrument ("TanvoTestSlow").getFullPathName();
    return description;
}

/** Shuts the slow instrument's binary in while it loads, for this process and the processes it
    starts, until open() or the end of the scope (its wait gives up after a minute by itself). */
class SlowBinaryGate
{
public:
    SlowBinaryGate()
        : file (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("slow-binary-gate", {})),
          variable ("TANVO_TEST_INSTRUMENT_LOAD_GATE", file.getFullPathName().toStdString())
    {
    }

    ~SlowBinaryGate() { open(); }

    void open() const { file.create(); }
    const juce::File& getFile() const noexcept { return file; }

private:
    juce::File file;
    ScopedEnvironmentVariable variable;
};

/** Whether the process (this one, or the one with that id) has a test instrument's binary mapped:
    loaded, or being loaded. Read from the system, without the dynamic loader's lock. */
inline bool isInstrumentBinaryMapped (const juce::String& bundleName, int processId = 0)
{
    std::ifstream maps (processId == 0 ? std::string ("/proc/self/maps") : "/proc/" + std::to_string (processId) + "/maps");
    const auto ending = "/" + bundleName.toStdString() + ".so";

    for (std::string line; std::getline (maps, line);)
        if (line.size() >= ending.size() && line.compare (line.size() - ending.size(), ending.size(), ending) == 0)
            return true;

    return false;
}

struct LoadResult
{
    bool completed = false;
    bool ok = false;
    juce::String message;
};

/** Loads through the host and waits for the completion on the message loop. */
inline LoadResult loadAndWait (tanvo::VirtualInstrumentHost& host, const juce::PluginDescription& description)
{
    auto result = std::make_shared<LoadResult>();
    host.loadInstrumentAsync (description, [result] (bool ok, juce::String message)
    {
        result->completed = true;
        result->ok = ok;
        result->message = message;
    });

    EXPECT_TRUE (pumpMessagesUntil ([result] { return result->completed; })) << "no load completion";
    return *result;
}

/** A block of note events at sample 0. */
inline juce::MidiBuffer notes (std::initializer_list<std::pair<int, int>> noteAndVelocity)
{
    juce::MidiBuffer midi;

    for (const auto& [note, velocity] : noteAndVelocity)
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), 0);

    return midi;
}

/** The sine's peak for a velocity: the test instruments play 0.5 x velocity / 127. */
inline float sineLevel (int velocity)
{
    return 0.5f * (float) velocity / 127.0f;
}

/** The test instrument's own state inside the host's state block (JUCE's VST3 host keeps the
    component state as text under "IComponent"). */
inline std::unique_ptr<juce::XmlElement> testInstrumentState (const juce::MemoryBlock& hostState)
{
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    if (head == nullptr || head->getChildByName ("IComponent") == nullptr)
        return nullptr;

    juce::MemoryBlock component;

    if (! component.fromBase64Encoding (head->getChildByName ("IComponent")->getAllSubText()))
        return nullptr;

    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
}

/** A host state block that hands the given state to the test instrument. */
inline juce::MemoryBlock hostStateFor (const juce::XmlElement& instrumentState)
{
    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary (instrumentState, component);

    juce::XmlElement head ("VST3PluginState");
    head.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (head, hostState);
    return hostState;
}

/** The test instrument's state as the host reads it now. */
inline std::unique_ptr<juce::XmlElement> readTestInstrumentState (tanvo::VirtualInstrumentHost& host)
{
    juce::MemoryBlock state;
    juce::String error;
    EXPECT_TRUE (host.getInstrumentState (state, error)) << error;
    return testInstrumentState (state);
}
} // namespace tanvo::test
