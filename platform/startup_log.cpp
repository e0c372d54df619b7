#include "platform/startup_log.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

void startupLog(const QString& text) {
    if (qgetenv("RUVO_STARTUP_LOG") != "1")
        return;
    // The temporary folder is shared: never follow a link planted at the name, and keep the log owner-only.
    const QByteArray path = QFile::encodeName(QDir::tempPath() + QStringLiteral("/ruvo-startup.log"));
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const QByteArray line = text.toUtf8() + '\n';
    // One write call per line, so lines of two processes writing at once interleave only as whole lines.
    (void)!::write(fd, line.constData(), static_cast<size_t>(line.size()));
    ::close(fd);
}
