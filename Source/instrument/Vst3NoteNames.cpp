/*
 * Fetches a hosted VST3 instrument's key names through its unit interface. The plug-in instance
 * gives up its component through JUCE's extensions visitor, the component is asked for IUnitInfo,
 * the unit that plays the channel leads to a program list, and the pitch names of that list's
 * first program fill the array. A missing component, interface, list or set of pitch names ends
 * the query with the whole array empty.
 */
#include "Vst3NoteNames.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wconversion", "-Wsign-conversion",
                                     "-Wextra-semi", "-Wunused-parameter", "-Wzero-as-null-pointer-constant")
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace tanvo
{
namespace
{
// Owns the reference that a successful queryInterface adds and gives it back on every way out of
// the reader. Copying is barred because a copy would release the same reference twice.
struct UnitInfoReference
{
    explicit UnitInfoReference (Steinberg::FUnknown* object)
    {
        void* found = nullptr;

        if (object != nullptr && object->queryInterface (Steinberg::Vst::IUnitInfo::iid, &found) == Steinberg::kResultOk)
            unitInfo = static_cast<Steinberg::Vst::IUnitInfo*> (found);
    }

    ~UnitInfoReference()
    {
        if (unitInfo != nullptr)
            unitInfo->release();
    }

    Steinberg::Vst::IUnitInfo* unitInfo = nullptr;

    JUCE_DECLARE_NON_COPYABLE (UnitInfoReference)
};

Steinberg::Vst::IComponent* findComponent (juce::AudioPluginInstance& instance)
{
    struct Visitor final : public juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    };

    Visitor visitor;
    instance.getExtensions (visitor);
    return visitor.component;
}

// A String128 holds 128 UTF-16 units. The loop stops at the first zero or after the last unit, so
// a name that fills the array without a terminator is not read past its end.
juce::String toString (const Steinberg::Vst::String128 text)
{
    juce::String result;

    for (int i = 0; i < 128 && text[i] != 0; ++i)
        result += juce::String::charToString ((juce::juce_wchar) (juce::uint16) text[i]);

    return result;
}

/** The program list of the unit that plays the MIDI channel, or of the first list when that
    unit names none. */
Steinberg::Vst::ProgramListID programListForChannel (Steinberg::Vst::IUnitInfo& units, int midiChannel)
{
    Steinberg::Vst::UnitID unit = Steinberg::Vst::kRootUnitId;

    // VST3 counts channels from 0, so MIDI channel 10 is asked for as 9. The root unit is set
    // again on failure because the call may have written to the variable before it failed.
    if (units.getUnitByBus (Steinberg::Vst::kEvent, Steinberg::Vst::kInput, 0, midiChannel - 1, unit) != Steinberg::kResultOk)
        unit = Steinberg::Vst::kRootUnitId;

    for (Steinberg::int32 i = 0; i < units.getUnitCount(); ++i)
    {
        Steinberg::Vst::UnitInfo info {};

        if (units.getUnitInfo (i, info) == Steinberg::kResultOk && info.id == unit
            && info.programListId != Steinberg::Vst::kNoProgramListId)
            return info.programListId;
    }

    Steinberg::Vst::ProgramListInfo list {};

    if (units.getProgramListCount() > 0 && units.getProgramListInfo (0, list) == Steinberg::kResultOk)
        return list.id;

    return Steinberg::Vst::kNoProgramListId;
}
} // namespace

MidiNoteNames readVst3NoteNames (juce::AudioPluginInstance& instance, int midiChannel)
{
    MidiNoteNames names;

    UnitInfoReference units (findComponent (instance));

    if (units.unitInfo == nullptr)
        return names;

    const auto list = programListForChannel (*units.unitInfo, juce::jlimit (1, 16, midiChannel));

    // The first program of the list stands for the kit: the host cannot see which one is selected.
    if (list == Steinberg::Vst::kNoProgramListId || units.unitInfo->hasProgramPitchNames (list, 0) != Steinberg::kResultTrue)
        return names;

    for (int note = 0; note < 128; ++note)
    {
        // Cleared for every key; a key whose query fails keeps its empty string.
        Steinberg::Vst::String128 name {};

        if (units.unitInfo->getProgramPitchName (list, 0, (Steinberg::int16) note, name) == Steinberg::kResultOk)
            names[(size_t) note] = toString (name);
    }

    return names;
}
} // namespace tanvo
