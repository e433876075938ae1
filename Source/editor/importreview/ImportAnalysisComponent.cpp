/*
 * Turns button, knob, mouse and key input into calls on the review model, then mirrors the model
 * back into the controls and the painting. A press arms one of three gestures (waveform band, cell
 * box or hit drag), movement past a small threshold activates it, and release ends it or, after a
 * plain click, auditions the hit. Chip positions are kept in cell units: the model's cells become
 * targets, and a timer eases the drawn positions towards them. After a layout change the targets
 * are set again, then the controls are refreshed and the component repainted.
 */
#include "editor/importreview/ImportAnalysisComponent.h"

#include "editor/look/HeaderStyles.h"

#include <algorithm>
#include <cmath>

namespace tanvo::editor::importreview
{
namespace
{
const juce::Colour accent { 0xffa83902 };
const juce::Colour cream { 0xfff6f1e2 };

juce::Font bold (float height) { return juce::Font (height, juce::Font::bold); }

struct ButtonSpec
{
    const char* name;
    const char* text;
    const char* icon;
    const char* help;
};

// The order must match ButtonId, because createControls pairs entries and buttons by index. An
// empty icon marks a button that shows its text instead.
const ButtonSpec buttonSpecs[] = {
    { "EXCLUDE", "EXCLUDE\nSELECTED", "", "Exclude selected hits from the import, or restore previously excluded hits. Source files stay unchanged." },
    { "AUTO", "AUTO", "", "Choose velocity layers and round robins automatically from the available hits." },
    { "VEL-", "VEL-", "", "Use fewer velocity layers in the imported matrix." },
    { "VEL+", "VEL+", "", "Use more velocity layers if enough hits are available." },
    { "RR-", "RR-", "", "Use fewer alternate takes per velocity layer." },
    { "RR+", "RR+", "", "Use more alternate takes per layer if enough hits are available." },
    { "ZOOM-", "", "zoomOut", "Zoom out to see more of the recording." },
    { "ZOOM+", "", "zoomIn", "Zoom in to inspect hit starts and tails." },
    { "FIT", "", "fit", "Show the full recording in the waveform view." },
    { "AUDITION", "", "audition", "Turn audition on or off to hear selected hits." },
    { "CANCEL", "CANCEL", "", "Cancel this import and keep the current matrix." },
    { "CONFIRM IMPORT", "CONFIRM IMPORT", "", "Create the matrix from the reviewed hits. Resolve cell conflicts first." },
};

// Tests Shift, Ctrl and Alt. On macOS the Command key is a separate flag and does not count here.
bool hasNoModifier (const juce::ModifierKeys& m) noexcept
{
    return ! m.isShiftDown() && ! m.isCtrlDown() && ! m.isAltDown();
}
} // namespace

// The controls must exist with their ranges set before refreshControls writes values into them.
// The chips snap, so the review opens with them already in their cells.
ImportAnalysisComponent::ImportAnalysisComponent (TanvoAudioProcessor& processorToUse, Analysis analysisToReview, Actions actionsToUse,
                                                  juce::LookAndFeel& buttonLookAndFeel)
    : processor (processorToUse), model (std::move (analysisToReview)), actions (std::move (actionsToUse))
{
    setOpaque (false);
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);
    createControls (buttonLookAndFeel);
    setChipTargets (true);
    refreshControls();
}

ImportAnalysisComponent::~ImportAnalysisComponent()
{
    stopTimer();
    // The preview runs in the processor rather than in this component, so closing the review has
    // to end it explicitly.
    processor.stopPreview();

    for (auto& button : buttons)
        button.setLookAndFeel (nullptr);

    // knobLookAndFeel is declared after the knobs and is therefore destroyed before them, so they
    // have to let go of it first.
    amountKnob.setLookAndFeel (nullptr);
    targetKnob.setLookAndFeel (nullptr);
}

