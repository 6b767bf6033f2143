#include "alerts/soundplayer.h"
#include "core/log.h"
#include "core/paths.h"
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>
#include <QUrl>

SoundPlayer::SoundPlayer(QObject *parent)
    : QObject(parent)
{
}

void SoundPlayer::play(const QString &path)
{
    jlog() << "Playing Sound" << path;
    if (!paths::fileExists(path)) {
        jwarn() << "Alert sound not played:" << path << "no such file";
        emit released(path, false);
        return;
    }
    auto *player = new QMediaPlayer(this);
    connect(player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this,
            [this, player, path](QMediaPlayer::Error error) {
                const QString reason = player->errorString();
                fail(player, path,
                     reason.isEmpty() ? QStringLiteral("playback error %1").arg(error) : reason);
            });
    connect(player, &QMediaPlayer::mediaStatusChanged, this,
            [this, player, path](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::EndOfMedia)
                    release(player, path, true);
                else if (status == QMediaPlayer::InvalidMedia)
                    // The media service names the reason in the error that
                    // follows; this is the word of last resort.
                    QTimer::singleShot(
                        0, player, [self = QPointer<SoundPlayer>(this), player, path]() {
                            if (self)
                                self->fail(player, path, QStringLiteral("not a playable sound"));
                        });
            });
    // A built-in sound is a resource, named ":/..." here and "qrc:/..." to the player.
    player->setMedia(path.startsWith(QLatin1String(":/")) ? QUrl(QLatin1String("qrc") + path)
                                                          : QUrl::fromLocalFile(path));
    player->setVolume(100);
    player->play();
}

int SoundPlayer::playing() const
{
    return findChildren<QMediaPlayer *>(QString(), Qt::FindDirectChildrenOnly).size();
}

void SoundPlayer::fail(QMediaPlayer *player, const QString &path, const QString &reason)
{
    if (player->parent() != this)
        return;
    jwarn() << "Alert sound not played:" << path << reason;
    release(player, path, false);
}

// Once per player: it is taken off this object at once and deleted when
// control is back in the event loop, outside its own signal.
void SoundPlayer::release(QMediaPlayer *player, const QString &path, bool ok)
{
    if (player->parent() != this)
        return;
    player->disconnect(this);
    player->setParent(nullptr);
    player->deleteLater();
    emit released(path, ok);
}
