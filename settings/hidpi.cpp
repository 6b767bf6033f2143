#include "settings/hidpi.h"
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

namespace hidpi {

void enable()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

QString file(const QString &file)
{
    if (qApp->devicePixelRatio() <= 1.0)
        return file;
    const QFileInfo info(file);
    const QString twin = info.path() + QLatin1Char('/') + info.completeBaseName()
                         + QStringLiteral("@2x.") + info.suffix();
    return QFile::exists(twin) ? twin : file;
}

QPixmap pixmap(const QString &file)
{
    // The image reader marks an image read from a file named NAME@2x with
    // a device pixel ratio of 2.
    return QPixmap(hidpi::file(file));
}

QPixmap pixmap(const QString &file, const QSize &size)
{
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap image
        = pixmap(file).scaled(size * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace hidpi