void ImportAnalysisComponent::createControls (juce::LookAndFeel& buttonLookAndFeel)
{
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        auto& button = buttons[i];
        const auto& spec = buttonSpecs[i];
        button.setName (spec.name);
        button.setButtonText (spec.text);
        button.getProperties().set ("helpText", spec.help);

        if (juce::String (spec.icon).isNotEmpty())
            button.getProperties().set ("importAnalysisIcon", spec.icon);

        headerstyle::applyHeaderButtonStyle (button, buttonLookAndFeel);
        button.getProperties().set ("borderUsesButtonColour", true);

        // Applied after the header style, so the accent colour wins over whatever colours that
        // style sets.
        for (const auto id : { juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId, juce::TextButton::textColourOffId,
                               juce::TextButton::textColourOnId })
            button.setColour (id, accent);

        // Keeps the keyboard focus on the review itself, so that Space, Return and Delete reach
        // keyPressed instead of a button that was just clicked.
        button.setWantsKeyboardFocus (false);
        addAndMakeVisible (button);
    }

    auto& audition = buttons[auditionButton];
    audition.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffb55728));
    audition.setColour (juce::TextButton::textColourOffId, juce::Colour (0x9ea83902));
    audition.setColour (juce::TextButton::textColourOnId, cream);
    audition.setClickingTogglesState (true);

    buttons[excludeButton].onClick = [this] { toggleExclusionOfSelection(); };
    buttons[autoButton].onClick = [this] { autoLayout(); };
    buttons[velocityDownButton].onClick = [this] { stepLayoutSize (-1, 0); };
    buttons[velocityUpButton].onClick = [this] { stepLayoutSize (1, 0); };
    buttons[rowsDownButton].onClick = [this] { stepLayoutSize (0, -1); };
    buttons[rowsUpButton].onClick = [this] { stepLayoutSize (0, 1); };
    buttons[zoomOutButton].onClick = [this] { zoomBy (2.0); };
    buttons[zoomInButton].onClick = [this] { zoomBy (0.5); };
    buttons[fitButton].onClick = [this] { fitView(); };
    // The button has already toggled itself when onClick runs, so its state is the one to apply.
    audition.onClick = [this] { setAuditionEnabled (buttons[auditionButton].getToggleState()); };
    buttons[cancelButton].onClick = [this] { if (actions.cancel != nullptr) actions.cancel(); };
    buttons[confirmButton].onClick = [this] { if (actions.confirm != nullptr) actions.confirm(); };

    const auto setUpKnob = [this] (juce::Slider& knob, const char* name, double low, double high, const char* help)
    {
        knob.setName (name);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setNumDecimalPlacesToDisplay (1);
        // An interval of 0 leaves the value continuous.
        knob.setRange (low, high, 0.0);
        knob.setLookAndFeel (&knobLookAndFeel);
        knob.setColour (juce::Slider::rotarySliderFillColourId, accent);
        knob.setColour (juce::Slider::rotarySliderOutlineColourId, accent.withAlpha (0.28f));
        knob.getProperties().set ("helpText", help);
        knob.setWantsKeyboardFocus (false);
        addAndMakeVisible (knob);
    };

    setUpKnob (amountKnob, "importNormalizeAmount", 0.0, 100.0,
               "Blend in velocity-level normalization. At 0%, keep the original levels.");
    setUpKnob (targetKnob, "importNormalizeTarget", -12.0, 0.0, "Set the target level for velocity normalization.");
    amountKnob.onValueChange = [this]
    {
        model.setNormalizationAmountPercent (amountKnob.getValue());
        refreshControls();
        repaint();
    };
    targetKnob.onValueChange = [this]
    {
        model.setNormalizationTargetDb (targetKnob.getValue());
        refreshControls();
        repaint();
    };
}

//============================================================================== operations
void ImportAnalysisComponent::toggleExclusionOfSelection()
{
    model.toggleExclusionOfSelection();
    // Passing true puts the chips straight into their new cells; undo and drag drops pass false
    // and let them glide.
    setChipTargets (true);
    refreshControls();
    repaint();
}

void ImportAnalysisComponent::autoLayout()
{
    model.autoLayout();
    setChipTargets (true);
    refreshControls();
    repaint();
}

// Steps are signed: VEL+ passes (1, 0) and RR- passes (0, -1).
void ImportAnalysisComponent::stepLayoutSize (int columnStep, int rowStep)
{
    model.stepLayoutSize (columnStep, rowStep);
    setChipTargets (true);
    refreshControls();
    repaint();
}

// A factor above 1 shows more of the recording. The buttons have no pointer position, so they
// offer the middle of the view as anchor: 4 s for a view from 2 s to 6 s.
void ImportAnalysisComponent::zoomBy (double factor)
{
    model.zoomView (factor, model.getZoomAnchor ((model.getViewStart() + model.getViewEnd()) / 2.0));
    refreshControls();
    repaint();
}

void ImportAnalysisComponent::fitView()
{
    model.fitView();
    refreshControls();
    repaint();
}

