#pragma once

// Starting the verified Tor of the bundle on 127.0.0.1:9250 with an empty private configuration, and the files
// through which its control port is found.

#include "onionize/tor_bundle.h"

#include <QByteArray>
#include <QString>

class QProcess;

/// Starts the bundle's Tor for a check from verifyTorBundleForStart that passed, from the sealed copies the check
/// holds, in a process group of its own, and waits until the verified Tor holds the SOCKS port. Returns the running
/// process, owned by the caller, or null with `error` set; a failed start leaves nothing it started running.
QProcess* startTor(const TorBundleCheck& check, QString& error);

/// Stops a Tor that startTor returned: asks its whole process group to end (2000 ms at most), kills what is left,
/// deletes the process object and removes the Tor data folder.
void stopTor(QProcess* tor);

/// torDataPath + "/control.port": the control address Tor writes once it listens (the path only; nothing is made).
QString controlPortFile();
/// torDataPath + "/control_auth_cookie": Tor's control authentication cookie.
QString controlCookieFile();

/// The message for a Tor whose SOCKS port never opened: the base text, then " | " and at most 400 characters of
/// its standard error when there is any, then " | exit N" when it is no longer running.
QString socksNeverOpenedMessage(const QByteArray& standardError, bool exited, int exitCode);
