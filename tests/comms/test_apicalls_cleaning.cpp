// How an answer of the web API is turned back from the server's JSON string
// literal: tickets byte for byte as the server expects them back, data
// documents decoded with every escape they hold.
#include "comms/apicalls.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class TestApiCallsCleaning : public QObject
{
    Q_OBJECT
private slots:
    void cleanBody_data();
    void cleanBody();
    void escapedTextSurvives();
    void slashFormsReadAlike();
};

void TestApiCallsCleaning::cleanBody_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("ticketRequest");
    QTest::addColumn<QByteArray>("cleaned");

    QTest::newRow("quoted ticket") << QByteArray("\"abc\"") << true << QByteArray("abc");
    QTest::newRow("ticket keeps slashes escaped")
        << QByteArray("\"ab\\/c+d\\/\"") << true << QByteArray("ab\\/c+d\\/");
    QTest::newRow("ticket with backslashes loses them")
        << QByteArray("\"a\\\\b\"") << true << QByteArray("ab");
    QTest::newRow("ticket answer that looks like a document stays byte for byte")
        << QByteArray("\"[1]\"") << true << QByteArray("[1]");
    QTest::newRow("empty ticket answer") << QByteArray() << true << QByteArray();
    QTest::newRow("one byte") << QByteArray("\"") << true << QByteArray();

    QTest::newRow("document with escaped quotes and an escaped slash")
        << QByteArray("\"[{\\\"id\\\":\\\"a\\\",\\\"url\\\":\\\"https:\\/\\/web\\/x\\\"}]\"")
        << false << QByteArray("[{\"id\":\"a\",\"url\":\"https://web/x\"}]");
    QTest::newRow("object document") << QByteArray("\"{\\\"result\\\":\\\"ok\\\"}\"") << false
                                     << QByteArray("{\"result\":\"ok\"}");
    QTest::newRow("empty data answer") << QByteArray() << false << QByteArray();
    QTest::newRow("text that is no document")
        << QByteArray("\"Error\"") << false << QByteArray("Error");
    QTest::newRow("broken literal falls back to the byte steps")
        << QByteArray("\"[{\\\"id\\\":\\\"broken") << false << QByteArray("[{\"id\":\"broke");
    QTest::newRow("literal of a broken document")
        << QByteArray("\"[{\\\"id\\\":}]\"") << false << QByteArray("[{\"id\":}]");
}

void TestApiCallsCleaning::cleanBody()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, ticketRequest);
    QFETCH(QByteArray, cleaned);
    QCOMPARE(apicalls::cleanBody(raw, ticketRequest), cleaned);
}

// A message with a quoted word, a backslash, an accented letter sent raw
// and one sent as a \u escape comes out exactly as the sender wrote it.
void TestApiCallsCleaning::escapedTextSurvives()
{
    const QString message
        = QString::fromUtf8("He said \"run\" to C:\\temp, caf\u00e9 and \u00fcber");
    const QByteArray document = QJsonDocument(QJsonArray {QJsonObject {{"message", message}}})
                                    .toJson(QJsonDocument::Compact);
    QByteArray literal
        = QJsonDocument(QJsonArray {QString::fromUtf8(document)}).toJson(QJsonDocument::Compact);
    literal = literal.mid(1, literal.size() - 2);
    // The server may escape letters beyond ASCII, in the document or in the literal.
    literal.replace("\u00fc", "\\\\u00fc");
    literal.replace("\u00e9", "\\u00e9");

    const QByteArray cleaned = apicalls::cleanBody(literal, false);
    const QJsonArray parsed = QJsonDocument::fromJson(cleaned).array();
    QCOMPARE(parsed.size(), 1);
    QCOMPARE(parsed.first().toObject().value("message").toString(), message);
    // Removing every backslash would have broken the quoted word.
    QVERIFY(QJsonDocument::fromJson(apicalls::cleanBody(literal, true)).isNull());
}

// The byte steps write every slash as backslash-slash, the decoder leaves
// it plain; a JSON reader takes both to the same document.
void TestApiCallsCleaning::slashFormsReadAlike()
{
    const QByteArray raw("\"[{\\\"webserver\\\":\\\"https:\\/\\/web.example\\/org\\\"}]\"");
    const QJsonDocument decoded = QJsonDocument::fromJson(apicalls::cleanBody(raw, false));
    const QJsonDocument byteSteps = QJsonDocument::fromJson(apicalls::cleanBody(raw, true));
    QVERIFY(!decoded.isNull());
    QCOMPARE(byteSteps, decoded);
    QCOMPARE(decoded.array().first().toObject().value("webserver").toString(),
             QStringLiteral("https://web.example/org"));
}

QTEST_GUILESS_MAIN(TestApiCallsCleaning)
#include "test_apicalls_cleaning.moc"
