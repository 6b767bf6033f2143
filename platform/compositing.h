#pragma once
#include <QObject>

class QString;

// Whether a compositing manager draws the desktop. Only then do the clear
// parts of a translucent window show what lies beneath; without one they
// come out black, so the windows draw their frames opaque. Where nothing
// says otherwise (macOS, Wayland, a platform without a screen) one runs.
class Compositing : public QObject
{
    Q_OBJECT
public:
    // The desktop's, for the whole process.
    static Compositing &instance();

    // Starts watching the desktop for the platform Qt runs on (its
    // platformName): an X server is asked, and followed as a compositing
    // manager comes or goes. Other platforms keep the default.
    void watchDesktop(const QString &platformName);

    bool isRunning() const { return running; }

public slots:
    // What the desktop says: logged and announced when it changes. The
    // watch says it; a test may too.
    void setRunning(bool running);

signals:
    void changed(bool running);

private:
    bool running = true;
    QObject *watch = nullptr;
};
