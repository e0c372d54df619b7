#pragma once

class QWebEngineProfile;

/// Shows the notifications that pages of `profile` send (once the user has allowed them) on the desktop.
void presentNotificationsOnDesktop(QWebEngineProfile* profile);
