#include "editor/dialogs/FileChooserDialog.h"

#include <utility>

namespace tanvo::editor
{
namespace
{
/** The file the browser highlights at the start: the initial file, none when it starts on a folder. */
juce::File initiallyHighlighted (const juce::File& initialFileOrDirectory)
{
    return initialFileOrDirectory.isDirectory() ? juce::File() : initialFileOrDirectory;
}
} // namespace

TypedNameFileBrowser::TypedNameFileBrowser (int browserFlags, const juce::File& initialFileOrDirectory, const juce::FileFilter* shownFiles)
    : juce::FileBrowserComponent (browserFlags, initialFileOrDirectory, shownFiles, nullptr),
      nameBoxEditable ((browserFlags & (canSelectMultipleItems | filenameBoxIsReadOnly)) == 0),
      lastHighlighted (initiallyHighlighted (initialFileOrDirectory))
{
}

void TypedNameFileBrowser::selectionChanged()
{
    // The same call comes for the name box losing the focus and for the list's highlight changing;
    // only the latter has a name to put in the box. The initial file's late highlight, once its
    // folder is read, is no change either: its name is in the box from the start.
    const auto highlighted = getHighlightedFile();

    if (nameBoxEditable && highlighted == lastHighlighted)
        return;

    lastHighlighted = highlighted;
    juce::FileBrowserComponent::selectionChanged();
}

FileChooserDialog::FileChooserDialog (const juce::String& title, const juce::File& initialFile, const juce::String& pattern, int flags)
    : filter ((flags & juce::FileBrowserComponent::canSelectFiles) != 0 ? (pattern.containsNonWhitespaceChars() ? pattern : "*") : juce::String(),
              (flags & juce::FileBrowserComponent::canSelectDirectories) != 0 ? "*" : juce::String(), {}),
      browser (flags, initialFile, &filter),
      box (std::make_unique<juce::FileChooserDialogBox> (title, juce::String(), browser,
                                                         (flags & juce::FileBrowserComponent::warnAboutOverwriting) != 0,
                                                         browser.findColour (juce::AlertWindow::backgroundColourId), nullptr))
{
}

FileChooserDialog::~FileChooserDialog()
{
    if (box != nullptr)
        box->exitModalState (0);
}

void FileChooserDialog::launch (std::function<void (const juce::File&)> onClosed)
{
    closed = std::move (onClosed);
    box->centreWithDefaultSize (nullptr);
    auto* whenClosed = juce::ModalCallbackFunction::create ([weak = weak_from_this()] (int result) {
        const auto self = weak.lock();

        if (self == nullptr)
            return;

        const auto chosen = result != 0 && self->browser.getNumSelectedFiles() > 0 ? self->browser.getSelectedFile (0) : juce::File();
        self->box.reset();

        if (auto done = std::exchange (self->closed, nullptr))
            done (chosen);
    });

    box->enterModalState (true, whenClosed, false);
}
} // namespace tanvo::editor
