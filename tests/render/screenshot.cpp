/*
 * Photographs a widget and measures its texts in one and the same state: events are processed
 * right after show(), so the layout is settled for both.
 */
#include "screenshot.h"
#include "textfit.h"
#include <QApplication>
#include <QPixmap>
#include <QTextStream>
#include <QWidget>

int saveScreen(QWidget *widget, const QString &outputDir, const QString &name)
{
    widget->show();
    QApplication::processEvents();
    const QString file = outputDir + QLatin1Char('/') + name + QStringLiteral(".png");
    const bool written = widget->grab().save(file);
    const QStringList problems = textProblems(widget);
    QTextStream out(stdout);
    out << (written ? "wrote " : "FAILED ") << file << '\n';
    for (const QString &problem : problems)
        out << "FAILED " << name << ": " << problem << '\n';
    // At most 1 per widget, however many problems it has, so callers can sum the results into a
    // count of failed pictures.
    return written && problems.isEmpty() ? 0 : 1;
}
