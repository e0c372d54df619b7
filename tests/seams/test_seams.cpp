/*
 * Keeps a process-wide table of seam values behind one mutex. setTestSeam fills or empties the
 * table, and ruvoTestSeamValue answers from it. When a name is missing from the table,
 * ruvoTestSeamValue reads RUVO_TEST_SEAM_<NAME> once and keeps the value.
 */
#include "tests/seams/test_seams.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>

namespace {

struct Seams {
    QMutex mutex;
    QHash<QByteArray, QByteArray> values;
};

Seams& seams() {
    static Seams s;
    return s;
}

QByteArray environmentName(const char* name) {
    QByteArray env = QByteArray("RUVO_TEST_SEAM_") + QByteArray(name).toUpper();
    env.replace('.', '_');
    env.replace('-', '_');
    return env;
}

} // namespace

void setTestSeam(const char* name, const QString& value) {
    Seams& s = seams();
    QMutexLocker lock(&s.mutex);
    if (value.isEmpty())
        s.values.remove(name);
    else
        s.values.insert(name, value.toUtf8());
}

// The provider the browser code looks for (platform/test_seam.cpp). The returned bytes stay valid until the seam
// is set again.
extern "C" const char* ruvoTestSeamValue(const char* name) {
    Seams& s = seams();
    QMutexLocker lock(&s.mutex);
    auto it = s.values.constFind(name);
    if (it == s.values.constEnd()) {
        const QByteArray env = qgetenv(environmentName(name).constData());
        if (env.isEmpty())
            return nullptr;
        // Caching the environment value gives the returned pointer a home after this call; an
        // empty or unset variable is not cached and yields null.
        it = s.values.insert(name, env);
    }
    return it->constData();
}
