#include "alerts/soundplayer.h"
#include "logcapture.h"
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <cmath>

namespace {

// A fifth of a second of a tone, 8 kHz 16-bit mono PCM in a WAV file.
QByteArray shortWav()
{
    const int rate = 8000;
    const int samples = rate / 5;
    QByteArray pcm(samples * 2, '\0');
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(6000 * std::sin(2 * M_PI * 660.0 * i / rate)),
                                pcm.data() + 2 * i);
    auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian<quint32>(v, b.data());
        return b;
    };
    auto le16 = [](quint16 v) {
        QByteArray b(2, '\0');
        qToLittleEndian<quint16>(v, b.data());
        return b;
    };
    return "RIFF" + le32(36 + pcm.size()) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1)
           + le32(rate) + le32(rate * 2) + le16(2) + le16(16) + "data" + le32(pcm.size()) + pcm;
}

} // namespace

// The sound of an alert: played from its file, the player released when
// the sound ends or fails, every failure in the log with its reason.
class SoundPlayerTest : public QObject
{
    Q_OBJECT
private slots:
    void playsToTheEndAndReleasesThePlayer();
    void unplayableSoundIsLogged_data();
    void unplayableSoundIsLogged();

private:
    QString write(const QString &name, const QByteArray &bytes);

    QTemporaryDir cache;
};

QString SoundPlayerTest::write(const QString &name, const QByteArray &bytes)
{
    QFile file(cache.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return file.fileName();
}

void SoundPlayerTest::playsToTheEndAndReleasesThePlayer()
{
    const QString path = write("fire.wav", shortWav());
    QVERIFY(!path.isEmpty());
    SoundPlayer sound;
    QSignalSpy released(&sound, &SoundPlayer::released);
    LogCapture log;
    sound.play(path);
    sound.play(path); // a second alert while the first still sounds
    QVERIFY(log.contains("Playing Sound " + path));
    QTRY_COMPARE_WITH_TIMEOUT(released.size(), 2, 15000);
    for (const QList<QVariant> &r : qAsConst(released))
        QVERIFY2(r.at(1).toBool(), qPrintable(log.text()));
    QCOMPARE(sound.playing(), 0);
    QVERIFY(!log.contains("Alert sound not played"));
    QTRY_COMPARE(QObject::findChildren<QMediaPlayer *>().size(), 0);
}

void SoundPlayerTest::unplayableSoundIsLogged_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // empty: no file at all
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing file") << "gone.wav" << QByteArray() << "no such file";
    QTest::newRow("not a sound") << "garbage.wav" << QByteArray(4096, '\x5a') << "";
}

void SoundPlayerTest::unplayableSoundIsLogged()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QString path = bytes.isEmpty() ? cache.filePath(name) : write(name, bytes);
    SoundPlayer sound;
    QSignalSpy released(&sound, &SoundPlayer::released);
    LogCapture log;
    sound.play(path);
    QTRY_COMPARE_WITH_TIMEOUT(released.size(), 1, 15000);
    QCOMPARE(released.first().at(1).toBool(), false);
    QCOMPARE(sound.playing(), 0);
    QCOMPARE(log.count("Alert sound not played: " + path), 1);
    // Every failure names its reason, whatever the media service calls it.
    const QString line = log.lines().filter("Alert sound not played").first();
    QVERIFY2(line.size() > QString("Alert sound not played: " + path + " ").size(),
             qPrintable(line));
    if (!reason.isEmpty())
        QVERIFY(line.endsWith(reason));
}

QTEST_MAIN(SoundPlayerTest)
#include "test_soundplayer.moc"