// Turning audition off also silences a preview that is still playing; turning it on plays nothing
// by itself.
void ImportAnalysisComponent::setAuditionEnabled (bool enabled)
{
    model.auditionEnabled = enabled;

    if (! enabled)
        processor.stopPreview();

    refreshControls();
    repaint();
}

void ImportAnalysisComponent::auditionPrimaryHit()
{
    if (model.auditionEnabled && model.hasPrimaryHit())
        processor.previewImportHit (model.getAnalysis(), model.getPrimaryHit());
}

void ImportAnalysisComponent::undoAssignment()
{
    // The chips glide back only when something was undone. The controls are refreshed either way.
    if (model.undoAssignment())
        setChipTargets (false);

    refreshControls();
    repaint();
}

// Asks the model once what the controls may do and copies the answer into them. It has to follow
// each change of selection, layout, view or levels, or the buttons keep their old enabled state,
// on which the Return key also depends.
void ImportAnalysisComponent::refreshControls()
{
    const auto state = model.refreshControls();
    const auto enable = [this] (ButtonId id, bool on) { buttons[(size_t) id].setEnabled (on); };

    enable (excludeButton, state.exclude);
    buttons[excludeButton].setButtonText (state.excludeText);
    enable (autoButton, state.autoLayout);
    enable (velocityDownButton, state.velocityDown);
    enable (velocityUpButton, state.velocityUp);
    enable (rowsDownButton, state.rowsDown);
    enable (rowsUpButton, state.rowsUp);
    enable (zoomInButton, state.zoomIn);
    enable (zoomOutButton, state.zoomOut);
    enable (fitButton, state.fit);
    enable (auditionButton, state.audition);
    // Without dontSendNotification this would call onClick, which leads back into refreshControls.
    buttons[auditionButton].setToggleState (model.auditionEnabled, juce::dontSendNotification);
    enable (confirmButton, state.confirm);

    const auto& analysis = model.getAnalysis();
    // The model keeps a fraction while the knob shows percent, so 0.35 becomes 35. Silent for the
    // same reason as the toggle: onValueChange calls this method again.
    amountKnob.setValue (analysis.normalizationAmount * 100.0, juce::dontSendNotification);
    targetKnob.setValue (analysis.normalizationTargetDb, juce::dontSendNotification);
    targetKnob.setEnabled (state.target);
}

ReviewCell ImportAnalysisComponent::getMatrixCellAt (juce::Point<float> point, bool clamp) const noexcept
{
    // Presses, drops and hovering pass clamp as false, so that a miss counts as no cell. A box
    // drag passes true and so still gets a cell when the pointer leaves the grid.
    return importCellAt (importMatrixGrid (layout.matrixPreviewBounds, layout.s), model.getColumns(), model.getRows(), point, clamp);
}

//============================================================================== chips and animation
void ImportAnalysisComponent::setChipTargets (bool snap)
{
    // Targets are cell units, with the column as x and the row as y, so a hit in column 3, row 1
    // aims at (3, 1). Resizing the component therefore needs no new targets.
    const auto n = (size_t) model.getHitCount();
    chipTargets.resize (n);

    for (size_t i = 0; i < n; ++i)
        chipTargets[i] = { (float) model.getHit ((int) i).velocityColumn, (float) model.getHit ((int) i).roundRobinRow };

    // Positions are matched to hits by index. When the hit count has changed there is no usable
    // start for a glide, so the chips jump even if snap is false.
    if (snap || view.chipPositions.size() != n)
    {
        view.chipPositions = chipTargets;

        if (snap)
            view.chipsAnimating = false;

        return;
    }

    view.chipsAnimating = true;
    startAnimation();
}

void ImportAnalysisComponent::startAnimation()
{
    // A running timer keeps its last tick; resetting it here would drop the time elapsed since
    // then from the next step.
    if (isTimerRunning())
        return;

    // Makes the first tick measure from now. Otherwise it would count the whole pause since the
    // previous animation and jump nearly to the target.
    lastTickMs = now();
    startTimer (16);
}

