/*
 * Keeps the bookmark list in one of two files in the same folder: a plain JSON array at the given
 * path, or the same array sealed under a key as "bookmarks.bin". While unlocked, m_cache holds the
 * list and every change goes through save, which writes the sealed file when one exists and the
 * plain file otherwise. While a sealed file exists and no key has opened it, reads return nothing
 * and changes are refused. unlock picks the form: it opens the sealed file, merges in plain
 * bookmarks by url, then either seals the result or writes it back as plain, keeping the replaced
 * file as a backup.
 */
#include "storage/bookmarks_store.h"

#include "crypto/seal.h"
#include "platform/file_ops.h"
#include "storage/store_files.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>

namespace {

// Passed with the key to every seal and open of the bookmark file, so both calls must use this
// same value.
const QByteArray kBookmarksLabel = QByteArrayLiteral("ruvo/bookmarks");

// Each array element becomes a Bookmark whatever its shape; a non-object element or a missing
// field gives empty strings. Input that is not a JSON array gives an empty list, and wasArray lets
// the caller tell that apart from a valid empty array.
QList<Bookmark> parseBookmarks(const QByteArray& json, bool* wasArray = nullptr) {
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (wasArray)
        *wasArray = doc.isArray();
    QList<Bookmark> list;
    const QJsonArray array = doc.array();
    for (const QJsonValue& value : array) {
        const QJsonObject object = value.toObject();
        list.append({object.value(QStringLiteral("title")).toString(), object.value(QStringLiteral("url")).toString()});
    }
    return list;
}

QByteArray serialiseBookmarks(const QList<Bookmark>& list, QJsonDocument::JsonFormat format) {
    QJsonArray array;
    for (const Bookmark& b : list)
        array.append(QJsonObject{{QStringLiteral("title"), b.title}, {QStringLiteral("url"), b.url}});
    return QJsonDocument(array).toJson(format);
}

// Duplicates are judged by exact url only; titles are ignored.
bool containsUrl(const QList<Bookmark>& list, const QString& url) {
    return std::any_of(list.cbegin(), list.cend(), [&](const Bookmark& b) { return b.url == url; });
}

} // namespace

// Uses the same serialisation as the files: indented like the plain file, compact like the sealed
// plaintext.
QByteArray BookmarksStore::toJson(const QList<Bookmark>& list, bool indented) {
    return serialiseBookmarks(list, indented ? QJsonDocument::Indented : QJsonDocument::Compact);
}

QString BookmarksStore::defaultPlainPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/bookmarks.json");
}

// The sealed path is built from the plain path's folder, e.g. "/cfg/bookmarks.json" gives
// "/cfg/bookmarks.bin".
BookmarksStore::BookmarksStore(const QString& plainPath)
    : m_plainPath(plainPath), m_sealedPath(QFileInfo(plainPath).absolutePath() + QStringLiteral("/bookmarks.bin")) {
    (void)makePrivateFolder(QFileInfo(plainPath).absolutePath());
    hardenFile(m_plainPath);
    hardenFile(m_sealedPath);
    shredStaleTemporaries(m_plainPath);
    shredStaleTemporaries(m_sealedPath);
}

BookmarksStore::~BookmarksStore() = default;

bool BookmarksStore::hasSealedFile() const {
    return pathExists(m_sealedPath);
}

// Without a sealed file the store is never locked, even before any unlock.
bool BookmarksStore::isLocked() const {
    return !m_unlocked && hasSealedFile();
}

// Three outcomes: Missing gives an empty list and leaves why untouched; Read means a JSON array
// (possibly empty); Damaged means the file could not be read or held no array. why is filled by
// readFileBytes on a failed read and replaced here when the content is not an array.
QList<Bookmark> BookmarksStore::readPlain(PlainFile* state, QString* why) const {
    const auto report = [&](PlainFile value) {
        if (state)
            *state = value;
    };
    if (!pathExists(m_plainPath)) {
        report(PlainFile::Missing);
        return {};
    }
    bool opened = false;
    const QByteArray bytes = readFileBytes(m_plainPath, &opened, why);
    bool wasArray = false;
    const QList<Bookmark> list = opened ? parseBookmarks(bytes, &wasArray) : QList<Bookmark>{};
    if (opened && !wasArray && why)
        *why = QStringLiteral("%1 holds no bookmark list").arg(QDir::toNativeSeparators(m_plainPath));
    report(wasArray ? PlainFile::Read : PlainFile::Damaged);
    return list;
}

// True when nothing needs moving (file missing or readable) or the damaged file was moved; false
// only when a damaged file stays in place, which stops writePlain from writing over it.
bool BookmarksStore::setAsideDamagedPlain() {
    PlainFile state = PlainFile::Missing;
    QString why;
    (void)readPlain(&state, &why);
    return state != PlainFile::Damaged || !moveAsideUnreadable(m_plainPath, why).isEmpty();
}

bool BookmarksStore::writePlain(const QList<Bookmark>& list) {
    // A damaged file may still hold bookmarks worth recovering by hand: it is kept aside, never written over.
    return setAsideDamagedPlain() && writePrivateFile(m_plainPath, serialiseBookmarks(list, QJsonDocument::Indented));
}

// While a sealed file exists and the store is not unlocked, the plain file is not read. Without a
// sealed file, the plain file is read again on every call.
QList<Bookmark> BookmarksStore::bookmarks() const {
    if (m_unlocked)
        return m_cache;
    if (hasSealedFile())
        return {};
    return readPlain();
}

