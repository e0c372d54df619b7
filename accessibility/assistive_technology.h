#pragma once

// The web engine builds an accessibility tree of every page only when asked to: the tree costs memory and CPU in
// every renderer, so the browser asks for it only when the desktop says that assistive technology is running.

/// Whether the desktop reports assistive technology (a screen reader or another accessibility client) as on. On
/// Linux: the session bus's accessibility bus ("org.a11y.Bus" at "/org/a11y/bus") has "IsEnabled" or
/// "ScreenReaderEnabled" of "org.a11y.Status" true. False without a session bus, without an accessibility bus (it is
/// never started for this question) or without an answer within a second. Needs the application object.
bool assistiveTechnologyOn();

/// Lets the web engine expose page content to the accessibility tree when assistive technology is on; otherwise
/// pages stay out of the tree (the window's own controls are always in it). Runs after the application object
/// exists and before the engine starts, which reads the choice once, at its start.
void exposeWebContentWhenAssistiveTechnologyOn();