void ImportAnalysisComponent::timerCallback()
{
    const auto t = now();
    const auto dt = juce::jmax (0.0, t - lastTickMs);
    lastTickMs = t;
    // The share of the remaining distance covered in this tick, about 0.33 after 16 ms and 0.63
    // after 40 ms. Being exponential, it makes two ticks of 16 ms cover as much as one of 32 ms,
    // so late timer calls do not change the speed.
    const auto f = (float) (1.0 - std::exp (-dt / 40.0));

    bool highlightMoved = false, chipMoved = false;

    for (size_t i = 0; i < view.cellHighlight.size(); ++i)
    {
        auto& h = view.cellHighlight[i];
        const auto target = (int) i == hoveredCell ? 1.0f : 0.0f;

        if (h == target)
            continue;

        h += (target - h) * f;

        // Easing only approaches its target, so the last bit is closed by hand; the exact equality
        // test above then lets the timer stop.
        if (std::abs (target - h) < 0.002f)
            h = target;

        highlightMoved = true;
    }

    // Brings positions and targets back to one entry per hit before they are indexed, in case the
    // model's hit count changed since they were set.
    if (view.chipPositions.size() != (size_t) model.getHitCount())
        setChipTargets (true);

    for (size_t i = 0; i < view.chipPositions.size() && i < chipTargets.size(); ++i)
    {
        // Dragged chips follow the pointer in mouseDrag, so the timer must not pull them towards
        // their targets. They do not count as moving either, which lets the timer stop during a
        // drag until updateDragProposal starts it again.
        if (view.dragActive && model.isHitSelected ((int) i))
            continue;

        auto& p = view.chipPositions[i];
        const auto target = chipTargets[i];

        if (p == target)
            continue;

        p += (target - p) * f;

        if (p.getDistanceFrom (target) < 0.002f)
            p = target;

        chipMoved = true;
    }

    if (! chipMoved)
        view.chipsAnimating = false;

    repaint (layout.matrixPreviewBounds.expanded (juce::roundToInt (4.0f * layout.s)));

    // The tick that reaches a target still counts as movement, so one more tick runs. That last
    // one clears chipsAnimating and repaints the settled state.
    if (! highlightMoved && ! chipMoved)
        stopTimer();
}

//============================================================================== layout and painting
void ImportAnalysisComponent::resized()
{
    layout = ImportReviewLayout::compute (getLocalBounds());

    // Relies on the order of ButtonId: the first six are the layout buttons, and the four icon
    // buttons follow without a gap from zoomOutButton to auditionButton.
    for (size_t i = 0; i < 6; ++i)
        buttons[i].setBounds (layout.layoutButtons[i]);

    for (size_t i = 0; i < 4; ++i)
        buttons[(size_t) zoomOutButton + i].setBounds (layout.iconButtons[i]);

    buttons[cancelButton].setBounds (layout.footerButtons[0]);
    buttons[confirmButton].setBounds (layout.footerButtons[1]);
    amountKnob.setBounds (layout.knobs[0]);
    targetKnob.setBounds (layout.knobs[1]);

    for (auto& button : buttons)
        button.getProperties().set ("uiScale", layout.s);
}

void ImportAnalysisComponent::paint (juce::Graphics& g)
{
    layout = ImportReviewLayout::compute (getLocalBounds());
    const auto s = layout.s;
    const auto r = [s] (float k) { return juce::roundToInt (k * s); };

    // The component is not opaque, so this translucent black dims the editor that shows through
    // around the panel.
    g.fillAll (juce::Colour (0xc7000000));

    const auto panel = layout.panel.toFloat();
    g.setColour (juce::Colour (0xf5000000));
    g.fillRoundedRectangle (panel, 5.0f * s);
    g.setColour (juce::Colour (0x0ef2e8d1));
    g.fillRoundedRectangle (panel.reduced (s), 4.0f * s);
    g.setColour (juce::Colour (0xe6a83902));
    g.drawRoundedRectangle (panel, 5.0f * s, juce::jmax (s, 1.0f));

    paintHeader (g);

    const auto controls = layout.reviewControlsBounds.toFloat();
    g.setColour (juce::Colour (0x57000000));
    g.fillRoundedRectangle (controls, 4.0f * s);
    g.setColour (juce::Colour (0x57a83902));
    g.drawRoundedRectangle (controls, 4.0f * s, juce::jmax (0.7f * s, 0.6f));
    g.setColour (juce::Colour (0xf0a83902));
    g.setFont (bold (11.0f * s));
    g.drawFittedText ("REVIEW CONTROLS",
                      { layout.reviewControlsBounds.getX() + r (8.0f), layout.reviewControlsBounds.getY(),
                        layout.reviewControlsBounds.getWidth() - 2 * r (8.0f),
                        juce::jmin (layout.reviewControlsBounds.getHeight(), r (17.0f)) },
                      juce::Justification::centredLeft, 1, 0.92f);

    // Animation ticks and hit drags repaint only the area around the matrix. The test spares them
    // from drawing the waveform each time.
    if (g.clipRegionIntersects (layout.waveformBounds))
        paintImportWaveformView (g, model, view, waveColumns, layout.waveformBounds, s);

    g.setColour (juce::Colour (0xf5a83902));
    g.setFont (bold (8.0f * s));

    for (const auto& [knob, caption] : { std::make_pair (layout.knobs[0], "NORMALIZE"), std::make_pair (layout.knobs[1], "TARGET") })
        g.drawFittedText (caption, { knob.getX(), knob.getBottom() + r (1.0f), knob.getWidth(), r (11.0f) },
                          juce::Justification::centred, 1, 0.58f);

    paintImportMatrixPreview (g, model, view, layout.matrixPreviewBounds, s);
    paintHitInfo (g);
}

