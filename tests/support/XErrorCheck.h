#pragma once

#include <string>
#include <vector>

/** The X protocol errors of a test process, which nothing would otherwise show: JUCE's own
    handler (which the program has) lets every error pass, and Xlib's default one ends the process.

    Passes only what can happen to a window that has just gone: on the program's connection (JUCE's)
    a BadWindow or BadDrawable naming a window the program had and has closed (a closed menu's
    window that a late request still names), never an id it freed as something else (a pixmap) or
    never had; on the test's own connections (screen reads, messages to the program's windows)
    a BadWindow or BadDrawable, and a BadMatch of an image read of a window not on the screen at
    that moment, which the reader answers by reading again. Every other error is counted, with its
    request, and the test that caused it fails (the listener that the shared test main installs). */
namespace tanvo::test
{
/** Makes the check the process's X error handler. */
void watchXErrors();

/** Opens JUCE's connection to the display that DISPLAY names, unless it is open already, and from
    then on notes each window the program closes. JUCE looks up its X functions as it opens the
    connection, and a window closed before they are watched (here, or at the first check after
    the connection opened) is not known: a late request about it counts. false when JUCE has no
    display. Message thread. */
bool watchProgramWindows();

/** The errors counted since the last call, one description each ("BadMatch ... in X_CopyArea
    ..."), once the program's X connection has had every request so far answered; forgets them. */
std::vector<std::string> takeCountedXErrors();

/** Fails the running test once for each error counted since the last check. */
void failOnCountedXErrors();
} // namespace tanvo::test
