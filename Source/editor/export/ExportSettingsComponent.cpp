/*
 * Shows the export options as a modal-looking panel and keeps the choices in a model. Each control
 * writes its choice to the model; where one choice affects others, the controls are then refilled
 * from the model, which decides items, texts and enabled states. Those refills send no
 * notifications, otherwise they would come back as user choices. The layout is a chain in which
 * the content area derives from the panel, the options box from the content and the explanation
 * from the options, all scaled by the dialog's own width.
 */
#include "editor/export/ExportSettingsComponent.h"

#include "editor/dialogs/DialogPanel.h"

namespace tanvo::editor::exports
{
namespace
{
const juce::Colour accent (0xffd9c186);
const juce::Colour lightText (0xfff6f1e2);

// Stores the text as a property on the component, under the same key that the name prompt uses.
void setHelp (juce::Component& c, const char* text)
{
    c.getProperties().set ("helpText", juce::String (text));
}

// Rounds one length at a time. Callers add up units before scaling where they can, so that
// rounding errors do not pile up.
int scaled (float units, float k) noexcept
{
    return juce::roundToInt (units * k);
}
} // namespace

ExportSettingsComponent::ExportSettingsComponent (const TanvoAudioProcessor::ExportSettings& initial, bool editsPending,
                                                  ExportCallback exportCallback, std::function<void()> cancelCallback)
    : model (initial), pendingEdits (editsPending), onExport (std::move (exportCallback)), onCancel (std::move (cancelCallback))
{
    setLookAndFeel (&lookAndFeel);
    setOpaque (false);
    // Clicks on the dimmed area stop at this dialog and do not reach components beneath it.
    setInterceptsMouseClicks (true, true);

    styleControls();
    attachHelpTexts();
    connectControls();

    // Needs the format already taken from the model, since the list of bit depths is asked from
    // there and not from the format box.
    rebuildBitDepthBox();
    activeSlotsToggle.setToggleState (model.getSettings().exportSlots, juce::dontSendNotification);
    mixToggle.setToggleState (model.getSettings().exportMix, juce::dontSendNotification);

    // The note's text and colour are set once from pendingEdits; changing a format or a toggle
    // leaves them alone.
    noteLabel.setText (ExportSettingsModel::getNoteText (pendingEdits), juce::dontSendNotification);
    noteLabel.setColour (juce::Label::textColourId, ExportSettingsModel::getNoteColour (pendingEdits));
    noteLabel.setJustificationType (juce::Justification::centredLeft);
    noteLabel.setBorderSize ({});
    noteLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (noteLabel);

    updateToggles();
}

// The dialog's colours on each control, added to the dialog in this order.
void ExportSettingsComponent::styleControls()
{
    for (auto* label : { &sampleRateLabel, &bitDepthLabel, &formatLabel })
    {
        label->setColour (juce::Label::textColourId, juce::Colour (0xf0f6f1e2));
        label->setJustificationType (juce::Justification::centredRight);
        label->setMinimumHorizontalScale (0.8f);
        // These labels take the mouse themselves and carry the same help text as their boxes;
        // noteLabel has no help text and lets clicks through.
        label->setInterceptsMouseClicks (true, false);
        addAndMakeVisible (*label);
    }

    for (auto* box : { &sampleRateBox, &bitDepthBox, &formatBox })
    {
        box->setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x94000000));
        box->setColour (juce::ComboBox::outlineColourId, juce::Colour (0xc2d9c186));
        box->setColour (juce::ComboBox::textColourId, lightText);
        box->setColour (juce::ComboBox::arrowColourId, accent);
        addAndMakeVisible (*box);
    }

    for (auto* toggle : { &activeSlotsToggle, &mixToggle })
    {
        toggle->setColour (juce::ToggleButton::textColourId, juce::Colour (0xf0f6f1e2));
        toggle->setColour (juce::ToggleButton::tickColourId, accent);
        toggle->setColour (juce::ToggleButton::tickDisabledColourId, accent.withAlpha ((juce::uint8) 0x57));
        addAndMakeVisible (*toggle);
    }

    for (auto* button : { &exportButton, &cancelButton })
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        button->setColour (juce::TextButton::textColourOffId, accent);
        button->setColour (juce::TextButton::textColourOnId, accent);
        addAndMakeVisible (*button);
    }
}

void ExportSettingsComponent::attachHelpTexts()
{
    setHelp (sampleRateBox, ExportSettingsModel::rateHelp);
    setHelp (sampleRateLabel, ExportSettingsModel::rateHelp);
    setHelp (bitDepthBox, ExportSettingsModel::bitDepthHelp);
    setHelp (bitDepthLabel, ExportSettingsModel::bitDepthHelp);
    setHelp (formatBox, ExportSettingsModel::formatHelp);
    setHelp (formatLabel, ExportSettingsModel::formatHelp);
    setHelp (activeSlotsToggle, ExportSettingsModel::activeSlotsHelp);
    setHelp (mixToggle, ExportSettingsModel::mixHelp);
    setHelp (exportButton, ExportSettingsModel::exportHelp);
    setHelp (cancelButton, ExportSettingsModel::cancelHelp);
}

