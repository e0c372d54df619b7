// "bookmarks.json" is a plain file anyone with access to the profile can edit: any bytes must read cleanly.
#include "platform/file_ops.h"
#include "storage/bookmarks_store.h"

#include <QByteArray>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    static BookmarksStore store(dir.filePath("bookmarks.json"));
    if (!writePrivateFile(store.plainPath(), QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))))
        return 0;
    (void)store.bookmarks();
    return 0;
}
