/*
 * Fills ten combo boxes with the outputs a sample slot can record and reports each choice to a
 * callback. showOutputs keeps the usable outputs in a list whose index j becomes item ID j + 2,
 * and routeChanged uses the same offset to turn an ID back into a bus. showKeptRoutes empties that
 * list, so no box has an output to pick. setEnabled also reads the list, so it has to be called
 * again after either of them for the boxes to match.
 */
#include "editor/instrument/SetupRoutingSection.h"

#include "editor/instrument/SetupControlStyle.h"

namespace tanvo::editor::instrument
{
SetupRoutingSection::SetupRoutingSection (std::function<void (int, int)> routeChosen)
    : onRouteChosen (std::move (routeChosen))
{
    styleLabel (heading, "OUTPUT ROUTING  /  ONE INSTANCE  /  ENABLE OUTS IN PLUGIN UI", true);

    for (int slot = 0; slot < slotCount; ++slot)
    {
        styleLabel (slotLabels[(size_t) slot], "SL" + juce::String (slot + 1), false);
        auto& box = routeBoxes[(size_t) slot];
        styleComboBox (box, 0x9e);
        setHelp (box, "Route an instrument output to this sample slot. Enable extra outputs in the instrument interface first.");
        box.onChange = [this, slot] { routeChanged (slot); };
    }
}

void SetupRoutingSection::addTo (juce::Component& screen)
{
    screen.addAndMakeVisible (heading);

    for (size_t slot = 0; slot < (size_t) slotCount; ++slot)
    {
        screen.addAndMakeVisible (slotLabels[slot]);
        screen.addAndMakeVisible (routeBoxes[slot]);
    }
}

void SetupRoutingSection::place (const SetupLayout& layout)
{
    heading.setFont (juce::Font (12.5f * layout.fontScale, juce::Font::bold));
    heading.setBounds (layout.routingHeading);

    for (size_t slot = 0; slot < (size_t) slotCount; ++slot)
    {
        slotLabels[slot].setFont (juce::Font (10.5f * layout.fontScale));
        slotLabels[slot].setBounds (layout.slotLabels[slot]);
        routeBoxes[slot].setBounds (layout.routeBoxes[slot]);
    }
}

void SetupRoutingSection::showOutputs (const std::vector<tanvo::InstrumentOutput>& instrumentOutputs, const Routes& routes)
{
    outputs.clear();

    for (const auto& output : instrumentOutputs)
        if (output.firstChannel >= 0 && output.firstChannel <= 63)
            outputs.push_back (output);

    for (size_t slot = 0; slot < (size_t) slotCount; ++slot)
    {
        auto& box = routeBoxes[slot];
        box.clear (juce::dontSendNotification);
        box.addItem ("NONE", 1);
        // A route whose bus is not among the listed outputs shows as NONE; since no notification
        // is sent, the stored route is not changed by this.
        int selected = 1;

        for (size_t j = 0; j < outputs.size(); ++j)
        {
            const auto& output = outputs[j];
            box.addItem (output.name.toUpperCase() + setupstyle::separator + (output.numChannels == 1 ? "MONO" : "STEREO"),
                         (int) j + 2);

            if (output.busIndex == routes[slot])
                selected = (int) j + 2;
        }

        box.setSelectedId (selected, juce::dontSendNotification);
        // Removes the kept-route text that showKeptRoutes may have left in the box.
        box.setTextWhenNothingSelected ({});
    }
}

void SetupRoutingSection::showKeptRoutes (const Routes& routes)
{
    outputs.clear();

    for (size_t slot = 0; slot < (size_t) slotCount; ++slot)
    {
        auto& box = routeBoxes[slot];
        box.clear (juce::dontSendNotification);
        box.addItem ("NONE", 1);
        // ID 0 selects nothing, which makes the box draw the text set on the next line instead of
        // an item.
        box.setSelectedId (0, juce::dontSendNotification);
        box.setTextWhenNothingSelected (routes[slot] >= 0 ? tanvo::outputNameByNumber (routes[slot]) : "NONE");
    }
}

void SetupRoutingSection::setEnabled (bool unlockedAndLoaded)
{
    for (auto& box : routeBoxes)
        box.setEnabled (unlockedAndLoaded && ! outputs.empty());
}

void SetupRoutingSection::routeChanged (int slot)
{
    const int id = routeBoxes[(size_t) slot].getSelectedId();
    // With three outputs the IDs 2 to 4 are valid, and ID 3 gives outputs[1]; NONE (1) and no
    // selection (0) both report -1.
    const bool isOutput = id >= 2 && id <= (int) outputs.size() + 1;

    if (onRouteChosen != nullptr)
        onRouteChosen (slot, isOutput ? outputs[(size_t) id - 2].busIndex : -1);
}
} // namespace tanvo::editor::instrument
