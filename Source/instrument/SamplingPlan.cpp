#include "SamplingPlan.h"

SamplingPlan::SamplingPlan() = default;
SamplingPlan::~SamplingPlan() = default;
SamplingPlan::SamplingPlan (const SamplingPlan&) = default;
SamplingPlan& SamplingPlan::operator= (const SamplingPlan&) = default;

std::unique_ptr<juce::XmlElement> SamplingPlan::createXml() const
{
    auto xml = std::make_unique<juce::XmlElement> ("SAMPLING_PLAN");
    xml->setAttribute ("valid", valid ? 1 : 0);
    xml->setAttribute ("currentNote", currentNote);
    xml->setAttribute ("mode", mode);
    xml->setAttribute ("batchStart", batchStart);
    xml->setAttribute ("batchEnd", batchEnd);
    xml->setAttribute ("selection", selection.toString (16));
    return xml;
}

SamplingPlan SamplingPlan::fromXml (const juce::XmlElement* element)
{
    SamplingPlan plan;

    if (element == nullptr || ! element->hasTagName ("SAMPLING_PLAN"))
        return plan;

    plan.valid = element->getIntAttribute ("valid", 0) != 0;
    plan.currentNote = juce::jlimit (0, 127, element->getIntAttribute ("currentNote", 36));
    plan.mode = juce::jlimit (1, 3, element->getIntAttribute ("mode", 1));
    plan.batchStart = juce::jlimit (0, 127, element->getIntAttribute ("batchStart", 0));
    plan.batchEnd = juce::jlimit (0, 127, element->getIntAttribute ("batchEnd", 127));
    plan.selection.parseString (element->getStringAttribute ("selection"), 16);
    plan.selection.setRange (128, juce::jmax (0, plan.selection.getHighestBit() + 1 - 128), false);
    return plan;
}