void ImportAnalysisComponent::paintHeader (juce::Graphics& g)
{
    const auto s = layout.s;
    const auto& h = layout.header;
    // The title takes at most 16 scaled pixels, 24 at a scale of 1.5; the summary and the status
    // share the strip left below it, one at each side.
    const auto titleHeight = juce::jmin (h.getHeight(), juce::roundToInt (16.0f * s));

    g.setColour (juce::Colour (0xfaa83902));
    g.setFont (bold (12.0f * s));
    g.drawFittedText ("IMPORT ANALYSIS", h.withHeight (titleHeight), juce::Justification::centredLeft, 1, 0.75f);

    const auto strip = h.withTrimmedTop (titleHeight);
    g.setFont (bold (11.0f * s));
    g.setColour (juce::Colour (0xe0f6f1e2));
    g.drawFittedText (model.getSummaryText(), strip, juce::Justification::centredLeft, 1, 0.72f);

    if (const auto status = model.getHeaderStatusText(); status.isNotEmpty())
    {
        g.setColour (juce::Colour (0xffd86a3a).withAlpha (0.94f));
        g.drawFittedText (status, strip, juce::Justification::centredRight, 1, 0.68f);
    }
}

void ImportAnalysisComponent::paintHitInfo (juce::Graphics& g)
{
    if (! model.hasPrimaryHit())
        return;

    const auto s = layout.s;
    const auto lines = model.getHitInfoLines();
    const auto& hit = model.getHit (model.getPrimaryHit());
    // Indexed by line number together with minimumScales, so both need an entry for each line the
    // model returns. An excluded hit gets grey instead of its velocity column's colour.
    const juce::Colour colours[] = {
        (hit.included ? importVelocityColumnColour (hit.velocityColumn, model.getColumns()) : juce::Colour (0xff808080)).withAlpha (0.94f),
        cream.withAlpha (0.86f), juce::Colour (0xffef4b43).withAlpha (0.96f)
    };
    const float minimumScales[] = { 0.92f, 0.88f, 0.88f };
    auto area = layout.hitInfoBounds;
    g.setFont (bold (11.0f * s));

    for (size_t i = 0; i < lines.size(); ++i)
    {
        // An empty line takes no height, so later lines move up, yet they keep their own colour
        // and scale because the index still advances.
        if (lines[i].isEmpty())
            continue;

        const auto line = area.removeFromTop (juce::jmin (area.getHeight(), juce::roundToInt (17.0f * s)));
        g.setColour (colours[i]);
        g.drawFittedText (lines[i], line, juce::Justification::centredLeft, 1, minimumScales[i]);
    }
}

//============================================================================== mouse
bool ImportAnalysisComponent::pointInWave (juce::Point<float> point) const noexcept
{
    // Also false without a lead overview or without hits, so a waveform press is handled only when
    // there is a hit to find. The right and bottom edges are outside.
    const auto wave = getWaveArea();
    return model.getLeadOverview() != nullptr && model.getHitCount() > 0 && point.x >= wave.getX() && point.x < wave.getRight()
           && point.y >= wave.getY() && point.y < wave.getBottom();
}

// Maps x linearly onto the visible time. With a view from 2 s to 6 s and an area from x 100 to
// 500, x 200 gives 2 + 0.25 * 4 = 3 s. Points beyond the area give the nearest end, and a zero
// width does not divide by zero.
double ImportAnalysisComponent::timeAtX (float x) const noexcept
{
    const auto wave = getWaveArea();
    return model.getViewStart()
           + juce::jlimit (0.0, 1.0, (double) (x - wave.getX()) / juce::jmax ((double) wave.getWidth(), 1.0)) * model.getViewSpan();
}

