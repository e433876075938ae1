// The project's own test instruments. One binary, copied into several bundles; each copy reads
// its own file name when it is loaded and behaves as the instrument of that name:
//   TanvoTestSine     sine per key, level = 0.5 x velocity / 127 x "Level", note names,
//                     a state counter (note-ons seen) and an editor
//   TanvoTestChatty   the same, behind a loader that writes a megabyte to stderr first
//   TanvoTestTwoBus   output buses "Main" (stereo) and an unnamed mono bus; channel c carries
//                     the sine at 1 / 2^c of the level, so a render shows where each one went
//   TanvoTestDisabledBus  buses "Main" (stereo), "Aux" (stereo, off, refuses to be switched on)
//                     and an unnamed mono bus, played like the two-bus instrument
//   TanvoTestSilent   takes MIDI, never makes a sound
//   TanvoTestKeyMap   sounds only the keys of its map, from each key's velocity floor on, one
//                     key only 500 ms after its note-on; the map is part of its state
//   TanvoTestEffect   a pass-through effect (category "Fx")
//   TanvoTestNoMidi   an instrument without MIDI input (built as a wrapper of its own)
//   TanvoTestSlow     the sine, which takes as long to load as the test wants, as a large
//                     instrument keeps its host waiting: loading its binary waits until the file
//                     TANVO_TEST_INSTRUMENT_LOAD_GATE names exists, and making an instance until
//                     the file TANVO_TEST_INSTRUMENT_CREATE_GATE names exists (each at most a minute);
//                     once the binary's start-up code has returned, it makes the file
//                     TANVO_TEST_INSTRUMENT_LOADED_MARK names, and as an instance begins to be
//                     made, the file TANVO_TEST_INSTRUMENT_CREATING_MARK names
// A state whose "refuseRestore" attribute is set makes every variant throw while restoring it.
// Every variant records what the host's play head showed in its last block and whether it ran
// non-realtime; both are part of the state, next to the counter.
// An environment variable makes the instruments misbehave as some real ones do:
//   TANVO_TEST_INSTRUMENT_CRASH_ON_ACTIVATE  the variant of that file name ("TanvoTestSine")
//                                            ends the process when the host activates it
//   TANVO_TEST_INSTRUMENT_CRASH_ON_LOAD      when set, the slow variant's binary ends the process
//                                            in its start-up code, once its load gate is open

#include <juce_audio_processors/juce_audio_processors.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wconversion", "-Wsign-conversion",
                                     "-Wextra-semi", "-Wunused-parameter", "-Wzero-as-null-pointer-constant")
