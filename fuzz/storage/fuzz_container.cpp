// Sealed containers ("settings.bin", "bookmarks.bin") are read from disk: any bytes must be refused cleanly.
#include "crypto/seal.h"
#include "crypto/secure_buffer.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SecureBuffer key;
    static const bool ready = [] {
        const QByteArray raw(32, 'f');
        return key.assign(raw.constData(), 32);
    }();
    if (!ready)
        return 0;
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray plaintext;
    (void)openContainer(key, "ruvo/settings", input, plaintext);
    (void)openContainer(key, "ruvo/bookmarks", input, plaintext);
    (void)aesGcmOpen(key, input, {}, &plaintext);
    return 0;
}