// Disarms band, box and drag together, so that a press starts from nothing and at most one of them
// is armed afterwards.
void ImportAnalysisComponent::clearGestures()
{
    bandArmed = view.bandActive = bandAdditive = false;
    bandBaseSelection.clear();
    dragArmed = view.dragActive = false;
    boxArmed = view.boxActive = boxAdditive = false;
    boxBaseSelection.clear();
    plainClick = false;
}

void ImportAnalysisComponent::mouseDown (const juce::MouseEvent& event)
{
    clearGestures();
    const auto p = event.position;

    // The waveform is tried first, then the matrix. A press elsewhere leaves the selection as it
    // was.
    if (pointInWave (p))
        pressWaveform (event);
    else if (const auto cell = getMatrixCellAt (p, false); cell.isValid())
        pressMatrix (event, cell);

    refreshControls();
    repaint();
}

void ImportAnalysisComponent::pressWaveform (const juce::MouseEvent& event)
{
    const auto command = event.mods.isCommandDown();
    const auto clicked = model.findHitAtTime (timeAtX (event.position.x));

    // Shift extends the selection to the clicked hit and returns before a band is armed, so
    // neither a band drag nor an audition follows.
    if (event.mods.isShiftDown() && model.hasPrimaryHit())
    {
        model.selectHitsInTimeRange (clicked, command);
        return;
    }

    if (command)
    {
        // Saved before the toggle, because a band starts again from this base: once the drag
        // becomes a band, the toggle of the pressed hit no longer counts.
        bandBaseSelection = model.getSelection();
        model.toggleHitSelection (clicked);
    }
    else
    {
        bandBaseSelection.clear();
        model.selectOnlyHit (clicked);
    }

    bandArmed = true;
    view.bandStart = view.bandCurrent = event.position;
    bandAdditive = command;
    plainClick = ! command;
}

void ImportAnalysisComponent::pressMatrix (const juce::MouseEvent& event, ReviewCell cell)
{
    const auto command = event.mods.isCommandDown(), shift = event.mods.isShiftDown();
    const auto hit = model.findHitInCell (cell);

    // An empty cell starts a box selection. Without Command the old selection is dropped at once,
    // so a simple click there deselects everything.
    if (hit < 0)
    {
        if (command)
            boxBaseSelection = model.getSelection();
        else
        {
            boxBaseSelection.clear();
            model.clearSelection();
        }

        boxArmed = true;
        view.boxStartCell = view.boxCurrentCell = cell;
        boxAdditive = command;
        dragPressPoint = event.position;
        return;
    }

    // A plain press on a hit that is already selected falls through all three cases, so a whole
    // group can be dragged by any of its members.
    if (shift && model.isValidHit (model.getAnchorHit()))
        model.selectHitsInCellRange (model.cellOf (model.getAnchorHit()), cell, command, nullptr);
    else if (command)
        model.toggleHitSelection (hit);
    else if (! model.isHitSelected (hit))
        model.selectOnlyHit (hit);

    // A Command press may just have deselected the hit, and then there is nothing to drag.
    if (model.isHitSelected (hit))
    {
        model.keepIncludedHitsSelected();
        // Makes the pressed hit primary, so a plain click auditions it even when it is one of a
        // selected group.
        model.setAnchorAndPrimary (hit);
        dragStartCell = view.dropCell = cell;
        dragPressPoint = event.position;
        dragArmed = true;
        plainClick = ! shift && ! command;
    }
}

// Asks the model where the selection would land if moved by the offset between the pressed cell
// and the cell under the pointer. From column 2, row 0 to column 4, row 1 that is 2 columns and 1
// row. The model's own cells stay unchanged until mouseUp commits.
void ImportAnalysisComponent::updateDragProposal()
{
    view.proposalValid = view.dropCell.isValid()
                         && model.proposeSelectionMove (view.dropCell.column - dragStartCell.column,
                                                        view.dropCell.row - dragStartCell.row, moveProposal);

    chipTargets.resize ((size_t) model.getHitCount());

    // The proposal holds a cell for each hit, so chips that are not dragged glide to show the
    // result too. Without a valid proposal the targets return to the hits' current cells.
    for (int i = 0; i < model.getHitCount(); ++i)
    {
        const auto cell = view.proposalValid ? moveProposal[(size_t) i] : model.cellOf (i);
        chipTargets[(size_t) i] = { (float) cell.column, (float) cell.row };
    }

    startAnimation();
}

