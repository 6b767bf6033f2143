/*
 * Draws one notice at three different log paths and adds up what saveScreen returns, so a picture
 * that fails does not keep the next from being made.
 */
#include "render_about.h"
#include "screenshot.h"
#include "settings/about.h"

namespace {

int render(const QString &outputDir, const QString &name, const QString &logFile)
{
    about notice(nullptr, logFile);
    // The notice lives on the stack: closing it must not delete it as well.
    notice.setAttribute(Qt::WA_DeleteOnClose, false);
    return saveScreen(&notice, outputDir, QStringLiteral("about_") + name);
}

} // namespace

int renderAboutScreens(const QString &outputDir)
{
    int failures = render(outputDir, QStringLiteral("linux"),
                          QStringLiteral("/home/alice/.local/state/Jorvessen/jorvessen.log"));
    failures += render(outputDir, QStringLiteral("macos"),
                       QStringLiteral("/Users/alice/Library/Logs/Jorvessen/jorvessen.log"));
    failures += render(
        outputDir, QStringLiteral("long_user_name"),
        QStringLiteral(
            "/home/maria.fernandez-oyelaran.contractor/.local/state/Jorvessen/jorvessen.log"));
    return failures;
}