// Without a key nothing is written. The serialised plaintext is wiped after sealing, and an empty
// container counts as failure, leaving the old sealed file as it was.
bool BookmarksStore::sealList(const QList<Bookmark>& list) {
    if (m_key.isEmpty())
        return false;
    QByteArray plaintext = serialiseBookmarks(list, QJsonDocument::Compact);
    const QByteArray container = sealContainer(m_key, kBookmarksLabel, plaintext);
    cleanse(plaintext);
    return !container.isEmpty() && writePrivateFile(m_sealedPath, container);
}

// m_cache is updated only after a successful write, so after a failure the cache still matches the
// file on disk.
bool BookmarksStore::save(const QList<Bookmark>& list) {
    if (m_unlocked && hasSealedFile()) {
        if (!sealList(list))
            return false;
        m_cache = list;
        return true;
    }
    if (!writePlain(list))
        return false;
    if (m_unlocked)
        m_cache = list;
    return true;
}

// Adding a url that is already present succeeds without writing and keeps the existing title.
bool BookmarksStore::add(const Bookmark& bookmark) {
    if (isLocked())
        return false;
    QList<Bookmark> list = m_unlocked ? m_cache : readPlain();
    if (containsUrl(list, bookmark.url))
        return true;
    list.append(bookmark);
    return save(list);
}

// Example: with {a} stored and [b, a, b, c] passed, b and c are appended and added is 2. When
// nothing is new, it returns true without writing and added stays 0.
bool BookmarksStore::addAll(const QList<Bookmark>& bookmarks, int* added) {
    if (added)
        *added = 0;
    if (isLocked())
        return false;
    QList<Bookmark> list = m_unlocked ? m_cache : readPlain();
    QSet<QString> present;
    for (const Bookmark& b : std::as_const(list))
        present.insert(b.url);
    const qsizetype before = list.size();
    for (const Bookmark& b : bookmarks) {
        if (!present.contains(b.url)) {
            present.insert(b.url);
            list.append(b);
        }
    }
    if (list.size() == before)
        return true;
    if (!save(list))
        return false;
    if (added)
        *added = int(list.size() - before);
    return true;
}

// Removes every entry with this url, and saves even when none matched.
bool BookmarksStore::remove(const QString& url) {
    if (isLocked())
        return false;
    QList<Bookmark> list = m_unlocked ? m_cache : readPlain();
    list.removeIf([&](const Bookmark& b) { return b.url == url; });
    return save(list);
}

void BookmarksStore::unlock(const SecureBuffer& subkey, bool lockBookmarks) {
    // Any earlier cache and unlocked state is dropped first, so every early return below leaves
    // the store not unlocked.
    m_cache.clear();
    m_unlocked = false;
    if (!m_key.assign(subkey.data(), subkey.size()) || m_key.isEmpty()) {
        m_key.clear();
        return;
    }

    if (hasSealedFile()) {
        QString why;
        const QByteArray container = readFileBytes(m_sealedPath, nullptr, &why);
        QByteArray plaintext;
        // Once the sealed file has opened and parsed as an array, the ".plain.bak" kept from an
        // earlier sealing is shredded.
        if (openContainer(m_key, kBookmarksLabel, container, plaintext)) {
            bool wasArray = false;
            m_cache = parseBookmarks(plaintext, &wasArray);
            cleanse(plaintext);
            if (wasArray)
                shredWithBackups(m_plainPath + QStringLiteral(".plain.bak"));
        } else if (moveAsideUnreadable(m_sealedPath, why).isEmpty()) {
            // The unreadable file could not be moved aside: stay locked rather than risk writing over it.
            m_key.clear();
            return;
        }
    }

    // A plain file that cannot be read or parsed holds nothing to merge and must not be taken for the plain list
    // that sealing replaces (its ".plain.bak" is shredded at the next unlock): it is kept aside instead.
    PlainFile plainState = PlainFile::Missing;
    QString why;
    const QList<Bookmark> plain = readPlain(&plainState, &why);
    if (plainState == PlainFile::Damaged)
        (void)moveAsideUnreadable(m_plainPath, why);
    // True for any readable plain file, an empty array included.
    const bool plainExisted = plainState == PlainFile::Read;
    // Plain bookmarks are appended after the sealed ones, skipping urls already present: sealed
    // [a, b] and plain [b, c] give [a, b, c].
    for (const Bookmark& b : plain) {
        if (!containsUrl(m_cache, b.url))
            m_cache.append(b);
    }
    m_unlocked = true;

    if (lockBookmarks) {
        // The sealed file is already current when no plain file was read, so nothing is rewritten.
        if (!plainExisted && hasSealedFile())
            return;
        // With no sealed file and no plain file, this still creates the sealed file from the empty
        // cache. The plain file is moved to ".plain.bak" only after sealing succeeds.
        if (!sealList(m_cache) || !plainExisted)
            return;
        // The plain file is shredded only after the sealed one has opened successfully at a later unlock.
        (void)moveToBackup(m_plainPath, QStringLiteral(".plain.bak"));
    } else {
        // With locking off, the merged list is written plain, and the sealed file is moved to
        // ".bak" only after that write succeeds; a failed write leaves the sealed file in place.
        if (!hasSealedFile())
            return;
        if (!writePlain(m_cache))
            return;
        (void)moveToBackup(m_sealedPath, QStringLiteral(".bak"));
    }
}

// After this, a sealed file makes the store locked again; without one, reads and changes go to the
// plain file.
void BookmarksStore::lock() {
    m_key.clear();
    m_cache.clear();
    m_unlocked = false;
}
