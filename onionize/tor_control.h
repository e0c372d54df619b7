#pragma once

// The Tor control client: asks the verified Tor of the bundle, through its local control port and with its cookie,
// which circuit carries the traffic to a site, and closes a site's circuit on request. It talks to no control port
// whose listener is not that Tor, and every conversation ends within 8 seconds.

#include "onionize/tor_control_types.h"

#include <QStringList>

#include <functional>

class QObject;

namespace TorControl {

using CircuitCallback = std::function<void(const Circuit&)>;
using CloseCallback = std::function<void(bool closed, const QString& error)>;

/// Reads the circuit that most likely carries the traffic to `host` (may be empty); `exitAddress` is the exit the
/// exit probe saw (may be empty). Starts on the next turn of the event loop; `done` runs at most once, and only
/// while `parent` exists.
void fetchCircuit(QObject* parent, const QString& host, const QString& exitAddress, CircuitCallback done);

/// Closes the circuits with these IDs (a route and its conflux legs), so that the next request builds a new one.
/// A circuit Tor no longer knows counts as closed. Same start, bound and callback rules as fetchCircuit.
void closeCircuits(QObject* parent, const QStringList& ids, CloseCallback done);

} // namespace TorControl
