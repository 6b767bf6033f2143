#pragma once
#include <QObject>
#include <QString>

class QMediaPlayer;

// Plays alert sounds from the cache, each through a media player of its own
// at full volume. Playback is not awaited and never stopped; a player is
// released when its sound has ended or failed, and a sound that cannot be
// played is logged with the reason.
class SoundPlayer : public QObject
{
    Q_OBJECT
public:
    explicit SoundPlayer(QObject *parent = nullptr);

    void play(const QString &path);
    // Players whose sound is still playing.
    int playing() const;

signals:
    // A player has been released after its sound ended (ok) or failed.
    void released(const QString &path, bool ok);

private:
    void fail(QMediaPlayer *player, const QString &path, const QString &reason);
    void release(QMediaPlayer *player, const QString &path, bool ok);
};
