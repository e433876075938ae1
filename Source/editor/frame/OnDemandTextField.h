#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

namespace tanvo::editor::frame
{
/** A typed-entry field of the editor that exists only while it is in use. Every living
    juce::TextEditor keeps JUCE's desktop-wide pointer watch running (ten looks a second at the
    pointer through the X server, each a wake-up of two threads), so fields kept hidden at rest
    would wake the program for nothing.

    open() makes the field when it is missing (set up by the given function, a hidden child of
    the parent on top of its siblings); release() drops it once it is hidden. A field is never
    dropped from inside its own callbacks: release() belongs to the editor's poll. */
class OnDemandTextField
{
public:
    using SetUp = std::function<void (juce::TextEditor&)>;

    OnDemandTextField (juce::Component& parent, SetUp setUp);
    ~OnDemandTextField();

    OnDemandTextField (const OnDemandTextField&) = delete;
    OnDemandTextField& operator= (const OnDemandTextField&) = delete;

    /** The field, made now (hidden) when it is missing. */
    juce::TextEditor& open();
    /** The field, or nullptr while there is none. */
    juce::TextEditor* get() const noexcept { return field.get(); }

    bool isVisible() const noexcept { return field != nullptr && field->isVisible(); }
    /** Hides the field, when there is one. */
    void hide();
    /** Drops the field when it is hidden. */
    void release();

private:
    juce::Component& parent;
    SetUp setUp;
    std::unique_ptr<juce::TextEditor> field;
};
} // namespace tanvo::editor::frame
