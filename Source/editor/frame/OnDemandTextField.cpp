/*
 * Creates a text editor on demand and destroys it once hidden, so a reference from open() or get()
 * lasts only until release() drops the field.
 */
#include "editor/frame/OnDemandTextField.h"

namespace tanvo::editor::frame
{
OnDemandTextField::OnDemandTextField (juce::Component& parentComponent, SetUp setUpField)
    : parent (parentComponent), setUp (std::move (setUpField))
{
}

OnDemandTextField::~OnDemandTextField()
{
    // The parent is held by reference and must still be alive here.
    if (field != nullptr)
        parent.removeChildComponent (field.get());
}

juce::TextEditor& OnDemandTextField::open()
{
    if (field == nullptr)
    {
        field = std::make_unique<juce::TextEditor>();

        // Runs for each new field, as nothing set on a dropped one carries over.
        if (setUp != nullptr)
            setUp (*field);

        parent.addChildComponent (*field);
    }

    return *field;
}

void OnDemandTextField::hide()
{
    if (field != nullptr)
        field->setVisible (false);
}

void OnDemandTextField::release()
{
    if (field == nullptr || field->isVisible())
        return;

    parent.removeChildComponent (field.get());
    field.reset();
}
} // namespace tanvo::editor::frame