void ImportAnalysisComponent::mouseDrag (const juce::MouseEvent& event)
{
    const auto p = event.position;
    // Smaller movements still count as a click. The distance matters only until a gesture becomes
    // active, so returning to the start does not end it.
    const auto threshold = 4.0f * layout.s;

    if (dragArmed)
    {
        if (! view.dragActive && p.getDistanceFrom (dragPressPoint) < threshold)
            return;

        const auto first = ! view.dragActive;
        view.dragActive = true;
        plainClick = false;

        // The proposal is worked out only when the pointer enters another cell. The first pass is
        // forced, because pressMatrix already set dropCell to the pressed cell and the comparison
        // alone would see no change.
        if (const auto cell = getMatrixCellAt (p, false); first || cell != view.dropCell)
        {
            view.dropCell = cell;
            updateDragProposal();
        }

        const auto grid = importMatrixGrid (layout.matrixPreviewBounds, layout.s);
        const auto offset = p - dragPressPoint;
        // Converts the pointer's offset from pixels to cell units: with 6 columns over 300 pixels,
        // 100 pixels to the right are 2 columns.
        const juce::Point<float> step ((float) model.getColumns() * offset.x / juce::jmax (grid.getWidth(), 1.0f),
                                       (float) model.getRows() * offset.y / juce::jmax (grid.getHeight(), 1.0f));

        if (view.chipPositions.size() != (size_t) model.getHitCount())
            setChipTargets (true);

        // Placed from the hit's cell in the model plus the whole offset, not from the last drawn
        // position, so no error adds up over many events.
        for (const auto hit : model.getSelection())
            view.chipPositions[(size_t) hit] = juce::Point<float> ((float) model.getHit (hit).velocityColumn,
                                                                   (float) model.getHit (hit).roundRobinRow) + step;

        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        repaint (layout.matrixPreviewBounds.expanded (juce::roundToInt (4.0f * layout.s)));
        return;
    }

    if (boxArmed)
    {
        if (! view.boxActive && p.getDistanceFrom (dragPressPoint) < threshold)
            return;

        view.boxActive = true;
        view.boxCurrentCell = getMatrixCellAt (p, true);
        // Rebuilt from the selection saved at the press, so that cells the box has left again do
        // not stay selected.
        model.selectHitsInCellRange (view.boxStartCell, view.boxCurrentCell, boxAdditive, &boxBaseSelection);
        refreshControls();
        repaint (layout.matrixPreviewBounds.expanded (juce::roundToInt (4.0f * layout.s)));
        return;
    }

    if (bandArmed && model.getLeadOverview() != nullptr)
    {
        if (! view.bandActive && p.getDistanceFrom (view.bandStart) < threshold)
            return;

        view.bandActive = true;
        const auto wave = getWaveArea();
        view.bandCurrent = { juce::jlimit (wave.getX(), wave.getRight(), p.x), juce::jlimit (wave.getY(), wave.getBottom(), p.y) };
        const auto x0 = juce::jmin (view.bandStart.x, view.bandCurrent.x), x1 = juce::jmax (view.bandStart.x, view.bandCurrent.x);
        // Starts over from the base on each move, so hits that the shrinking band has left are
        // deselected. Only the horizontal extent decides, with both edges included.
        model.setSelection (bandAdditive ? bandBaseSelection : std::vector<int>());

        for (int i = 0; i < model.getHitCount(); ++i)
        {
            const auto x = importTimeToX (wave, model.getViewStart(), model.getViewEnd(), model.getHit (i).timeSeconds);

            if (x >= x0 && x <= x1)
                model.addHitAsPrimary (i);
        }

        refreshControls();
        repaint();
    }
}

