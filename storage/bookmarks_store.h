#pragma once

#include "crypto/secure_buffer.h"

#include <QList>
#include <QString>

struct Bookmark {
    QString title;
    QString url;
};

/// The bookmark list: plain "bookmarks.json" without a vault, or sealed "bookmarks.bin" under the vault's
/// bookmark subkey when bookmark locking is on. Converts between the two forms on every unlock.
class BookmarksStore {
public:
    explicit BookmarksStore(const QString& plainPath);
    ~BookmarksStore();
    BookmarksStore(const BookmarksStore&) = delete;
    BookmarksStore& operator=(const BookmarksStore&) = delete;

    QList<Bookmark> bookmarks() const;
    bool isLocked() const;
    bool hasSealedFile() const;
    bool isUnlocked() const { return m_unlocked; }
    [[nodiscard]] bool add(const Bookmark& bookmark);
    /// Adds, in order, every bookmark whose url is not present yet, with a single write; `added` counts them.
    [[nodiscard]] bool addAll(const QList<Bookmark>& bookmarks, int* added = nullptr);
    [[nodiscard]] bool remove(const QString& url);
    void unlock(const SecureBuffer& subkey, bool lockBookmarks);
    void lock();

    QString plainPath() const { return m_plainPath; }
    QString sealedPath() const { return m_sealedPath; }
    /// The default location: the application config folder + "/bookmarks.json".
    static QString defaultPlainPath();
    /// The list in the file form: a JSON array of {"title", "url"} objects.
    static QByteArray toJson(const QList<Bookmark>& list, bool indented);

private:
    enum class PlainFile { Missing, Read, Damaged };

    bool save(const QList<Bookmark>& list);
    bool sealList(const QList<Bookmark>& list);
    bool writePlain(const QList<Bookmark>& list);
    /// The plain list; a file that cannot be read or holds no JSON array reads as empty and counts as damaged.
    QList<Bookmark> readPlain(PlainFile* state = nullptr, QString* why = nullptr) const;
    /// Moves a damaged "bookmarks.json" aside; false when one is there and could not be moved.
    bool setAsideDamagedPlain();

    QString m_plainPath;
    QString m_sealedPath;
    SecureBuffer m_key;
    QList<Bookmark> m_cache;
    bool m_unlocked = false;
};
