#include "QuitRequest.h"

namespace tanvo
{
void QuitRequest::request()
{
    if (environment.dismissModalComponents())
    {
        environment.requestQuitAfter (modalRetryMilliseconds);
        return;
    }

    if (! quitConfirmed)
        if (auto* editor = environment.findEditor(); editor != nullptr && editor->hasUnsavedChanges())
        {
            confirmQuit();
            return;
        }

    environment.quitNow();
}

void QuitRequest::confirmQuit()
{
    auto* editor = environment.findEditor();

    if (editor == nullptr)
    {
        environment.quitNow();
        return;
    }

    // The prompt waits, like any project action, for a running operation or capture; each
    // step looks the editor up again, since it may have gone in between.
    editor->deferProjectAction ([this]
    {
        if (auto* current = environment.findEditor())
            current->confirmProjectReplace ([this]
            {
                quitConfirmed = true;
                request();
            }, false);
    });
}
} // namespace tanvo