// The choices, the initial selection and what each control does.
void ExportSettingsComponent::connectControls()
{
    // Item ids must not be 0, which a ComboBox uses for "nothing selected".
    for (const auto& item : ExportSettingsModel::getRateItems())
        sampleRateBox.addItem (item.text, item.id);

    for (const auto& item : ExportSettingsModel::getFormatItems())
        formatBox.addItem (item.text, item.id);

    // The starting selection is made silently and before the handlers exist, so opening the dialog
    // does not write to the model.
    sampleRateBox.setSelectedId (model.getRateItem(), juce::dontSendNotification);
    formatBox.setSelectedId (model.getFormatItem(), juce::dontSendNotification);

    sampleRateBox.onChange = [this] { model.selectRate (sampleRateBox.getSelectedId()); };
    formatBox.onChange = [this] { formatChanged(); };
    bitDepthBox.onChange = [this] { model.selectBitDepth (bitDepthBox.getSelectedId()); };

    // A click has already flipped its toggle when this runs, so both current states go to the
    // model together. updateToggles then shows the states the model reports, which also settles
    // whether Export is enabled.
    const auto toggleClicked = [this]
    {
        model.setToggles (activeSlotsToggle.getToggleState(), mixToggle.getToggleState());
        updateToggles();
    };
    activeSlotsToggle.onClick = toggleClicked;
    mixToggle.onClick = toggleClicked;

    exportButton.onClick = [this]
    {
        // The settings are collected at the moment of the click, so they contain the latest
        // choices.
        if (onExport != nullptr)
            onExport (model.collect());
    };
    cancelButton.onClick = [this]
    {
        if (onCancel != nullptr)
            onCancel();
    };
}

ExportSettingsComponent::~ExportSettingsComponent()
{
    // Members are destroyed before the Component base, so the pointer to lookAndFeel has to be
    // cleared here first.
    setLookAndFeel (nullptr);
}

void ExportSettingsComponent::rebuildBitDepthBox()
{
    // A notification here would run onChange with id 0 and pass that to the model as the chosen
    // bit depth.
    bitDepthBox.clear (juce::dontSendNotification);

    for (const auto& item : model.getBitDepthItems())
        bitDepthBox.addItem (item.text, item.id);

    // The items have to be in the box before one can be selected by id.
    bitDepthBox.setSelectedId (model.getBitDepthItem(), juce::dontSendNotification);
    bitDepthBox.setEnabled (model.isBitDepthEnabled());
}

void ExportSettingsComponent::updateToggles()
{
    activeSlotsToggle.setButtonText (model.getActiveSlotsText());

    for (auto* toggle : { &activeSlotsToggle, &mixToggle })
        toggle->setEnabled (model.areTogglesEnabled());

    // Silent, so that showing the model's state does not count as another click.
    activeSlotsToggle.setToggleState (model.isActiveSlotsOn(), juce::dontSendNotification);
    mixToggle.setToggleState (model.isMixOn(), juce::dontSendNotification);
    exportButton.setEnabled (model.isExportEnabled());
}

void ExportSettingsComponent::formatChanged()
{
    // The model must learn the format first, because the two refreshes below read their items and
    // states from it. The repaint is for the explanation, which paint draws as plain text and no
    // child component would update.
    model.selectFormat (formatBox.getSelectedId());
    rebuildBitDepthBox();
    updateToggles();
    repaint();
}

//============================================================================== layout and painting
float ExportSettingsComponent::scale() const noexcept
{
    return dialog::scaleForWidth (getWidth());
}

juce::Rectangle<int> ExportSettingsComponent::getPanelBounds() const
{
    const auto k = scale();
    const auto w = scaled (360.0f, k), h = scaled (286.0f, k);
    // With k = 1 in a 700 x 573 area the panel is at 170, 143 and measures 360 x 286; the content
    // inside it is then at 185, 155 with 330 x 262.
    return { (getWidth() - w) / 2, (getHeight() - h) / 2, w, h };
}

juce::Rectangle<int> ExportSettingsComponent::getContentBounds() const
{
    const auto k = scale();
    return getPanelBounds().reduced (scaled (15.0f, k), scaled (12.0f, k));
}

juce::Rectangle<int> ExportSettingsComponent::getOptionsBounds() const
{
    const auto k = scale();
    const auto content = getContentBounds();
    // Skips the 20-unit title row that paint draws and a 5-unit gap. Changing the title height
    // there means changing it here.
    return { content.getX(), content.getY() + scaled (20.0f + 5.0f, k), content.getWidth(), scaled (132.0f, k) };
}

