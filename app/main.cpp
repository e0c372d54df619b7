#include <QByteArray>

#include <cstdio>
#include <cstring>

// Options are matched as whole, case-sensitive arguments; the first console option ends the scan.
int main(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Ruvo Browser %s\n", RUVO_VERSION);
            return 0;
        }
    }
    std::fprintf(stderr, "Ruvo: the browser window is not part of this build yet; try --version\n");
    return 1;
}
