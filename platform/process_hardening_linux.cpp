#include "platform/process_hardening.h"

#include <QByteArray>
#include <QFileInfo>

#include <cstdio>

#include <limits.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The engine's variable for its helper program. Read once, when the engine starts.
constexpr char kHelperVariable[] = "QTWEBENGINEPROCESS_PATH";
bool helperPathSet = false;

QByteArray executableFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return {};
    const QByteArray executable(path, length);
    return executable.left(executable.lastIndexOf('/'));
}

} // namespace

void hardenThisProcess() {
    // Not dumpable: no core dumps, no ptrace attach and no reading of /proc/PID/environ or mem by other processes
    // of the same user. Processes forked from this one inherit it; a program it executes does not.
    (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const struct rlimit noCore = {0, 0};
    (void)setrlimit(RLIMIT_CORE, &noCore);
}

void applyProcessHardening() {
    hardenThisProcess();
    // The engine executes its helper program, which resets the flag; renderers are forked from a zygote and keep
    // it. So the helper program must harden itself, and the engine's own one does not.
    const QByteArray folder = executableFolder();
    const QByteArray helper = folder + '/' + kEngineHelperName;
    if (folder.isEmpty() || !QFileInfo(QString::fromLocal8Bit(helper)).isExecutable()) {
        std::fprintf(stderr, "Ruvo: %s is missing beside the program; the engine's processes are not hardened\n",
                     kEngineHelperName);
        return;
    }
    qputenv(kHelperVariable, helper);
    helperPathSet = true;
}

void forgetEngineHelperPath() {
    if (!helperPathSet)
        return;
    qunsetenv(kHelperVariable);
    helperPathSet = false;
}
