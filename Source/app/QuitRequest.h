#pragma once

#include "EditorProjectActions.h"

/** The application's answer to a quit request: open modal components are closed first and
    the request comes back 100 ms later; then the editor may offer to save unsaved changes
    (waiting for a running operation); then the program quits. */
namespace tanvo
{
class QuitRequest
{
public:
    /** What the request needs of the application. */
    class Environment
    {
    public:
        virtual ~Environment() = default;

        /** Dismisses every modal component; true when there were any. */
        virtual bool dismissModalComponents() = 0;

        /** Makes a new quit request of the application after that long. */
        virtual void requestQuitAfter (int milliseconds) = 0;

        /** The editor, when there is one that can prompt. */
        virtual EditorProjectActions* findEditor() = 0;

        /** Ends the message loop; the application then shuts down. */
        virtual void quitNow() = 0;
    };

    static constexpr int modalRetryMilliseconds = 100;

    explicit QuitRequest (Environment& applicationEnvironment) noexcept : environment (applicationEnvironment) {}

    /** One quit request (the close button, the system, a repeated request). */
    void request();

    /** Set once the user has saved or discarded at the prompt; never cleared. */
    bool isConfirmed() const noexcept { return quitConfirmed; }

private:
    void confirmQuit();

    Environment& environment;
    bool quitConfirmed = false;
};
} // namespace tanvo
