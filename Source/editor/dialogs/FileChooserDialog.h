#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tanvo::editor
{
/** A file browser whose name box keeps a name or path the user typed. JUCE's browser puts the
    highlighted row's name back into the box whenever the box loses the focus in open mode, so a
    path typed over a highlighted file (the project the chooser starts on) was swapped for that
    file by the press on Open. Here only a change of the highlighted row fills the box. */
class TypedNameFileBrowser : public juce::FileBrowserComponent
{
public:
    TypedNameFileBrowser (int browserFlags, const juce::File& initialFileOrDirectory, const juce::FileFilter* shownFiles);

    void selectionChanged() override;

private:
    bool nameBoxEditable;
    juce::File lastHighlighted;
};

/** JUCE's chooser dialog around that browser, modal and asynchronous as juce::FileChooser's own
    dialog is; for where the system has no chooser of its own. Destroying it closes the dialog
    without calling back. */
class FileChooserDialog : public std::enable_shared_from_this<FileChooserDialog>
{
public:
    /** flags are juce::FileBrowserComponent's; pattern is a wildcard list such as "*.tanvo". */
    FileChooserDialog (const juce::String& title, const juce::File& initialFile, const juce::String& pattern, int flags);
    ~FileChooserDialog();

    /** Shows the dialog; onClosed gets the chosen file, or none when the user cancelled. The dialog
        is gone by the time it is called. */
    void launch (std::function<void (const juce::File&)> onClosed);

private:
    juce::WildcardFileFilter filter;
    TypedNameFileBrowser browser;
    std::unique_ptr<juce::FileChooserDialogBox> box;
    std::function<void (const juce::File&)> closed;

    JUCE_DECLARE_NON_COPYABLE (FileChooserDialog)
};
} // namespace tanvo::editor
