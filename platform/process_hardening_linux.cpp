#include "platform/process_hardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

void applyProcessHardening() {
    // Not dumpable: no core dumps and no ptrace attach by other processes of the same user.
    (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const struct rlimit noCore = {0, 0};
    (void)setrlimit(RLIMIT_CORE, &noCore);
}
