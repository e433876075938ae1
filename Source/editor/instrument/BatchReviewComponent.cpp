/*
 * Shows one sampled batch key for review and passes the user's choices to the editor through the
 * Actions callbacks. setItem fills the panel for a key and loads its preview; from then on the
 * text field governs whether saving is possible, while the play button's label follows the
 * editor's playback state. Painting works in design units under one scaling transform, whereas the
 * child components are placed in scaled pixels by resized, so a layout change has to be made in
 * both.
 */
#include "editor/instrument/BatchReviewComponent.h"
#include "editor/look/EditorResources.h"
#include "editor/look/HeaderStyles.h"

namespace tanvo::editor::instrument
{
namespace
{
// The values are ARGB, alpha first: 0x14c44b08 has alpha 0x14, 20 of 255, so it only tints what
// lies beneath.
const juce::Colour panelWash (0x14c44b08), panelOutline (0xf0c44b08), titleColour (0xf0f6f1e2), countColour (0xffcd662d),
                   keyColour (0xebc44b08), boxOutline (0x6bc44b08), waveColour (0xa8ca5e22), messageColour (0xebd27643),
                   buttonFill (0xffc44b08), lightText (0xfff6f1e2);

// The centre is the middle of waveformArea, 241 + 72 / 2. A value of 1.0 rises 31.68 units to
// 245.32, which leaves a small margin below the box's top edge at 241.
constexpr float waveCentre = 277.0f, waveGain = 31.68f;

// Child bounds do not follow the transform set in paint, so they are scaled here: at a width of
// 1050 the scale is 1.5 and an 84 x 24 button becomes 126 x 36.
juce::Rectangle<int> toPixels (juce::Rectangle<float> design, float s)
{
    return (design * s).toNearestInt();
}
} // namespace

BatchReviewPreview findBatchReviewPreview (const std::function<MatrixWaveformOverview (int slot)>& readSlot, int columns, int rows)
{
    // Clamped so that the loops ask cellIndex only for cells of a valid grid.
    columns = tanvo::clampColumnCount (columns);
    rows = tanvo::clampRowCount (rows);

    for (int slot = 0; slot < tanvo::maxSlots; ++slot)
    {
        const auto overview = readSlot (slot);

        // Columns run from the loudest down and rows from the first up: with 4 columns, column 3
        // is searched through all its rows before column 2. Returning at once also spares reading
        // the remaining slots.
        for (int column = columns - 1; column >= 0; --column)
            for (int row = 0; row < rows; ++row)
                if (const auto& cell = overview.cells[(size_t) tanvo::cellIndex (column, row)]; cell.present)
                    return { { cell.minimum.begin(), cell.minimum.end() }, { cell.maximum.begin(), cell.maximum.end() } };
    }

    // Both lists have the same length, so paint accepts them and draws a flat shape on the centre
    // line.
    return { std::vector<float> ((size_t) tanvo::waveformPoints, 0.0f), std::vector<float> ((size_t) tanvo::waveformPoints, 0.0f) };
}

//==============================================================================
BatchReviewComponent::BatchReviewComponent (Actions actionsToUse) : actions (std::move (actionsToUse))
{
    setOpaque (false);

    nameField.setMultiLine (false);
    nameField.setTextToShowWhenEmpty ("ENTER INSTRUMENT NAME", juce::Colour (0x61c44b08));
    nameField.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black);
    nameField.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xadc44b08));
    nameField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xffc44b08));
    nameField.setColour (juce::TextEditor::textColourId, lightText);
    nameField.setColour (juce::TextEditor::highlightColourId, juce::Colour (0x57c44b08));
    nameField.setColour (juce::TextEditor::highlightedTextColourId, lightText);
    nameField.getProperties().set ("helpText", "Name this instrument for its exported files and folder.");
    nameField.onTextChange = [this] { updateSaveButton(); };
    nameField.onReturnKey = [this] { saveAndContinue(); };
    // Escape pauses the batch; it neither discards the key nor closes the panel by itself.
    nameField.onEscapeKey = [this]
    {
        if (actions.pause != nullptr)
            actions.pause();
    };

    styleButton (playButton);
    playButton.getProperties().set ("helpText", "Start or stop auditioning this instrument before saving it.");
    playButton.onClick = [this]
    {
        if (actions.togglePlayback != nullptr)
            actions.togglePlayback();

        // The label is read back from the editor instead of being flipped, so it stays right if
        // playback did not start.
        updatePlayButton();
    };

    styleButton (saveButton);
    saveButton.getProperties().set ("helpText", "Save this instrument and continue to the next one, or finish the batch.");
    saveButton.onClick = [this] { saveAndContinue(); };

    for (auto* c : std::initializer_list<juce::Component*> { &playButton, &nameField, &saveButton })
        addAndMakeVisible (c);

    // The name field starts empty, so SAVE starts disabled.
    updateSaveButton();
}

