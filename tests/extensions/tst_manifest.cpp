// Manifest logic without an engine: which match patterns can run (web pages only), the globs that keep scripts
// away from excluded pages, extension ids, localised texts from _locales, and what a manifest asks for.

#include "extensions/manifest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Creates the parent folders, then returns true only if the file opened and every byte was
// written.
bool write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestManifest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void usablePatterns_data();
    void usablePatterns();
    void exclusions_data();
    void exclusions();
    void ids();
    void localisedTexts();
    void manifests_data();
    void manifests();
};

void TestManifest::usablePatterns_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("usable");
    QTest::newRow("all urls means web pages") << "<all_urls>"
                                              << "*://*/*";
    QTest::newRow("any subdomain") << "*://*.example.com/*"
                                   << "*://*.example.com/*";
    QTest::newRow("port and path") << "https://example.com:8080/a*"
                                   << "https://example.com:8080/a*";
    // A pattern without a path is refused; an empty result means the pattern cannot be used.
    QTest::newRow("no path") << "http://example.com"
                             << "";
    QTest::newRow("file pages") << "file:///*"
                                << "";
    QTest::newRow("internal pages") << "qrc:/*"
                                    << "";
    QTest::newRow("other scheme") << "ftp://example.com/*"
                                  << "";
    // A star is accepted only as the whole leading "*." part of a host, not inside a name.
    QTest::newRow("star inside a host") << "*://exa*mple.com/*"
                                        << "";
    // The whole pattern is refused, even though its first line alone would be usable.
    QTest::newRow("line break") << "https://a.test/*\n// @match qrc:/*"
                                << "";
    QTest::newRow("blank in the host") << "https://a test/*"
                                       << "";
}

void TestManifest::usablePatterns() {
    QFETCH(QString, pattern);
    QFETCH(QString, usable);
    QCOMPARE(usableMatchPattern(pattern), usable);
}

void TestManifest::exclusions_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("globs");
    QTest::newRow("any scheme, a name and below")
        << "*://*.example.com/*"
        << QStringList{"http://example.com/*",     "http://example.com:*/*",   "http://*.example.com/*",
                       "http://*.example.com:*/*", "https://example.com/*",    "https://example.com:*/*",
                       "https://*.example.com/*",  "https://*.example.com:*/*"};
    // An explicit scheme and port leave one glob, the same as the pattern.
    QTest::newRow("one port") << "https://a.test:8080/x*" << QStringList{"https://a.test:8080/x*"};
    // A host of * gets no port variants, so only the two schemes remain.
    QTest::newRow("every host") << "*://*/skip/*" << QStringList{"http://*/skip/*", "https://*/skip/*"};
}

void TestManifest::exclusions() {
    QFETCH(QString, pattern);
    QFETCH(QStringList, globs);
    QCOMPARE(exclusionGlobs(pattern), globs);
}

void TestManifest::ids() {
    // An id from a key is fixed for that key and differs for another key; ids from paths behave
    // the same way for different folders.
    const QString fromKey = extensionIdFromKey(QByteArray("public key bytes"));
    QVERIFY(isExtensionId(fromKey));
    QCOMPARE(extensionIdFromKey(QByteArray("public key bytes")), fromKey);
    QVERIFY(extensionIdFromKey(QByteArray("another key")) != fromKey);
    QVERIFY(isExtensionId(extensionIdFromPath(QStringLiteral("/home/u/ext"))));
    QVERIFY(extensionIdFromPath(QStringLiteral("/home/u/ext")) != extensionIdFromPath(QStringLiteral("/home/u/ext2")));
    // Refused: empty text, a short text, capital letters, a letter past p, and path characters.
    for (const char* text : {"", "abc", "ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP", "qbcdefghijklmnopabcdefghijklmnop",
                             "../cdefghijklmnopabcdefghijklmnop"})
        QVERIFY2(!isExtensionId(QString::fromLatin1(text)), text);
}

void TestManifest::localisedTexts() {
    QTemporaryDir dir;
    QVERIFY(write(dir.filePath(QStringLiteral("_locales/en/messages.json")),
                  R"({"Name": {"message": "Notes"}, "count": {"message": "$N$ notes, $$ and $2",
                      "placeholders": {"n": {"content": "$1"}}}, "only_en": {"message": "English"}})"));
    QVERIFY(write(dir.filePath(QStringLiteral("_locales/de/messages.json")), R"({"name": {"message": "Notizen"}})"));
    QVERIFY(write(dir.filePath(QStringLiteral("_locales/zh_CN/messages.json")), R"({"name": {"message": "笔记"}})"));
    QVERIFY(write(dir.filePath(QStringLiteral("_locales/zh_TW/messages.json")), R"({"name": {"message": "筆記"}})"));

    const LocaleMessages german = loadLocaleMessages(dir.path(), QStringLiteral("en"), QStringLiteral("de"));
    QCOMPARE(german.value(QStringLiteral("name")), QStringLiteral("Notizen"));
    // Keys missing from de fall back to en, the default locale.
    QCOMPARE(german.value(QStringLiteral("only_en")), QStringLiteral("English"));
    // $N$ is replaced by its placeholder's content "$1", matched to "n" regardless of case; "$$"
    // and "$2" are left as they are.
    QCOMPARE(german.value(QStringLiteral("count")), QStringLiteral("$1 notes, $$ and $2"));
    // Asking for "zh" selects zh_CN, not zh_TW.
    QCOMPARE(loadLocaleMessages(dir.path(), QStringLiteral("en"), QStringLiteral("zh")).value(QStringLiteral("name")),
             QStringLiteral("笔记"));
    // fr has no folder, so the default en message is used.
    QCOMPARE(loadLocaleMessages(dir.path(), QStringLiteral("en"), QStringLiteral("fr")).value(QStringLiteral("name")),
             QStringLiteral("Notes"));
    // __MSG_NAME__ matches regardless of case, and an unknown message becomes empty text.
    QCOMPARE(localiseManifestText(QStringLiteral("__MSG_NAME__ (__MSG_missing__)"), german),
             QStringLiteral("Notizen ()"));
}

