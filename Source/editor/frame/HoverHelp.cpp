/*
 * Finds the hint text for whatever the pointer is over, waits until the pointer has rested on it,
 * and lays out and paints the bubble. Text comes from two sources: findComponentHelp asks the real
 * child components, and lookupEditorHelp tests the pointer against rectangles and flags in a
 * HoverHelpState. HoverRestTimer keeps a candidate text apart from the shown one, and
 * ValueBoxHover remembers which header boxes are lit; both report only changes, so a caller can
 * repaint just when something looks different.
 */
#include "editor/frame/HoverHelp.h"
#include "editor/frame/DesignGeometry.h"
#include "editor/frame/StatusLine.h"

namespace tanvo::editor
{
//============================================================================== rest timer
bool HoverRestTimer::update (const juce::String& text, double nowMs)
{
    // The result says whether the visible hint changed, not whether one is showing. For a text
    // first seen at time 0, calls return false until restMs has passed, one call returns true as
    // the hint appears, and later calls with the same text return false again.
    const auto wasShown = hintText.isNotEmpty();

    // The candidate is forgotten along with the hint, so coming back to the same control starts a
    // full new rest.
    if (text.isEmpty())
    {
        hintText.clear();
        candidateText.clear();
        candidateSinceMs = 0.0;
        return wasShown;
    }

    // Rest is measured by the text and not by the position: moving about within one control keeps
    // candidateSinceMs, so the hint still appears on time.
    if (text == candidateText)
    {
        if (! wasShown && nowMs - candidateSinceMs >= restMs)
        {
            hintText = candidateText;
            return true;
        }

        return false;
    }

    // A different text restarts the clock and hides the old hint at once, and the new one has to
    // earn its own rest. The call returns true only when there was an old hint to remove.
    candidateText = text;
    candidateSinceMs = nowMs;
    hintText.clear();
    return wasShown;
}

//============================================================================== bubble
HoverBubble layoutHoverBubble (const juce::String& text, juce::Point<float> pointer)
{
    constexpr float maxTextWidth = 274.0f;
    // The width is fixed at the 274 of the text plus 8 on each side; only the height follows the
    // text.
    constexpr int boxWidth = 290;

    juce::AttributedString attributed;
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.setJustification (juce::Justification::centredLeft);
    attributed.append (text, juce::Font (11.0f, juce::Font::bold), juce::Colour (0xfff6f1e2).withAlpha ((juce::uint8) 0xf0));

    HoverBubble bubble;
    bubble.text.createLayout (attributed, maxTextWidth);

    auto textHeight = 0.0f;

    if (bubble.text.getNumLines() > 0)
    {
        // The lines' vertical ranges are merged so that the height runs from the top of the
        // highest line to the bottom of the lowest. A layout without lines skips this and gets the
        // minimum height below.
        auto lines = bubble.text.getLine (0).getLineBoundsY();

        for (int i = 1; i < bubble.text.getNumLines(); ++i)
            lines = lines.getUnionWith (bubble.text.getLine (i).getLineBoundsY());

        textHeight = lines.getLength();
    }

    // The 12 is 6 of padding above and below. A text 26.4 high rounds up to 27 and gives a box of
    // 39; a single short line stays at the minimum of 32.
    const auto h = juce::jmax ((int) std::ceil (textHeight) + 12, 32);
    auto x = juce::roundToInt (pointer.x + 12.0f), y = juce::roundToInt (pointer.y + 12.0f);

    // Where the box would come closer than 6 to the right edge it flips to the other side of the
    // pointer instead of sliding under it. That happens once the pointer is further right than
    // about designWidth - 308, which is 290 + 12 + 6 from the edge.
    if (x + boxWidth > designWidth - 6)
        x = juce::roundToInt (pointer.x) - boxWidth - 12;

    if (y + h > designHeight - 6)
        y = juce::roundToInt (pointer.y) - h - 12;

    x = juce::jlimit (6, designWidth - 6 - boxWidth, x);
    // The flipped position can itself leave the window, hence the clamp on both axes. The inner
    // jmax keeps the upper limit from falling below 6 for a very tall bubble, since jlimit needs
    // its limits in order; the top edge then stays visible and the bottom runs over.
    y = juce::jlimit (6, juce::jmax (6, designHeight - 6 - h), y);

    bubble.box = { x, y, boxWidth, h };
    bubble.textArea = { (float) x + 8.0f, (float) y + 6.0f, maxTextWidth, (float) juce::jmax (h - 12, 0) };
    return bubble;
}

void paintHoverBubble (juce::Graphics& g, const HoverBubble& bubble)
{
    const auto box = bubble.box.toFloat();
    // The cast picks the withAlpha overload that takes 0 to 255; the float overload expects 0.0 to
    // 1.0.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xe6));
    g.fillRoundedRectangle (box, 5.0f);
    g.setColour (juce::Colour (0xffd9c186).withAlpha ((juce::uint8) 0xeb));
    g.drawRoundedRectangle (box, 5.0f, 1.0f);
    bubble.text.draw (g, bubble.textArea);
}

//============================================================================== component hints
std::optional<juce::String> findComponentHelp (juce::Component& root, juce::Point<int> pixel)
{
    // The search starts at the deepest component under the pointer and climbs through its parents,
    // so a child's hint wins over its container's. The root is left out: it is what getComponentAt
    // returns where no child is hit, and the caller then gets no value.
    for (auto* c = root.getComponentAt (pixel); c != nullptr && c != &root; c = c->getParentComponent())
    {
        // A HoverHelpSource ends the search with whatever it answers, and its parents are not
        // asked. The point is converted first because the source expects its own coordinates and
        // not the root's.
        if (const auto* source = dynamic_cast<const HoverHelpSource*> (c))
            return source->getHelpTextAt (c->getLocalPoint (&root, pixel));

        // Within one component "helpText" outranks the tooltip, and "settingsHelpText" is used
        // only when both are empty. An empty text counts as no answer, and the climb goes on.
        if (const auto help = c->getProperties()["helpText"].toString(); help.isNotEmpty())
            return help;

        if (auto* client = dynamic_cast<juce::TooltipClient*> (c))
            if (const auto tip = client->getTooltip(); tip.isNotEmpty())
                return tip;

        if (const auto help = c->getProperties()["settingsHelpText"].toString(); help.isNotEmpty())
            return help;
    }

    return std::nullopt;
}

//============================================================================== the editor's rows
namespace
{
// These texts are used from more than one place: the arrows, for example, are described both
// inside the source selector and as separate buttons.
constexpr const char* previousActionText = "Show the previous action: Live, Instrument, Import or Export.";
constexpr const char* nextActionText = "Show the next action: Live, Instrument, Import or Export.";
constexpr const char* helpButtonText = "Turn hover hints on or off to learn what each control does.";
constexpr const char* uiScaleText = "Change interface scale: 100%, 150%, or 200%.";
constexpr const char* switchToLiveText = "Switch the source to Live Input to change the matrix size.";

bool inside (const juce::Rectangle<float>& r, juce::Point<float> p) noexcept
{
    return ! r.isEmpty() && r.contains (p);
}

juce::String recText (const HoverHelpState& s)
{
    // The order of the tests is the priority of the states, since several flags can be set
    // together. The review states come first, and among them a stopped review outranks a finished
    // take, which outranks a running review.
    if (s.reviewStopped)
        return "Reopen recording review, or continue an incomplete set. Existing recordings are preserved.";

    if (s.liveTakeReady)
        return "Accept the reviewed recordings and distribute them by level into Velocity / Round Robin.";

    if (s.reviewActive)
        return "Pause after the current tail, or continue capturing the remaining recordings.";

    // Every other state left arms a capture, which a muted input would fill with silence.
    if (s.inputMuted && s.sourceMode == 0 && ! s.armed
        && (! s.hasSamples || s.recordingPaused || s.recStartPending || ! s.clampRangeFull))
        return inputMutedMessage;

    // An armed capture gets the start/stop text even when samples exist, because it is tested
    // before the paused, pending and clamp states. Only with samples, no pause, no pending start
    // and a full clamp range does the hint speak of playback, and this also holds while the input
    // is muted.
    if (! s.hasSamples || s.armed)
        return s.noiseFloorsReady ? "Start or stop recording samples automatically."
                                  : "Start or stop automatic sample recording into the matrix. Available after LEARN measures the noise floor (NF).";

    if (s.recordingPaused)
        return "Resume recording from the paused REC START cell.";

    if (s.recStartPending)
        return "Record or overwrite from the selected REC START cell after confirmation.";

    if (! s.clampRangeFull)
        return "Record or overwrite the selected clamp range. Recording starts after confirmation.";

    return s.matrixPlaybackActive ? "Stop matrix playback and reset it to the beginning."
                                  : "Play the matrix using the selected RAND, VV, or RR mode.";
}

juce::String noiseFloorText (const HoverHelpState& s)
{
    // Source modes 1 and 2 answer from their own measurement and return here, so the manual floor,
    // the muted input and LEARN matter only to the live source. Among those, a manual floor is
    // reported even while the input is muted.
    if (s.sourceMode == 1)
        return s.slotHasOfflineFloor ? "Noise floor was measured automatically for this imported audio channel."
                                     : "AUTO noise floor will be measured when audio is imported.";

    if (s.sourceMode == 2)
        return s.slotHasInstrumentFloor ? "Noise was measured automatically for this output during instrument warm-up."
                                        : "Noise will be measured automatically during instrument warm-up.";

    if (s.manualFloor)
        return "Manual noise floor overrides LEARN and applies the same threshold to every slot.";

    if (s.inputMuted)
        return inputMutedMessage;

    return s.canLearn ? "Measure the room noise floor for all active slot inputs for 5 seconds before sampling."
                      : "Configure at least one available input before measuring the noise floor.";
}

juce::String selectorText (const HoverHelpState& s, juce::Point<float> p)
{
    // The pointer's distance from the left edge is rescaled to a selector 27 high, so the arrow
    // centres at 46 and 160 hold at any size. In a selector 54 high, a point 92 from the left
    // gives 92 * 27 / 54 = 46, the middle of the previous arrow, which reaches from 62 to 122. The
    // jmax avoids a division by zero for an empty rectangle.
    const auto u = (p.x - s.sourceSelector.getX()) * 27.0f / juce::jmax (1.0f, s.sourceSelector.getHeight());

    if (std::abs (u - 46.0f) <= 15.0f)
        return previousActionText;

    if (std::abs (u - 160.0f) <= 15.0f)
        return nextActionText;

    // While the selector shows Export, that outranks the source mode, which still holds the last
    // source; centreActionText uses the same order.
    if (s.selectorShowsExport)
        return "Choose file format, sample rate and slots to export the current matrix.";

    if (s.sourceMode == 1)
        return "Import synchronized recordings and organize detected hits into the matrix.";

    return s.sourceMode == 2 ? "Set up and sample a hosted virtual instrument."
                             : "Set up live inputs to record an instrument into the matrix.";
}

juce::String centreActionText (const HoverHelpState& s)
{
    if (s.selectorShowsExport)
        return "Export the current matrix";

    if (s.sourceMode == 1)
        return "Import audio stems";

    return s.sourceMode == 2 ? "Open Virtual Instrument setup" : "Open audio input/output settings";
}

juce::String retriggerText (const HoverHelpState& s)
{
    if (s.sourceMode == 1)
        return s.stemsAutoRetriggerMs > 0
                   ? "AUTO uses the longest detected hit in the lead file (" + juce::String (s.stemsAutoRetriggerMs) + " ms)."
                   : juce::String ("AUTO retrigger will be measured when audio is imported.");

    if (s.sourceMode == 2)
        return s.instrumentSpacingMs > 0
                   ? "Automatic spacing follows the longest instrument output tail (" + juce::String (s.instrumentSpacingMs) + " ms)."
                   : juce::String ("The interval between hits will be measured during instrument warm-up.");

    return "Set the minimum time before another hit can be detected.";
}
} // namespace

bool coversEditor (const HoverHelpState& s) noexcept
{
    // This list has to match coveringLayerText. A flag added only here would be answered with the
    // Settings text, which is the last case there, and one added only there would not be reached.
    return s.processingOverlay || s.presetNameDialog || s.messageDialog || s.instrumentSetup || s.importReview || s.batchReview
           || s.aboutShown || s.resetDialog || s.exportSettings || s.punchOverwrite || s.settingsOpen;
}

namespace
{
// Settings is drawn over the editor but leaves its own header buttons reachable.
juce::String settingsText (const HoverHelpState& s, juce::Point<float> p)
{
    // The three buttons get wording of their own here because headerText is not asked while
    // Settings is open. The settings button, for instance, now closes the panel instead of opening
    // it.
    if (inside (s.settingsButton, p))
        return "Close Settings and restore values that have not been confirmed.";

    if (inside (s.helpButton, p))
        return helpButtonText;

    if (inside (s.uiScaleButton, p))
        return juce::String (uiScaleText) + " Settings remains open.";

    return "Configure audio routing, playback timing, sample processing, and export file naming.";
}

// The layer drawn over the editor answers for the whole window; called only when one is shown.
juce::String coveringLayerText (const HoverHelpState& s, juce::Point<float> p)
{
    // When several layers are open, the first match decides, so processing started from the import
    // review shows the processing text and not the review's.
    if (s.processingOverlay)
        return s.batchSampling ? "Sampling is in progress. Use CANCEL to stop; in batch mode this pauses the queue."
                               : "Processing audio. Wait for this operation to finish.";

    if (s.presetNameDialog)
        return "Name this settings preset, then confirm or cancel.";

    if (s.messageDialog)
        return "Review this message and choose an action below.";

    if (s.instrumentSetup)
        return inside (s.instrumentOutputMeters, p) ? "Output level and peak hold. Red indicates clipping."
                                                    : "Set up an instrument, MIDI notes and output slots, then start sampling.";

    // The strip and the cell grid have their own gestures and are tested first; the rest of the
    // window falls back to the general review text.
    if (s.importReview)
    {
        if (inside (s.importWaveformStrip, p))
            return "Select hits or drag across them. Shift selects a range; Cmd/Ctrl adds hits. The waveform does not reorder samples.";

        if (inside (s.importCellGrid, p))
            return "Select or box-select cells, then drag the selection to exchange sample assignments. Shift selects a block; Cmd/Ctrl adds cells.";

        return "Review detected hits before import. Excluded hits stay in the source files.";
    }

    if (s.batchReview)
        return "Review and name the current instrument before saving and continuing the batch.";

    if (s.aboutShown)
        return s.aboutLinkHovered ? "Open the support page in your browser." : "Click anywhere outside the link to close this information.";

    if (s.resetDialog)
        return "Confirm the selected reset operation or cancel.";

    if (s.exportSettings)
        return "Choose the output format and whether to export active slots, a protected mix, or both.";

    if (s.punchOverwrite)
        return "Confirm or cancel overwriting samples inside the selected punch range.";

    // Reached only with settingsOpen set, as the other flags of coversEditor have been handled
    // above.
    return settingsText (s, p);
}

std::optional<juce::String> headerText (const HoverHelpState& s, juce::Point<float> p)
{
    // The first rectangle that holds the point wins, so the order matters where areas touch or
    // overlap. No value means that the point is on none of them, and lookupEditorHelp goes on to
    // the value boxes.
    if (inside (s.recButton, p))
        return recText (s);

    // The box is widened by 3 at the sides and 2 above and below, which makes it easier to hit.
    // Being tested before the waveform, it also wins any overlap that this margin creates.
    if (inside (s.noiseFloorBox.expanded (3.0f, 2.0f), p))
        return noiseFloorText (s);

    if (inside (s.liveWaveform, p))
        return "Live waveform and noise threshold for the selected slot. LEARN measures background noise.";

    // The slot-bank buttons and the header icon buttons are tested even while hidden; their
    // rectangles are empty where they do not exist.
    if (inside (s.slotBank1, p))
        return "Show microphone/input slots 1 through 5.";

    if (inside (s.slotBank2, p))
        return "Show microphone/input slots 6 through 10.";

    if (inside (s.resetButton, p))
        return "Open reset options for the current slot or the full recorded matrix.";

    if (inside (s.playbackOrder, p))
        return "Choose matrix playback: RAND uses a new random RR per velocity, VV steps velocities, RR steps round robins.";

    if (inside (s.sourceSelector, p))
        return selectorText (s, p);

    if (inside (s.centreAction, p))
        return centreActionText (s);

    if (inside (s.previousAction, p))
        return previousActionText;

    if (inside (s.nextAction, p))
        return nextActionText;

    if (inside (s.importIcon, p))
        return "Load one or more synchronized audio stems and detect hits offline.";

    if (inside (s.exportIcon, p))
        return "Export the recorded library into folders named after active slots.";

    if (inside (s.settingsButton, p))
        return "Choose audio devices, slot inputs, matrix playback BPM, and 1/16 or 1/32 division.";

    if (inside (s.projectButton, p))
        return "Create, open or save a project with audio; manage reusable settings presets.";

    if (inside (s.helpButton, p))
        return helpButtonText;

    if (inside (s.uiScaleButton, p))
        return uiScaleText;

    if (inside (s.wordmark, p))
        return "Click to show product and version information.";

    return std::nullopt;
}

std::optional<juce::String> valueBoxText (const HoverHelpState& s, juce::Point<float> p)
{
    // Columns and rows are set by hand only for the live source; for the others the hint tells how
    // to get there instead of describing a step. Retrigger is left to retriggerText, which tells
    // the modes apart itself.
    const auto live = s.sourceMode == 0;

    if (inside (s.velocityBox.expanded (4.0f), p))
        return live ? "Set how many velocity columns are recorded in the matrix. Existing cells are preserved." : switchToLiveText;

    if (inside (s.roundRobinBox.expanded (4.0f), p))
        return live ? "Set how many round-robin rows are recorded per velocity. Existing cells are preserved." : switchToLiveText;

    if (inside (s.retriggerBox.expanded (4.0f), p))
        return retriggerText (s);

    return std::nullopt;
}

juce::String matrixText (const HoverHelpState& s, juce::Point<float> p)
{
    // The strip text, clamp reset, clamp handle and cell were resolved before the state was passed
    // in, so no geometry is tested until the matrix area at the end. Small targets come before the
    // cells they may lie over.
    if (s.slotStrip.isNotEmpty())
        return s.slotStrip;

    if (s.overClampReset)
        return "Reset Velocity and Round Robin clamps to the full matrix without changing samples.";

    if (s.clampHandle == 1 || s.clampHandle == 2)
        return "Drag to set the first or last velocity column included in the working range.";

    if (s.clampHandle == 3 || s.clampHandle == 4)
        return "Drag to set the first or last round-robin row included in the working range.";

    // A negative value means that no cell is under the pointer, 1 a cell inside the clamp, and any
    // other value from 0 up a cell outside it.
    if (s.matrixCellInRange >= 0)
        return s.matrixCellInRange == 1 ? "Preview this sample cell. Columns are velocity; rows are round-robin."
                                        : "This cell is outside the clamp and is preserved but excluded from range playback and editing.";

    if (inside (s.matrixArea, p))
        return "Sample matrix: velocity layers across columns, round-robin takes across rows.";

    // An empty text is the answer for a point with nothing to explain; given to
    // HoverRestTimer::update, it clears the hint.
    return {};
}
} // namespace

juce::String lookupEditorHelp (const HoverHelpState& s, juce::Point<float> p)
{
    // A covering layer answers for every point, so controls hidden beneath it do not show their
    // hints through it.
    if (coversEditor (s))
        return coveringLayerText (s, p);

    if (auto text = headerText (s, p))
        return *text;

    if (auto text = valueBoxText (s, p))
        return *text;

    return matrixText (s, p);
}

//============================================================================== value-box hover
std::optional<juce::Rectangle<int>> ValueBoxHover::update (juce::Point<float> p, const Boxes& boxes, bool aboutShown)
{
    // The card lies over the boxes, so a box that was lit goes dark here, and the area to repaint
    // is returned once.
    if (aboutShown)
        return clear (boxes);

    std::array<bool, 3> now {};

    // Left and top edges count and right and bottom do not, as in headervalues::zoneAt: a box from
    // 10 to 60 is lit at 10 but not at 60, and an empty box cannot light.
    for (size_t i = 0; i < boxes.size(); ++i)
        now[i] = p.x >= (float) boxes[i].getX() && p.y >= (float) boxes[i].getY() && p.x < (float) boxes[i].getRight()
                 && p.y < (float) boxes[i].getBottom();

    // Moves within the same box end here without a repaint.
    if (now == hovered)
        return std::nullopt;

    hovered = now;
    // All three boxes are returned because the pointer may have left one and entered another in a
    // single move; the margin of 2 takes in what is drawn just outside their edges.
    return boxes[0].expanded (2).getUnion (boxes[1].expanded (2)).getUnion (boxes[2].expanded (2));
}

std::optional<juce::Rectangle<int>> ValueBoxHover::clear (const Boxes& boxes)
{
    if (hovered == std::array<bool, 3> {})
        return std::nullopt;

    hovered = {};
    juce::Rectangle<int> area;

    // Empty boxes are skipped because growing one by 2 would turn it into a 4 by 4 area. The first
    // real box starts the union, as joining it to the empty rectangle at 0, 0 would stretch the
    // repaint to the origin.
    for (const auto& box : boxes)
        if (! box.isEmpty())
            area = area.isEmpty() ? box.expanded (2) : area.getUnion (box.expanded (2));

    // If a box was lit but all three are now empty, the result holds an empty rectangle and is not
    // the "no change" answer.
    return area;
}
} // namespace tanvo::editor