BatchReviewComponent::~BatchReviewComponent()
{
    // The look-and-feel is the editor's: detach it before the buttons go.
    playButton.setLookAndFeel (nullptr);
    saveButton.setLookAndFeel (nullptr);
}

void BatchReviewComponent::styleButton (juce::TextButton& button)
{
    if (actions.buttonLookAndFeel != nullptr)
        headerstyle::applyHeaderButtonStyle (button, *actions.buttonLookAndFeel);

    // Applied after the shared header style so that these colours take precedence. The on and off
    // colours are equal, so the toggle state does not alter the look.
    button.setColour (juce::TextButton::buttonColourId, buttonFill);
    button.setColour (juce::TextButton::buttonOnColourId, buttonFill);
    button.setColour (juce::TextButton::textColourOffId, countColour);
    button.setColour (juce::TextButton::textColourOnId, countColour);
    button.getProperties().set ("borderUsesButtonColour", true);
}

// Loads a key into the panel. It also clears the failure text, so setMessage has to be called
// after it.
void BatchReviewComponent::setItem (int newKey, int newIndex, int newCount, const juce::String& name)
{
    key = newKey;
    index = newIndex;
    count = newCount;
    message.clear();
    // No change notification is sent, which is why updateSaveButton is called explicitly below.
    nameField.setText (name.trim(), juce::dontSendNotification);
    // The index counts from 0: of 3 keys, index 1 gives SAVE & NEXT and index 2 gives SAVE &
    // FINISH.
    saveButton.setButtonText (index + 1 < count ? "SAVE & NEXT" : "SAVE & FINISH");
    preview = actions.loadPreview != nullptr ? actions.loadPreview() : BatchReviewPreview();
    updateSaveButton();
    updatePlayButton();
    repaint();

    // Focus waits for a later turn of the message loop, since the panel may not be on screen yet
    // and a component must be showing to take it. The safe pointer covers a panel deleted in the
    // meantime.
    juce::MessageManager::callAsync ([safe = SafePointer<BatchReviewComponent> (this)]
    {
        if (safe != nullptr && safe->isShowing())
        {
            safe->nameField.grabKeyboardFocus();
            safe->nameField.selectAll();
        }
    });
}

void BatchReviewComponent::updatePlayButton()
{
    const auto playing = actions.isPlaying != nullptr && actions.isPlaying();
    playButton.setButtonText (playing ? "STOP" : "PLAY");
}

void BatchReviewComponent::updateSaveButton()
{
    saveButton.setEnabled (nameField.getText().trim().isNotEmpty());
}

void BatchReviewComponent::saveAndContinue()
{
    const auto name = nameField.getText().trim();

    // Checked again here because the Return key comes straight to this method, past the disabled
    // button.
    if (name.isNotEmpty() && actions.save != nullptr)
        actions.save (name);
}

void BatchReviewComponent::setMessage (const juce::String& text)
{
    message = text;
    repaint();
}

//==============================================================================
void BatchReviewComponent::resized()
{
    const auto s = scale();
    playButton.setBounds (toPixels ({ 147.0f, 321.0f, 84.0f, 24.0f }, s));
    nameField.setBounds (toPixels ({ 238.0f, 321.0f, 192.0f, 24.0f }, s));
    saveButton.setBounds (toPixels ({ 437.0f, 321.0f, 116.0f, 24.0f }, s));

    const auto font = typingFont (11.0f * s, juce::Font::bold);
    nameField.setFont (font);
    // setFont affects only text entered later; this call also restyles the name already in the
    // field.
    nameField.applyFontToAllText (font);
    // The top indent centres the line: a field 24 high with a font 11 high gives 13 / 2, so 6. The
    // lower bound keeps it from going negative when the font is taller than the field.
    nameField.setIndents (juce::roundToInt (6.0f * s), juce::jmax (0, (nameField.getHeight() - juce::roundToInt (font.getHeight())) / 2));
}