void TestManifest::manifests_data() {
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<int>("problem");
    QTest::addColumn<int>("groups");
    QTest::addColumn<QStringList>("unsupported");
    QTest::addColumn<QString>("popup");
    // The shared opening of a version 3 manifest; each row appends its remaining fields and the
    // closing brace.
    const QByteArray head = R"({"manifest_version": 3, "name": "n", "version": "1", )";
    // Both content script groups have usable patterns, so both are kept: 2 groups.
    QTest::newRow("popup and two groups")
        << head + R"("action": {"default_popup": "p.html"}, "content_scripts": [{"matches": ["<all_urls>"],
              "js": ["c.js"]}, {"matches": ["https://a.test/*"], "css": ["c.css"]}]})"
        << int(ManifestProblem::None) << 2 << QStringList() << "p.html";
    // A version 2 manifest gives its popup through browser_action instead of action.
    QTest::newRow("version 2 popup") << QByteArray(R"({"manifest_version": 2, "name": "n", "version": "1",
                                            "browser_action": {"default_popup": "p.html"}})")
                                     << int(ManifestProblem::None) << 0 << QStringList() << "p.html";
    // A group whose patterns are all unusable is dropped, leaving 0 groups.
    QTest::newRow("only unusable patterns run nowhere")
        << head + R"("content_scripts": [{"matches": ["file:///*", "qrc:/*"], "js": ["c.js"]}]})"
        << int(ManifestProblem::None) << 0 << QStringList() << "";
    // storage, tabs and the host pattern are not listed as unsupported. The object entry is listed
    // by its key, fileSystem. The MAIN world is listed as content_scripts.world, and its group is
    // dropped, giving 0 groups.
    QTest::newRow("main world and unoffered permissions")
        << head + R"("permissions": ["storage", "tabs", "cookies", "https://x.test/*", {"fileSystem": ["write"]}],
              "content_scripts": [{"matches": ["<all_urls>"], "js": ["c.js"], "world": "MAIN"}],
              "declarative_net_request": {}})"
        << int(ManifestProblem::None) << 0
        << QStringList{"cookies", "fileSystem", "declarative_net_request", "content_scripts.world"} << "";
    QTest::newRow("popup outside the folder") << head + R"("action": {"default_popup": "../p.html"}})"
                                              << int(ManifestProblem::File) << 0 << QStringList() << "";
    // A manifest without a version is Invalid.
    QTest::newRow("no version") << QByteArray(R"({"manifest_version": 3, "name": "n"})")
                                << int(ManifestProblem::Invalid) << 0 << QStringList() << "";
    // Valid JSON that is not an object counts as Unreadable.
    QTest::newRow("not an object") << QByteArray("[1, 2]") << int(ManifestProblem::Unreadable) << 0 << QStringList()
                                   << "";
}

void TestManifest::manifests() {
    QFETCH(QByteArray, manifest);
    QFETCH(int, problem);
    QFETCH(int, groups);
    QFETCH(QStringList, unsupported);
    QFETCH(QString, popup);
    QTemporaryDir dir;
    QVERIFY(write(dir.filePath(QStringLiteral("ext/manifest.json")), manifest));
    // Creates every file the rows refer to, including p.html outside ext, so only the manifest
    // decides the outcome.
    for (const char* file : {"ext/p.html", "ext/c.js", "ext/c.css", "p.html"})
        QVERIFY(write(dir.filePath(QString::fromLatin1(file)), "x"));
    ExtensionManifest parsed;
    LocaleMessages messages;
    QString detail;
    QCOMPARE(int(loadManifest(dir.filePath(QStringLiteral("ext")), QStringLiteral("en"), parsed, messages, detail)),
             problem);
    // When loading reports a problem, the parsed fields are not checked.
    if (problem != int(ManifestProblem::None))
        return;
    QCOMPARE(parsed.contentScripts.size(), groups);
    QCOMPARE(parsed.unsupported, unsupported);
    QCOMPARE(parsed.popup, popup);
}

QTEST_GUILESS_MAIN(TestManifest)
#include "tst_manifest.moc"
