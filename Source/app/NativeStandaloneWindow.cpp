#include "NativeStandaloneWindow.h"

#include "PluginEditor.h"
#include "WindowPlacement.h"
#include "editor/frame/UiScaleChoice.h"
#include "editor/look/EditorResources.h"
#include "platform/SettingsFiles.h"

#include <optional>

namespace tanvo
{
namespace
{
/** The bar JUCE's holder expects above the editor while it mutes the inputs: the holder
    starts muted, and the program lifts the mute when it applies an audio setup or the user
    unmutes in its settings window, which the bar's button opens. On a screen too low for the bar
    above the editor it stands beside it, as a column. */
class MutedInputBar : public juce::Component
{
public:
    static constexpr int height = 30;
    static constexpr int besideWidth = 160;

    explicit MutedInputBar (std::function<void()> openSettings)
    {
        setOpaque (true);
        notice.setColour (juce::Label::textColourId, juce::Colours::black);
        settingsButton.onClick = std::move (openSettings);
        addAndMakeVisible (notice);
        addAndMakeVisible (settingsButton);
    }

    void setBeside (bool shouldStandBeside)
    {
        beside = shouldStandBeside;
        notice.setJustificationType (beside ? juce::Justification::topLeft : juce::Justification::centredLeft);
        resized();
        repaint();
    }

    bool isBeside() const noexcept { return beside; }

    void paint (juce::Graphics& g) override
    {
        auto area = getLocalBounds();
        g.setColour (juce::Colours::darkgoldenrod);
        g.fillRect (beside ? area.removeFromLeft (1) : area.removeFromBottom (1));
        g.setColour (juce::Colours::lightgoldenrodyellow);
        g.fillRect (area);
    }

    void resized() override
    {
        auto area = getLocalBounds().reduced (5);

        if (beside)
        {
            // The sentence wraps over a few lines, the button below it.
            area.removeFromLeft (1);
            notice.setBounds (area.removeFromTop (2 * height));
            settingsButton.setBounds (area.removeFromTop (height - 6).withWidth (90).translated (3, 0));
            return;
        }

        settingsButton.setBounds (area.removeFromRight (70));
        notice.setBounds (area);
    }

    juce::Button& getSettingsButton() noexcept { return settingsButton; }

private:
    juce::Label notice { "notification", "Audio input is muted to avoid feedback loop" };
    juce::TextButton settingsButton { "Settings..." };
    bool beside = false;
};

/** The work area of the display the window is on (or will open on), and the window's frame as
    far as the window manager has told it. */
struct WindowRoom
{
    juce::Rectangle<int> userArea;
    juce::BorderSize<int> frame;
};

std::optional<WindowRoom> findWindowRoom (const juce::Component& content)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = nullptr;
    WindowRoom room;

    if (auto* window = content.getTopLevelComponent(); window != nullptr && window->isOnDesktop())
    {
        display = displays.getDisplayForRect (window->getScreenBounds());

        if (auto* peer = window->getPeer())
            if (const auto frame = peer->getFrameSizeIfPresent())
                room.frame = *frame;
    }

    if (display == nullptr)
        display = displays.getPrimaryDisplay();

    if (display == nullptr)
        return std::nullopt;

    room.userArea = display->userArea;
    return room;
}
} // namespace

//==============================================================================
/** The window's content: the muted-input bar over the editor (beside it on a low screen), sized
    to the two. */