// Nothing has been committed during the drag, so new targets from the model are enough to send the
// chips back. With dragArmed cleared, further movement of the held mouse does nothing, and the
// later mouseUp neither commits nor auditions.
void ImportAnalysisComponent::cancelHitDrag()
{
    dragArmed = view.dragActive = false;
    moveProposal.clear();
    view.proposalValid = false;
    view.dropCell = {};
    setChipTargets (false);
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void ImportAnalysisComponent::mouseUp (const juce::MouseEvent& event)
{
    if (view.dragActive)
    {
        // The release point may differ from the last drag event, so the proposal is worked out
        // once more before it is committed.
        view.dropCell = getMatrixCellAt (event.position, false);
        updateDragProposal();
        view.dragActive = false;

        if (view.proposalValid)
            model.commitMoveProposal (moveProposal);

        dragArmed = false;
        moveProposal.clear();
        view.proposalValid = false;
        view.dropCell = {};
        // Has to follow the commit, because it reads the cells from the model. The chips glide
        // from the pointer to their new cells, or back to the old ones when the proposal was
        // refused.
        setChipTargets (false);
        setMouseCursor (juce::MouseCursor::NormalCursor);
        refreshControls();
    }
    else
    {
        dragArmed = false;
        boxArmed = view.boxActive = false;

        // A band drag leaves plainClick set, unlike a hit drag, so bandActive is tested as well,
        // and before it is cleared below.
        if (plainClick && ! view.bandActive && model.auditionEnabled)
            auditionPrimaryHit();

        bandArmed = view.bandActive = false;
    }

    plainClick = false;
    repaint();
}

void ImportAnalysisComponent::mouseMove (const juce::MouseEvent& event)
{
    const auto cell = getMatrixCellAt (event.position, false);
    const auto hit = cell.isValid() ? model.findHitInCell (cell) : -1;
    const auto grid = importMatrixGrid (layout.matrixPreviewBounds, layout.s);
    // The hover highlight is needed only while the cells are too small for their labels. The index
    // counts 12 columns to a row, so column 3, row 2 is 27, and it must agree with the indices of
    // cellHighlight.
    const auto hovered = hit >= 0 && ! importCellLabelsFit (model, grid, layout.s) ? cell.column + cell.row * 12 : -1;

    if (hovered != hoveredCell)
    {
        // A single animation fades the old cell out and the new one in, since the timer derives
        // each target from hoveredCell.
        hoveredCell = hovered;
        startAnimation();
    }

    setMouseCursor (hit >= 0 && model.isHitSelected (hit) ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

void ImportAnalysisComponent::mouseExit (const juce::MouseEvent&)
{
    // No mouseMove arrives once the pointer is outside, so the highlight is faded out here.
    if (hoveredCell != -1)
    {
        hoveredCell = -1;
        startAnimation();
    }

    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void ImportAnalysisComponent::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // Outside the waveform the base class passes the wheel on to the parent.
    if (! pointInWave (event.position))
    {
        juce::Component::mouseWheelMove (event, wheel);
        return;
    }

    if (event.mods.isShiftDown())
    {
        // Takes the stronger axis, because some systems turn a wheel movement with Shift held into
        // a horizontal one.
        model.panView (std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY);
    }
    else
    {
        const auto d = std::abs (wheel.deltaY) > 0.0001f ? wheel.deltaY : wheel.deltaX;

        if (std::abs (d) <= 0.0001f)
            return;

        // The factor is exponential, so opposite movements cancel out: 1 gives about 2.83 and -1
        // about 0.35. The time under the pointer is offered as anchor.
        model.zoomView (std::pow (2.0, 1.5 * (double) d), model.getZoomAnchor (timeAtX (event.position.x)));
    }

    refreshControls();
    repaint();
}

// Returns true for keys it has used; for others it returns false, which leaves them to the parent
// component.
bool ImportAnalysisComponent::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto plain = hasNoModifier (mods);
    const auto character = juce::CharacterFunctions::toLowerCase (key.getTextCharacter());
    const auto code = key.getKeyCode();

    // The key code is tested too, because with Command or Ctrl held the text character may not be
    // a letter.
    if (mods.isCommandDown() && (character == 'z' || code == 'z' || code == 'Z'))
    {
        undoAssignment();
        return true;
    }

    if (code == juce::KeyPress::escapeKey && plain)
    {
        // During a drag Escape gives up only the drag; it takes another press to cancel the
        // import.
        if (view.dragActive)
            cancelHitDrag();
        else if (actions.cancel != nullptr)
            actions.cancel();

        return true;
    }

    // Uses the button's enabled state, so Return cannot confirm what the button would refuse.
    // While it is disabled the key is not consumed.
    if (code == juce::KeyPress::returnKey && plain && buttons[confirmButton].isEnabled())
    {
        if (actions.confirm != nullptr)
            actions.confirm();

        return true;
    }

    if ((code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) && plain)
    {
        toggleExclusionOfSelection();
        return true;
    }

    // Unlike Delete and Backspace, X works whatever modifiers are held.
    if (character == 'x' || code == 'x' || code == 'X')
    {
        toggleExclusionOfSelection();
        return true;
    }

    // With audition off, Space is not consumed here.
    if (code == juce::KeyPress::spaceKey && plain && model.auditionEnabled)
    {
        auditionPrimaryHit();
        return true;
    }

    return false;
}
} // namespace tanvo::editor::importreview
