/*
 * Reads the peer's credentials with SO_PEERCRED and compares its uid with this process's effective
 * uid.
 */
#include "desktop/peer_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

bool peerIsSameUser(qintptr descriptor) {
    if (descriptor < 0)
        return false;
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof(credentials))
        return false;
    return credentials.uid == geteuid();
}
