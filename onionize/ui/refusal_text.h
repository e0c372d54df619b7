#pragma once

#include "onionize/tor_session.h"

/// The text key of the message that says why Onionize was refused: the bundle's check, the port held by another
/// program, or a Tor that would not start. Each names only steps that exist on this system.
inline const char* refusalTextKey(TorRefusal refusal) {
    switch (refusal) {
    case TorRefusal::PortHeld:
        return "integrity.port";
    case TorRefusal::StartFailed:
        return "tor.start.body";
    case TorRefusal::Integrity:
    case TorRefusal::None:
        break;
    }
    return "integrity.body.fetch";
}
