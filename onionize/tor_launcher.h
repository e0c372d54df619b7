#pragma once

// Starting the verified Tor of the bundle on 127.0.0.1:9250 with an empty private configuration, and the files
// through which its control port is found.

#include "onionize/tor_bundle.h"

#include <QByteArray>
#include <QString>

class QProcess;

/// Starts the bundle's Tor for a check that passed and waits until the verified Tor holds the SOCKS port. Returns
/// the running process, owned by the caller, or null with `error` set; a failed start leaves no Tor running.
QProcess* startTor(const TorBundleCheck& check, QString& error);

/// torDataDir + "/control.port": the control address Tor writes once it listens.
QString controlPortFile();
/// torDataDir + "/control_auth_cookie": Tor's control authentication cookie.
QString controlCookieFile();

/// The message for a Tor whose SOCKS port never opened: the base text, then " | " and at most 400 characters of
/// its standard error when there is any, then " | exit N" when it is no longer running.
QString socksNeverOpenedMessage(const QByteArray& standardError, bool exited, int exitCode);
