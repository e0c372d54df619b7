// The browser's web engine helper program: what the engine's own QtWebEngineProcess does, after making the process
// non-dumpable. The engine starts its zygotes and other helper processes by executing this program, and forks its
// renderers from a zygote, so every one of them keeps the flag: no other program of the user can attach to a
// renderer that holds page contents and passwords, or read its memory or environment.

#include "platform/process_hardening.h"

#include <QCoreApplication>

#include <cstdio>
#include <ctime>
#include <vector>

namespace QtWebEngineCore {
int processMain(int argc, const char** argv); // the engine's helper entry point, exported by Qt WebEngine Core
}

namespace sandbox {
struct tm* localtime_override(const time_t* timep);
struct tm* localtime_r_override(const time_t* timep, struct tm* result);
} // namespace sandbox

// As in the engine's own helper: a sandboxed renderer cannot open the time zone files, so the executable replaces
// the C library's local time functions with the engine's, which ask the browser process.
extern "C" {
__attribute__((visibility("default"))) struct tm* localtime(const time_t* timep) noexcept {
    return sandbox::localtime_override(timep);
}
__attribute__((visibility("default"))) struct tm* localtime_r(const time_t* timep, struct tm* result) noexcept {
    return sandbox::localtime_r_override(timep, result);
}
}

int main(int argc, const char** argv) {
    hardenThisProcess();
    // The engine always names the kind of process it wants; run by hand, the program only says what it is.
    if (argc < 2) {
        std::fprintf(stderr, "%s: the web engine's helper program of Ruvo Browser, started by the browser\n",
                     kEngineHelperName);
        return 1;
    }
    // The application object may take arguments out of the list it is given; the engine gets them all.
    std::vector<QByteArray> copies(argv, argv + argc);
    std::vector<char*> arguments;
    for (QByteArray& copy : copies)
        arguments.push_back(copy.data());
    arguments.push_back(nullptr);
    int applicationArgc = argc;
    QCoreApplication application(applicationArgc, arguments.data());
    return QtWebEngineCore::processMain(argc, argv);
}
