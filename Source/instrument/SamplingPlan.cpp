/*
 * Converts a sampling plan to XML and back, and works out the settings a single key is sampled
 * with. Plan-wide values become attributes of the root element, and keys with something set by
 * hand become NOTE children. Reading starts from a default plan, so a key without a child keeps
 * its defaults, and values are limited there rather than on writing. Resolving layers one key's
 * overrides over a copy of the global settings and leaves the plan unchanged.
 */
#include "SamplingPlan.h"

namespace
{
// Case-blind like XmlElement::hasTagName, without its debug assertion on a case mismatch.
bool hasTag (const juce::XmlElement& element, const char* tag)
{
    return element.getTagName().equalsIgnoreCase (tag);
}
} // namespace

SamplingPlan::SamplingPlan() = default;
SamplingPlan::~SamplingPlan() = default;
SamplingPlan::SamplingPlan (const SamplingPlan&) = default;
SamplingPlan::SamplingPlan (SamplingPlan&&) noexcept = default;
SamplingPlan& SamplingPlan::operator= (const SamplingPlan&) = default;
SamplingPlan& SamplingPlan::operator= (SamplingPlan&&) noexcept = default;

std::unique_ptr<juce::XmlElement> SamplingPlan::createXml() const
{
    auto xml = std::make_unique<juce::XmlElement> ("SAMPLING_PLAN");
    xml->setAttribute ("valid", valid ? 1 : 0);
    // One bit per key, in hexadecimal: keys 0 and 4 selected give "11".
    xml->setAttribute ("selection", selection.toString (16));
    xml->setAttribute ("current", current);
    xml->setAttribute ("mode", mode);
    xml->setAttribute ("start", start);
    xml->setAttribute ("end", end);
    tanvo::writeMidiSamplingAttributes (*xml, settings);

    for (int key = 0; key < (int) notes.size(); ++key)
    {
        const auto& note = notes[(size_t) key];

        // The test ignores note.settings, so velocity values kept in a key whose overrides are all
        // off are not stored.
        if (note.isNeutral())
            continue;

        auto* child = xml->createNewChildElement ("NOTE");
        tanvo::writeMidiSamplingAttributes (*child, note.settings);
        child->setAttribute ("pitch", key);
        child->setAttribute ("include", note.include);
        child->setAttribute ("ownVelocity", note.ownVelocity ? 1 : 0);
        child->setAttribute ("ownChannel", note.ownChannel);
        child->setAttribute ("ownRR", note.ownRR);
    }

    return xml;
}

SamplingPlan SamplingPlan::fromXml (const juce::XmlElement* element)
{
    SamplingPlan plan;

    if (element == nullptr || ! hasTag (*element, "SAMPLING_PLAN"))
        return plan;

    plan.valid = element->getBoolAttribute ("valid", true);
    plan.settings = tanvo::readMidiSamplingAttributes (*element);
    plan.current = juce::jlimit (0, 127, element->getIntAttribute ("current", 36));
    plan.mode = juce::jlimit ((int) single, (int) batch, element->getIntAttribute ("mode", single));
    plan.start = juce::jlimit (0, 127, element->getIntAttribute ("start", 0));
    // Limited from start upwards, so the range never runs backwards: start 60 with end 40 reads as
    // 60..60.
    plan.end = juce::jlimit (plan.start, 127, element->getIntAttribute ("end", 127));

    // 32 hexadecimal digits hold keys 0..127; anything longer is cut rather than grown.
    plan.selection.parseString (element->getStringAttribute ("selection").substring (0, 32), 16);
    // parseString takes a leading minus sign as negative; a selection is a plain set of bits.
    plan.selection.setNegative (false);

    if (plan.selection.isZero())
        plan.selection.setBit (plan.current);

    for (const auto* child : element->getChildIterator())
    {
        // A missing pitch becomes -1 and is skipped below. Clamping it instead would overwrite key
        // 0 or 127. If a pitch occurs twice, the later child wins.
        const int key = child->getIntAttribute ("pitch", -1);

        if (! hasTag (*child, "NOTE") || key < 0 || key > 127)
            continue;

        auto& note = plan.notes[(size_t) key];
        note.include = juce::jlimit (-1, 1, child->getIntAttribute ("include", 0));
        note.ownVelocity = child->getBoolAttribute ("ownVelocity", false);
        note.ownChannel = juce::jlimit (0, 16, child->getIntAttribute ("ownChannel", 0));
        note.ownRR = juce::jlimit (0, 12, child->getIntAttribute ("ownRR", 0));
        note.settings = tanvo::readMidiSamplingAttributes (*child);
    }

    return plan;
}

tanvo::MidiSamplingSettings SamplingPlan::resolveSettingsForNote (int note) const
{
    note = juce::jlimit (0, 127, note);
    auto resolved = settings;
    const auto& entry = notes[(size_t) note];

    // The five velocity values are taken together, so a key never mixes its own range with the
    // global layers or points.
    if (entry.ownVelocity)
    {
        resolved.minimumVelocity = entry.settings.minimumVelocity;
        resolved.maximumVelocity = entry.settings.maximumVelocity;
        resolved.velocityLayers = entry.settings.velocityLayers;
        resolved.customVelocityMap = entry.settings.customVelocityMap;
        resolved.velocityPoints = entry.settings.velocityPoints;
    }

    if (entry.ownRR >= 1)
        resolved.repetitions = entry.ownRR;

    resolved.midiNote = note;
    // Clears the global note list first, so that only this key remains in it.
    resolved.midiNotes.fill (0);
    resolved.midiNotes[0] = note;
    resolved.midiNoteCount = 1;
    return tanvo::normaliseMidiSamplingSettings (resolved);
}
