// Any "vault.bin" must be refused cleanly by unlock. To keep runs fast the harness lowers the Argon2id cost a
// version-2 header asks for to the smallest accepted values; everything the parser sees before and after the
// derivation is still the fuzzer's.
#include "platform/file_ops.h"
#include "storage/vault_store.h"

#include <QByteArray>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (input.startsWith("RUVO1"))
        return 0; // a fixed 200,000-round PBKDF2 per input is too slow to fuzz; the tests cover version 1
    if (input.size() >= 19 && input.startsWith("RUVO2") && input.at(6) == 1)
        input.replace(7, 12, QByteArray("\x00\x00\x20\x00\x00\x00\x00\x01\x00\x00\x00\x01", 12));
    if (input.size() >= 19 && input.startsWith("RUVO2") && input.at(6) == 2)
        input.replace(11, 4, QByteArray("\x00\x01\x86\xa0", 4));
    const QString path = dir.filePath("vault.bin");
    if (!writePrivateFile(path, input))
        return 0;
    VaultStore vault(path, true);
    (void)vault.unlock(QStringLiteral("fuzz"));
    return 0;
}