juce::Rectangle<int> ExportSettingsComponent::getExplanationBounds() const
{
    const auto k = scale();
    const auto options = getOptionsBounds();
    return { options.getX(), options.getBottom() + scaled (6.0f, k), options.getWidth(), scaled (30.0f, k) };
}

void ExportSettingsComponent::resized()
{
    const auto k = scale();
    lookAndFeel.setCurrentFontHeight (11.0f * k);

    const auto content = getContentBounds();
    const auto inner = getOptionsBounds().reduced (scaled (12.0f, k), scaled (8.0f, k));
    const auto labelWidth = scaled (92.0f, k), gap = scaled (9.0f, k), rowHeight = scaled (25.0f, k);
    juce::Label* labels[] { &sampleRateLabel, &bitDepthLabel, &formatLabel };
    juce::ComboBox* boxes[] { &sampleRateBox, &bitDepthBox, &formatBox };

    for (int row = 0; row < 3; ++row)
    {
        // The whole offset is scaled instead of adding up rounded rows. At k = 1.25 one step of 29
        // becomes 36, and three of those make 108, while the toggle row at 87 units lands on 109.
        const auto y = inner.getY() + scaled (29.0f * (float) row, k);
        labels[row]->setFont (juce::Font (11.0f * k, juce::Font::bold));
        labels[row]->setBounds (inner.getX(), y, labelWidth, rowHeight);
        boxes[row]->setBounds (inner.getX() + labelWidth + gap, y, inner.getWidth() - labelWidth - gap, rowHeight);
    }

    const auto toggleX = inner.getX() + labelWidth + gap;
    const auto toggleWidth = inner.getRight() - toggleX;
    const auto toggleY = inner.getY() + scaled (3.0f * 29.0f, k);
    activeSlotsToggle.setBounds (toggleX, toggleY, toggleWidth / 2, scaled (22.0f, k));
    // The second toggle takes the remainder, so an odd width loses no pixel: 205 splits into 102
    // and 103.
    mixToggle.setBounds (toggleX + toggleWidth / 2, toggleY, toggleWidth - toggleWidth / 2, scaled (22.0f, k));

    noteLabel.setFont (juce::Font (10.0f * k));
    noteLabel.setBounds (content.getX(), content.getY() + scaled (190.0f, k), content.getWidth(), scaled (32.0f, k));

    const auto buttonWidth = scaled (92.0f, k), buttonGap = scaled (10.0f, k), buttonHeight = scaled (24.0f, k);
    // At k = 1 the pair is 2 * 92 + 10 = 194 wide, so Cancel starts 97 left of the centre and
    // Export 5 right of it.
    const auto pairX = content.getCentreX() - (2 * buttonWidth + buttonGap) / 2;
    cancelButton.setBounds (pairX, content.getBottom() - buttonHeight, buttonWidth, buttonHeight);
    exportButton.setBounds (pairX + buttonWidth + buttonGap, content.getBottom() - buttonHeight, buttonWidth, buttonHeight);
}

void ExportSettingsComponent::paint (juce::Graphics& g)
{
    const auto k = scale();
    g.fillAll (juce::Colour (0xa3000000));

    const auto panel = getPanelBounds().toFloat();
    g.setColour (juce::Colour (0xfa151714));
    g.fillRoundedRectangle (panel, 7.0f * k);
    g.setColour (juce::Colour (0xe0d9c186));
    // An outline is drawn half on each side of its path; moving the path in by half a pixel keeps
    // a 1-pixel line inside the panel. The line never gets thinner than 1 pixel at small scales.
    g.drawRoundedRectangle (panel.reduced (0.5f), 7.0f * k, juce::jmax (1.0f, k));

    const auto content = getContentBounds();
    g.setColour (juce::Colour (0xf5d9c186));
    g.setFont (juce::Font (11.0f * k, juce::Font::bold));
    g.drawFittedText ("EXPORT SETTINGS", content.withHeight (scaled (20.0f, k)), juce::Justification::centredLeft, 1, 0.78f);

    const auto options = getOptionsBounds().toFloat();
    g.setColour (juce::Colour (0x6b000000));
    g.fillRoundedRectangle (options, 4.0f * k);
    g.setColour (juce::Colour (0x70d9c186));
    g.drawRoundedRectangle (options.reduced (0.5f), 4.0f * k, juce::jmax (1.0f, k));

    g.setColour (juce::Colour (0xb2f6f1e2));
    g.setFont (juce::Font (10.0f * k));
    // The text is asked from the model at each paint and may take two lines, squeezed to 72
    // percent of its width before it is cut short.
    g.drawFittedText (model.getExplanation(), getExplanationBounds(), juce::Justification::centredLeft, 2, 0.72f);
}
} // namespace tanvo::editor::exports
