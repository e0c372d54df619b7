#pragma once

// What the Tor control client reports: the circuit that most likely carries the traffic to a site, hop by hop.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace TorControl {

/// One relay of a path; every field is empty when unknown.
struct Relay {
    QString fingerprint; ///< 40 upper-case hexadecimal characters
    QString nickname;
    QString address; ///< IPv4, dotted
    QString country; ///< two upper-case letters
};

/// How fetchCircuit chose the circuit.
enum Pick : int { PickNone = 0, PickStream = 1, PickExit = 2, PickNewest = 3 };

/// Why no circuit was found.
enum ErrorKind : int {
    ErrorNone = 0,
    ErrorUnreachable = 1,
    ErrorNotVerified = 2,
    ErrorCookie = 3,
    ErrorOther = 4,
    ErrorNoCircuit = 5,
};

/// The result of one control-port session.
struct Circuit {
    bool ok = false;
    QString error;
    int errorKind = ErrorNone;
    int pick = PickNone;
    QString id;
    QString detail;           ///< for PickStream the stream target "host:port", as Tor reports it
    QList<Relay> path;        ///< guard first, exit last
    QList<QList<Relay>> legs; ///< the other conflux legs of the same set, each a full path
    QStringList legIds;       ///< Tor's IDs of `legs`, in the same order
    qint64 pid = 0;           ///< the verified Tor that owns the control port
    QDateTime time;           ///< when the session finished; invalid in a default-made value
};

} // namespace TorControl
