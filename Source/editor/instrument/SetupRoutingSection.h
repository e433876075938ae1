#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

#include "editor/instrument/SetupLayout.h"
#include "instrument/VirtualInstrumentHost.h"

namespace tanvo::editor::instrument
{
/** The OUTPUT ROUTING panel of the setup screen: for each of the ten sample slots, the instrument
    output it records (NONE or one of the outputs that fit the render buffer). */
class SetupRoutingSection
{
public:
    static constexpr int slotCount = 10;
    using Routes = std::array<int, slotCount>;

    /** onRouteChosen gets the slot and the chosen output's bus, -1 for NONE. */
    explicit SetupRoutingSection (std::function<void (int slot, int bus)> onRouteChosen);

    void addTo (juce::Component& screen);
    void place (const SetupLayout& layout);

    /** Lists the instrument's outputs in every slot's box and shows each slot's current route. */
    void showOutputs (const std::vector<tanvo::InstrumentOutput>& outputs, const Routes& routes);

    /** While the project's instrument is missing, it has no outputs to list: each box selects
        nothing and shows, faded, the route the project keeps for its slot (the output by its
        number, the only name known without the instrument) or NONE. */
    void showKeptRoutes (const Routes& routes);
    void setEnabled (bool unlockedAndLoaded);

    juce::ComboBox& routeBox (int slot) noexcept { return routeBoxes[(size_t) slot]; }

private:
    void routeChanged (int slot);

    std::function<void (int, int)> onRouteChosen;
    std::vector<tanvo::InstrumentOutput> outputs;
    juce::Label heading;
    std::array<juce::Label, slotCount> slotLabels;
    std::array<juce::ComboBox, slotCount> routeBoxes;
};
} // namespace tanvo::editor::instrument