#include <pluginterfaces/vst/ivstunits.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <array>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace
{
enum class Variant { sine, chatty, twoBus, disabledBus, silent, keyMap, effect, noMidi, slow };

struct VariantInfo
{
    const char* fileName;
    const char* displayName;
    Variant variant;
};

constexpr std::array<VariantInfo, 9> variants { {
    { "TanvoTestSine", "Tanvo Test Sine", Variant::sine },
    { "TanvoTestChatty", "Tanvo Test Chatty", Variant::chatty },
    { "TanvoTestTwoBus", "Tanvo Test Two Bus", Variant::twoBus },
    { "TanvoTestDisabledBus", "Tanvo Test Disabled Bus", Variant::disabledBus },
    { "TanvoTestSilent", "Tanvo Test Silent", Variant::silent },
    { "TanvoTestKeyMap", "Tanvo Test Key Map", Variant::keyMap },
    { "TanvoTestEffect", "Tanvo Test Effect", Variant::effect },
    { "TanvoTestNoMidi", "Tanvo Test No MIDI", Variant::noMidi },
    { "TanvoTestSlow", "Tanvo Test Slow", Variant::slow },
} };

/** The variant whose file name this copy of the binary carries (the sine when none matches). */
const VariantInfo& ownVariant()
{
    static const VariantInfo& info = []() -> const VariantInfo&
    {
        Dl_info loaded {};

        if (dladdr (reinterpret_cast<void*> (&tanvoTestInstrumentName), &loaded) != 0 && loaded.dli_fname != nullptr)
        {
            const auto stem = juce::File (juce::String::fromUTF8 (loaded.dli_fname)).getFileNameWithoutExtension();

            for (const auto& v : variants)
                if (stem == v.fileName)
                    return v;
        }

        return variants[0];
    }();

    return info;
}

bool isSineLike (Variant v) noexcept { return v == Variant::sine || v == Variant::chatty || v == Variant::slow; }

/** Waits until the file the environment variable names exists, at most a minute; at once
    without the variable. Plain C calls only: it runs before JUCE's own statics may be set up. */
void waitForGate (const char* variableName)
{
    const char* gate = std::getenv (variableName);

    if (gate == nullptr)
        return;

    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes (1);

    while (access (gate, F_OK) != 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
}

/** Makes the file the environment variable names, if it names one. Plain C calls only. */
void makeMarkFile (const char* variableName)
{
    if (const char* mark = std::getenv (variableName); mark != nullptr)
        if (const int file = open (mark, O_WRONLY | O_CREAT, 0644); file >= 0)
            close (file);
}

/** The slow instrument's binary: its loader waits for the gate while the statics are set up. */
[[maybe_unused]] const bool loadGated = []
{
    Dl_info loaded {};

    if (dladdr (reinterpret_cast<void*> (&tanvoTestInstrumentName), &loaded) == 0 || loaded.dli_fname == nullptr)
        return true;

    const char* slash = std::strrchr (loaded.dli_fname, '/');

    if (std::strcmp (slash != nullptr ? slash + 1 : loaded.dli_fname, "TanvoTestSlow.so") != 0)
        return true;

    waitForGate ("TANVO_TEST_INSTRUMENT_LOAD_GATE");

    if (std::getenv ("TANVO_TEST_INSTRUMENT_CRASH_ON_LOAD") != nullptr)
        std::abort();

    makeMarkFile ("TANVO_TEST_INSTRUMENT_LOADED_MARK");
    return true;
}();

bool crashesOnActivation()
{
    const char* crashing = std::getenv ("TANVO_TEST_INSTRUMENT_CRASH_ON_ACTIVATE");
    return crashing != nullptr && juce::String (crashing) == ownVariant().fileName;
}

constexpr int delayedKeyDelayMs = 500;

/** The key map's default: 36 from velocity 1, 38 from 64, 40 from 100, 43 from 1 after 500 ms. */
struct KeyRule
{
    int floor = 0; // 0: the key stays silent
    int delayMs = 0;
};

std::array<KeyRule, 128> defaultKeyMap()
{
    std::array<KeyRule, 128> map {};
    map[36] = { 1, 0 };
    map[38] = { 64, 0 };
    map[40] = { 100, 0 };
    map[43] = { 1, delayedKeyDelayMs };
    return map;
}

juce::String sineNoteName (int note)
{
    switch (note)
    {
        case 36: return "Kick";
        case 38: return "  Snare  "; // the host trims what an instrument sends
        case 42: return "Closed Hat";
        default: return {};
    }
}

//==============================================================================
/** Note names through the standard VST3 unit interface: one unit, one program list of one
    program, which names the keys. */
class NoteNameUnitInfo final : public Steinberg::Vst::IUnitInfo
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID wanted, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (wanted, Steinberg::FUnknown::iid)
            || Steinberg::FUnknownPrivate::iidEqual (wanted, Steinberg::Vst::IUnitInfo::iid))
        {
            addRef();
            *obj = this;
            return Steinberg::kResultOk;
        }

        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return (Steinberg::uint32) ++refCount; }

    Steinberg::uint32 PLUGIN_API release() override
    {
        const auto left = --refCount;

        if (left == 0)
            delete this;

        return (Steinberg::uint32) left;
    }

    Steinberg::int32 PLUGIN_API getUnitCount() override { return 1; }

    Steinberg::tresult PLUGIN_API getUnitInfo (Steinberg::int32 index, Steinberg::Vst::UnitInfo& info) override
    {
        if (index != 0)
            return Steinberg::kResultFalse;

        info.id = Steinberg::Vst::kRootUnitId;
        info.parentUnitId = Steinberg::Vst::kNoParentUnitId;
        copyName ("Root", info.name);
        info.programListId = programListId;
        return Steinberg::kResultOk;
    }

    Steinberg::int32 PLUGIN_API getProgramListCount() override { return 1; }

    Steinberg::tresult PLUGIN_API getProgramListInfo (Steinberg::int32 index, Steinberg::Vst::ProgramListInfo& info) override
    {
        if (index != 0)
            return Steinberg::kResultFalse;

        info.id = programListId;
        copyName ("Kit", info.name);
        info.programCount = 1;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API getProgramName (Steinberg::Vst::ProgramListID list, Steinberg::int32 program,
                                                  Steinberg::Vst::String128 name) override
    {
        if (list != programListId || program != 0)
            return Steinberg::kResultFalse;

        copyName ("Default", name);
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API getProgramInfo (Steinberg::Vst::ProgramListID, Steinberg::int32, Steinberg::Vst::CString,
                                                  Steinberg::Vst::String128) override
    {
        return Steinberg::kResultFalse;
    }

    Steinberg::tresult PLUGIN_API hasProgramPitchNames (Steinberg::Vst::ProgramListID list, Steinberg::int32 program) override
    {
        return list == programListId && program == 0 ? Steinberg::kResultTrue : Steinberg::kResultFalse;
    }

    Steinberg::tresult PLUGIN_API getProgramPitchName (Steinberg::Vst::ProgramListID list, Steinberg::int32 program,
                                                       Steinberg::int16 pitch, Steinberg::Vst::String128 name) override
    {
        const auto text = sineNoteName (pitch);

        if (list != programListId || program != 0 || text.isEmpty())
            return Steinberg::kResultFalse;

        copyName (text, name);
        return Steinberg::kResultTrue;
    }

    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() override { return Steinberg::Vst::kRootUnitId; }
    Steinberg::tresult PLUGIN_API selectUnit (Steinberg::Vst::UnitID) override { return Steinberg::kResultOk; }

    Steinberg::tresult PLUGIN_API getUnitByBus (Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection, Steinberg::int32,
                                                Steinberg::int32, Steinberg::Vst::UnitID& unit) override
    {
        unit = Steinberg::Vst::kRootUnitId;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API setUnitProgramData (Steinberg::int32, Steinberg::int32, Steinberg::IBStream*) override
    {
        return Steinberg::kResultFalse;
    }

private:
    static constexpr Steinberg::Vst::ProgramListID programListId = 1;

    static void copyName (const juce::String& text, Steinberg::Vst::String128 out)
    {
        auto utf16 = text.toUTF16();
        int i = 0;

        for (; i < 127 && ! utf16.isEmpty(); ++i)
            out[i] = (Steinberg::Vst::TChar) utf16.getAndAdvance();

        out[i] = 0;
    }

    std::atomic<int> refCount { 1 };
};

//==============================================================================
class TestInstrument;

class TestInstrumentEditor final : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit TestInstrumentEditor (TestInstrument& owner);

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override;

    TestInstrument& instrument;
    int shownCount = -1;
};

class TestInstrument final : public juce::AudioProcessor, public juce::VST3ClientExtensions
{
public:
    TestInstrument()
        : juce::AudioProcessor (busesFor (ownVariant().variant)),
          variant (ownVariant().variant)
    {
        addParameter (level = new juce::AudioParameterFloat (juce::ParameterID { "level", 1 }, "Level",
                                                             juce::NormalisableRange<float> (0.0f, 1.0f), 1.0f));
        setKeyMap (defaultKeyMap());

        if (variant == Variant::slow)
        {
            makeMarkFile ("TANVO_TEST_INSTRUMENT_CREATING_MARK");
            waitForGate ("TANVO_TEST_INSTRUMENT_CREATE_GATE");
        }
    }

    const juce::String getName() const override { return ownVariant().displayName; }
    bool acceptsMidi() const override { return variant != Variant::noMidi; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    bool hasEditor() const override { return isSineLike (variant); }
    juce::AudioProcessorEditor* createEditor() override { return new TestInstrumentEditor (*this); }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        // Only the layout the instrument was built with, or a bus switched off.
        const auto defaults = busesFor (variant);

        if (variant == Variant::disabledBus && ! layout.getChannelSet (false, 1).isDisabled())
            return false;

        for (const auto isInput : { true, false })
        {
            const auto& wanted = isInput ? defaults.inputLayouts : defaults.outputLayouts;
            const auto& given = isInput ? layout.inputBuses : layout.outputBuses;

            if (wanted.size() != given.size())
                return false;

            for (int i = 0; i < wanted.size(); ++i)
                if (! given.getReference (i).isDisabled() && given.getReference (i) != wanted.getReference (i).defaultLayout)
                    return false;
        }

        return true;
    }

    void prepareToPlay (double sampleRate, int) override
    {
        if (crashesOnActivation())
            std::abort();

        rate = sampleRate > 0.0 ? sampleRate : 44100.0;
        releaseSamples = juce::jmax (1, (int) (0.005 * rate));

        for (auto& v : voices)
            v = {};
    }

    void releaseResources() override {}

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        recordPlayHead();
        nonRealtimeSeen = isNonRealtime();

        if (variant == Variant::effect)
            return;

        buffer.clear();
        int position = 0;

        for (const auto metadata : midi)
        {
            const auto offset = juce::jlimit (0, buffer.getNumSamples(), metadata.samplePosition);
            render (buffer, position, offset - position);
            position = offset;
            handle (metadata.getMessage());
        }

        render (buffer, position, buffer.getNumSamples() - position);
    }

    void getStateInformation (juce::MemoryBlock& destination) override
    {
        juce::XmlElement state ("TANVO_TEST_INSTRUMENT");
        state.setAttribute ("counter", noteOnCount.load());
        state.setAttribute ("level", (double) level->get());
        state.setAttribute ("timeInSamples", (double) seenTimeInSamples.load());
        state.setAttribute ("timeInSeconds", seenTimeInSeconds.load());
        state.setAttribute ("ppqPosition", seenPpq.load());
        state.setAttribute ("ppqOfLastBarStart", seenBarStart.load());
        state.setAttribute ("bpm", seenBpm.load());
        state.setAttribute ("playing", seenPlaying.load());
        state.setAttribute ("nonRealtime", nonRealtimeSeen.load());

        if (variant == Variant::keyMap)
        {
            for (int note = 0; note < 128; ++note)
            {
                const auto floor = keyFloors[(size_t) note].load();

                if (floor <= 0)
                    continue;

                auto* key = state.createNewChildElement ("KEY");
                key->setAttribute ("note", note);
                key->setAttribute ("floor", floor);
                key->setAttribute ("delayMs", keyDelaysMs[(size_t) note].load());
            }
        }

        copyXmlToBinary (state, destination);
    }

    void setStateInformation (const void* data, int size) override
    {
        const auto state = getXmlFromBinary (data, size);

        if (state == nullptr || ! state->hasTagName ("TANVO_TEST_INSTRUMENT"))
            return;

        // A plug-in that fails on a state it cannot take (an older or newer version's).
        if (state->getBoolAttribute ("refuseRestore"))
            throw std::runtime_error ("state refused");

        noteOnCount = state->getIntAttribute ("counter");
        *level = (float) state->getDoubleAttribute ("level", 1.0);

        if (variant == Variant::keyMap && state->getChildByName ("KEY") != nullptr)
        {
            std::array<KeyRule, 128> map {};

            for (auto* key : state->getChildWithTagNameIterator ("KEY"))
            {
                const auto note = key->getIntAttribute ("note", -1);

                if (note >= 0 && note < 128)
                    map[(size_t) note] = { juce::jlimit (0, 127, key->getIntAttribute ("floor")),
                                           juce::jmax (0, key->getIntAttribute ("delayMs")) };
            }

            setKeyMap (map);
        }
    }

    int32_t queryIAudioProcessor (const Steinberg::TUID iid, void** obj) override { return noteNameInterface (iid, obj); }
    int32_t queryIEditController (const Steinberg::TUID iid, void** obj) override { return noteNameInterface (iid, obj); }

    int getNoteOnCount() const noexcept { return noteOnCount.load(); }

private:
    struct Voice
    {
        int note = -1;
        double phase = 0.0;
        double increment = 0.0;
        float amplitude = 0.0f;
        int delay = 0;      // samples before the voice sounds
        int releaseLeft = -1; // -1 while held
    };

    static BusesProperties busesFor (Variant v)
    {
        const auto stereo = juce::AudioChannelSet::stereo();

        switch (v)
        {
            case Variant::twoBus:
                return BusesProperties().withOutput ("Main", stereo, true)
                                        .withOutput ("", juce::AudioChannelSet::mono(), true);
            case Variant::disabledBus:
                return BusesProperties().withOutput ("Main", stereo, true)
                                        .withOutput ("Aux", stereo, false)
                                        .withOutput ("", juce::AudioChannelSet::mono(), true);
            case Variant::effect:
                return BusesProperties().withInput ("Input", stereo, true).withOutput ("Output", stereo, true);
            case Variant::sine:
            case Variant::chatty:
            case Variant::silent:
            case Variant::keyMap:
            case Variant::noMidi:
            case Variant::slow:
            default:
                return BusesProperties().withOutput ("Main", stereo, true);
        }
    }

    int32_t noteNameInterface (const Steinberg::TUID wanted, void** obj)
    {
        *obj = nullptr;

        if (! isSineLike (variant) || ! Steinberg::FUnknownPrivate::iidEqual (wanted, Steinberg::Vst::IUnitInfo::iid))
            return Steinberg::kNoInterface;

        *obj = static_cast<Steinberg::Vst::IUnitInfo*> (new NoteNameUnitInfo());
        return Steinberg::kResultOk;
    }

    void setKeyMap (const std::array<KeyRule, 128>& map)
    {
        for (size_t i = 0; i < map.size(); ++i)
        {
            keyFloors[i] = map[i].floor;
            keyDelaysMs[i] = map[i].delayMs;
        }
    }

    void recordPlayHead()
    {
        auto* head = getPlayHead();

        if (head == nullptr)
            return;

        if (const auto position = head->getPosition())
        {
            seenTimeInSamples = position->getTimeInSamples().orFallback (-1);
            seenTimeInSeconds = position->getTimeInSeconds().orFallback (-1.0);
            seenPpq = position->getPpqPosition().orFallback (-1.0);
            seenBarStart = position->getPpqPositionOfLastBarStart().orFallback (-1.0);
            seenBpm = position->getBpm().orFallback (-1.0);
            seenPlaying = position->getIsPlaying();
        }
    }

    void handle (const juce::MidiMessage& message)
    {
        if (message.isNoteOn())
        {
            ++noteOnCount;
            const auto note = message.getNoteNumber();
            const auto velocity = (int) message.getVelocity();
            int delay = 0;

            if (variant == Variant::silent)
                return;

            if (variant == Variant::keyMap)
            {
                const auto floor = keyFloors[(size_t) note].load();

                if (floor <= 0 || velocity < floor)
                    return;

                delay = (int) (keyDelaysMs[(size_t) note].load() * rate / 1000.0);
            }

            auto* voice = &voices[0];

            for (auto& v : voices)
                if (v.note < 0) { voice = &v; break; }

            voice->note = note;
            voice->phase = 0.0;
            voice->increment = juce::MathConstants<double>::twoPi * juce::MidiMessage::getMidiNoteInHertz (note) / rate;
            voice->amplitude = 0.5f * (float) velocity / 127.0f;
            voice->delay = delay;
            voice->releaseLeft = -1;
        }
        else if (message.isNoteOff())
        {
            for (auto& v : voices)
            {
                if (v.note != message.getNoteNumber() || v.releaseLeft >= 0)
                    continue;

                // A delayed key released before it sounded never sounds.
                if (v.delay > 0)
                    v.note = -1;
                else
                    v.releaseLeft = releaseSamples;
            }
        }
        else if (message.isAllNotesOff() || message.isAllSoundOff())
        {
            for (auto& v : voices)
                v = {};
        }
    }

    void render (juce::AudioBuffer<float>& buffer, int start, int count)
    {
        if (count <= 0)
            return;

        const auto gain = level->get();
        const auto channels = buffer.getNumChannels();

        for (auto& v : voices)
        {
            if (v.note < 0)
                continue;

            for (int i = start; i < start + count && v.note >= 0; ++i)
            {
                if (v.delay > 0)
                {
                    --v.delay;
                    continue;
                }

                auto sample = v.amplitude * gain * (float) std::sin (v.phase);
                v.phase = std::fmod (v.phase + v.increment, juce::MathConstants<double>::twoPi);

                if (v.releaseLeft >= 0)
                {
                    sample *= (float) v.releaseLeft / (float) releaseSamples;

                    if (--v.releaseLeft <= 0)
                        v.note = -1;
                }

                for (int ch = 0; ch < channels; ++ch)
                    buffer.addSample (ch, i, variant == Variant::twoBus || variant == Variant::disabledBus ? sample / (float) (1 << ch) : sample);
            }
        }
    }

    const Variant variant;
    juce::AudioParameterFloat* level = nullptr;
    double rate = 44100.0;
    int releaseSamples = 220;
    std::array<Voice, 16> voices {};
    std::array<std::atomic<int>, 128> keyFloors {};
    std::array<std::atomic<int>, 128> keyDelaysMs {};

    std::atomic<int> noteOnCount { 0 };
    std::atomic<juce::int64> seenTimeInSamples { -1 };
    std::atomic<double> seenTimeInSeconds { -1.0 }, seenPpq { -1.0 }, seenBarStart { -1.0 }, seenBpm { -1.0 };
    std::atomic<bool> seenPlaying { false }, nonRealtimeSeen { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TestInstrument)
};

TestInstrumentEditor::TestInstrumentEditor (TestInstrument& owner)
    : juce::AudioProcessorEditor (owner), instrument (owner)
{
    setSize (360, 180);
    startTimerHz (10);
}

void TestInstrumentEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff20304a));
    g.setColour (juce::Colours::white);
    g.setFont (22.0f);
    g.drawText (ownVariant().displayName, getLocalBounds().removeFromTop (90), juce::Justification::centred);
    g.setFont (16.0f);
    g.drawText ("Notes played: " + juce::String (shownCount), getLocalBounds().removeFromBottom (90),
                juce::Justification::centred);
}

void TestInstrumentEditor::timerCallback()
{
    if (const auto count = instrument.getNoteOnCount(); count != shownCount)
    {
        shownCount = count;
        repaint();
    }
}
} // namespace

extern "C" const char* tanvoTestInstrumentName (void)
{
    return ownVariant().displayName;
}

extern "C" const char* tanvoTestInstrumentCategory (void)
{
    return ownVariant().variant == Variant::effect ? "Fx" : "Instrument|Synth";
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TestInstrument();
}