class NativeStandaloneWindow::Content : public juce::Component,
                                        private juce::Value::Listener,
                                        private juce::ComponentListener
{
public:
    explicit Content (juce::StandalonePluginHolder& h)
        : holder (h), mutedBar ([this] { openSettingsWindow(); })
    {
        auto* processor = holder.processor.get();
        editor.reset (processor->hasEditor() ? processor->createEditorIfNeeded()
                                             : new juce::GenericAudioProcessorEditor (*processor));

        addChildComponent (mutedBar);

        if (editor != nullptr)
        {
            editor->addComponentListener (this);
            addAndMakeVisible (*editor);
        }

        if (holder.getProcessorHasPotentialFeedbackLoop())
        {
            inputMuted.referTo (holder.getMuteInputValue());
            inputMuted.addListener (this);
            showMutedBar = (bool) inputMuted.getValue();
        }

        mutedBar.setVisible (showMutedBar);
        fitToEditor();
    }

    ~Content() override
    {
        inputMuted.removeListener (this);

        if (editor != nullptr)
        {
            editor->removeComponentListener (this);

            if (auto* processor = holder.processor.get())
                processor->editorBeingDeleted (editor.get());

            editor = nullptr;
        }
    }

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }
    bool isMutedBarVisible() const noexcept { return showMutedBar; }

    /** The bar's "Settings..." button: the program's own settings window, where the mute is shown
        and lifted, rather than JUCE's generic audio dialog. */
    void openSettingsWindow()
    {
        if (auto* productEditor = dynamic_cast<TanvoAudioProcessorEditor*> (editor.get()))
            productEditor->openSettingsWindow();
        else
            holder.showAudioSettingsDialog();
    }

    juce::Button& getMutedBarSettingsButton() noexcept { return mutedBar.getSettingsButton(); }

    void resized() override
    {
        // The editor decides its own size (its UI scale) and the window follows it; a window
        // manager that makes the window larger gets background beside the editor.
        auto area = getLocalBounds();

        if (editor != nullptr)
            area = area.withWidth (editor->getWidth());

        if (showMutedBar && mutedBar.isBeside() && editor != nullptr)
            mutedBar.setBounds (area.getRight(), area.getY(), MutedInputBar::besideWidth, editor->getHeight());
        else if (showMutedBar)
            mutedBar.setBounds (area.removeFromTop (MutedInputBar::height));

        if (editor != nullptr)
            editor->setTopLeftPosition (area.getTopLeft());
    }

private:
    void valueChanged (juce::Value& value) override
    {
        showMutedBar = (bool) value.getValue();
        mutedBar.setVisible (showMutedBar);
        fitToEditor();
        resized();
    }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            fitToEditor();
    }

    void fitToEditor()
    {
        if (editor == nullptr)
            return;

        // Above the editor the bar would push its bottom row (the status line, the project and
        // Settings buttons) off a low screen for as long as the input stays muted: there it
        // stands beside the editor, which the screen's width has room for.
        const auto beside = showMutedBar && ! mutedBarFitsAbove (editor->getHeight(), findWindowRoom (*this));
        mutedBar.setBeside (beside);

        if (beside)
            setSize (editor->getWidth() + MutedInputBar::besideWidth, editor->getHeight());
        else
            setSize (editor->getWidth(), editor->getHeight() + (showMutedBar ? MutedInputBar::height : 0));
    }

    static bool mutedBarFitsAbove (int editorHeight, const std::optional<WindowRoom>& room)
    {
        if (! room.has_value())
            return true;

        // A frame not told yet counts as the allowance the UI scale gives one.
        const auto allowance = tanvo::editor::makeDisplayRoom (room->userArea, room->frame, {}).verticalAllowance;
        return editorHeight + MutedInputBar::height + allowance <= room->userArea.getHeight();
    }

    juce::StandalonePluginHolder& holder;
    MutedInputBar mutedBar;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Value inputMuted;
    bool showMutedBar = false;

    JUCE_DECLARE_NON_COPYABLE (Content)
};

