// Extension packages (.zip, .crx) are outside input: any bytes must give a result code, and every name handed on
// for writing must stay inside the target folder.
#include "extensions/package_reader.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>

namespace {

// The reader's total limit, lowered so that a zip bomb ends in milliseconds rather than after 512 MiB.
constexpr qint64 kFuzzUnpackedLimit = 4 * 1024 * 1024;

// Checks each name the reader passes on instead of writing it.
class CheckingSink : public PackageSink {
public:
    bool makeFolder(const QString& safeName) override { return check(safeName); }
    bool writeFile(const QString& safeName, const QByteArray& data) override {
        total += data.size();
        if (total > kFuzzUnpackedLimit)
            std::abort();
        return check(safeName);
    }
    qint64 total = 0;

private:
    static bool check(const QString& name) {
        const bool escapes = name.isEmpty() || name.startsWith(QLatin1Char('/')) || name == QLatin1String("..") ||
                             name.startsWith(QLatin1String("../")) || name.contains(QLatin1String("/../")) ||
                             name.endsWith(QLatin1String("/..")) || name.contains(QLatin1Char(':')) ||
                             name.contains(QLatin1Char('\\')) || name.contains(QChar(0));
        if (escapes)
            std::abort();
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    CheckingSink sink;
    const PackageResult result = readPackage(input, sink, kFuzzUnpackedLimit);
    if (int(result) < 0 || int(result) > 4)
        std::abort();
    (void)safeEntryName(QString::fromUtf8(input.left(512)));
    return 0;
}