void BatchReviewComponent::paint (juce::Graphics& g)
{
    // From here on all coordinates are design units, including those of the integer text
    // rectangles.
    g.addTransform (juce::AffineTransform::scale (scale()));

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x9e));
    // Covers the whole design area, dimming the editor behind the panel.
    g.fillRect (0.0f, 0.0f, 700.0f, 573.0f);

    const auto panel = panelArea();
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xf7));
    g.fillRoundedRectangle (panel, 5.0f);
    g.setColour (panelWash);
    // The panel's rectangle drawn in by 1 on each side, so the tint stays inside the outline.
    g.fillRoundedRectangle ({ 132.0f, 189.0f, 436.0f, 194.0f }, 4.0f);
    g.setColour (panelOutline);
    g.drawRoundedRectangle (panel, 5.0f, 1.0f);

    const juce::Rectangle<float> titleRow { 147.0f, 200.0f, 406.0f, 18.0f };
    const auto progress = juce::String (index + 1) + " / " + juce::String (count);
    const juce::Font titleFont (12.0f, juce::Font::bold);
    // The counter takes at most 40 % of the row, 162.4 of 406 units; the title gets the rest less
    // a gap of 8, so the two cannot overlap.
    const auto progressWidth = juce::jmin (titleRow.getWidth() * 0.4f, titleFont.getStringWidthFloat (progress) + 2.0f);
    g.setFont (titleFont);
    g.setColour (titleColour);
    g.drawFittedText ("BATCH REVIEW", titleRow.withTrimmedRight (progressWidth + 8.0f).toNearestInt(),
                      juce::Justification::centredLeft, 1, 0.72f);
    g.setColour (countColour);
    g.drawFittedText (progress, titleRow.withTrimmedLeft (titleRow.getWidth() - progressWidth).toNearestInt(),
                      juce::Justification::centredRight, 1, 0.72f);

    g.setFont (juce::Font (11.0f));
    g.setColour (keyColour);
    // The last argument numbers middle C's octave as 4, so key 60 reads "C4".
    g.drawFittedText ("MIDI " + juce::String (key) + "  /  " + juce::MidiMessage::getMidiNoteName (key, true, true, 4),
                      juce::Rectangle<int> (147, 221, 406, 15), juce::Justification::centredLeft, 1, 0.72f);

    const auto box = waveformArea();
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xb8));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (boxOutline);
    g.drawRoundedRectangle (box, 3.0f, 0.8f);

    // An empty preview, as when no loader is set, or lists of unequal length draw no waveform.
    if (const auto n = preview.maximum.size(); n > 0 && n == preview.minimum.size())
    {
        // Spreads the points over the full box width: 512 points make 511 steps of about 0.79
        // units, ending at 553. The lower bound avoids dividing by zero for a single point.
        const auto step = 406.0f / (float) juce::jmax ((size_t) 1, n - 1);
        juce::Path wave;
        wave.startNewSubPath (147.0f, waveCentre - waveGain * preview.maximum[0]);

        for (size_t i = 1; i < n; ++i)
            wave.lineTo (147.0f + (float) i * step, waveCentre - waveGain * preview.maximum[i]);

        // Returns from right to left along the minima, so that closing the path encloses the band
        // between both curves. Testing before decrementing lets the unsigned index reach 0 without
        // the loop running past it.
        for (size_t i = n; i-- > 0;)
            wave.lineTo (147.0f + (float) i * step, waveCentre - waveGain * preview.minimum[i]);

        wave.closeSubPath();
        g.setColour (waveColour);
        g.fillPath (wave);
    }

    if (message.isNotEmpty())
    {
        g.setFont (juce::Font (10.0f));
        g.setColour (messageColour);
        g.drawFittedText (message, juce::Rectangle<int> (147, 357, 406, 17), juce::Justification::centredLeft, 1, 0.68f);
    }
}
} // namespace tanvo::editor::instrument