//==============================================================================
NativeStandaloneWindow::NativeStandaloneWindow (const juce::String& title, juce::Colour backgroundColour,
                                                std::unique_ptr<juce::StandalonePluginHolder> holder)
    : juce::DocumentWindow (title, backgroundColour, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      pluginHolder (std::move (holder))
{
    jassert (pluginHolder != nullptr);

    // The program's faces become the default before the native title bar makes the window's peer
    // afresh: the look-and-feel change this sends the window reaches a peer that is replaced.
    tanvo::editor::registerInterTypeface();
    setUsingNativeTitleBar (true);
    setWantsKeyboardFocus (true);

    // The editor's constructor runs here.
    setContentOwned (new Content (*pluginHolder), true);

    const auto border = getBorderThickness();
    const auto* content = getContentComponent();
    const juce::Point<int> size (content->getWidth() + border.getLeftAndRight(),
                                 content->getHeight() + border.getTopAndBottom());

    std::vector<DisplayArea> displays;

    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        displays.push_back ({ display.totalArea, display.userArea, display.isMain });

    juce::Point<int> stored (appSettingsKeys::windowPositionNotStored, appSettingsKeys::windowPositionNotStored);

    if (auto* settings = pluginHolder->settings.get())
        stored = { settings->getIntValue (appSettingsKeys::windowX, appSettingsKeys::windowPositionNotStored),
                   settings->getIntValue (appSettingsKeys::windowY, appSettingsKeys::windowPositionNotStored) };

    setBounds (placeMainWindow (stored, appSettingsKeys::windowPositionNotStored, size, displays));

    if (auto* editor = getContent()->getEditor())
        setResizable (editor->isResizable(), false);

    postFocusEditor (false);
}

NativeStandaloneWindow::~NativeStandaloneWindow()
{
    releasePluginHolder();
}

std::unique_ptr<juce::StandalonePluginHolder> NativeStandaloneWindow::releasePluginHolder()
{
    if (pluginHolder == nullptr)
        return nullptr;

    if (auto* settings = pluginHolder->settings.get())
    {
        settings->setValue (appSettingsKeys::windowX, getX());
        settings->setValue (appSettingsKeys::windowY, getY());
    }

    pluginHolder->stopPlaying();
    clearContentComponent();
    return std::move (pluginHolder);
}

NativeStandaloneWindow::Content* NativeStandaloneWindow::getContent() const
{
    return dynamic_cast<Content*> (getContentComponent());
}

TanvoAudioProcessorEditor* NativeStandaloneWindow::getProductEditor() const
{
    if (pluginHolder == nullptr || pluginHolder->processor == nullptr)
        return nullptr;

    return dynamic_cast<TanvoAudioProcessorEditor*> (pluginHolder->processor->getActiveEditor());
}

bool NativeStandaloneWindow::isMutedInputBarVisible() const
{
    const auto* content = getContent();
    return content != nullptr && content->isMutedBarVisible();
}

juce::Button* NativeStandaloneWindow::getMutedInputBarSettingsButton() const
{
    auto* content = getContent();
    return content != nullptr ? &content->getMutedBarSettingsButton() : nullptr;
}

bool NativeStandaloneWindow::keyPressed (const juce::KeyPress& key)
{
    auto* editor = getProductEditor();

    if (editor == nullptr)
        return false;

    // A key typed inside the editor has passed through it on its way up to the window already.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (focused == editor || editor->isParentOf (focused))
        return false;

    return editor->keyPressed (key);
}

void NativeStandaloneWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();

    if (isActiveWindow())
        postFocusEditor (true);
}

void NativeStandaloneWindow::closeButtonPressed()
{
    // The quit request, with its unsaved-changes prompt, rather than JUCE's own close handling.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void NativeStandaloneWindow::focusEditor()
{
    auto* editor = getProductEditor();

    if (editor == nullptr || ! editor->isShowing())
        return;

    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (focused != editor && ! editor->isParentOf (focused))
        editor->grabKeyboardFocus();
}

void NativeStandaloneWindow::postFocusEditor (bool onlyWhileActive)
{
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<NativeStandaloneWindow> (this), onlyWhileActive]
    {
        if (safeThis != nullptr && (! onlyWhileActive || safeThis->isActiveWindow()))
            safeThis->focusEditor();
    });
}
} // namespace tanvo
