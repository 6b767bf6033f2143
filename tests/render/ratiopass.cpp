/*
 * Passes the ratio to a child through QT_SCALE_FACTOR and has the child confirm it from its
 * application object; both sides use the same constant.
 */
#include "ratiopass.h"
#include "childpass.h"
#include <QGuiApplication>
#include <QTextStream>

namespace ratiopass {

namespace {

constexpr int Ratio = 2;

} // namespace

QString ratioSwitch()
{
    return QStringLiteral("--ratio-2");
}

bool check()
{
    const qreal ratio = qApp->devicePixelRatio();
    QTextStream out(stdout);
    out << "device pixel ratio " << ratio << '\n';
    // An exact comparison will do, as 2 has an exact floating-point value.
    if (ratio == Ratio)
        return true;
    out << "FAILED the ratio-2 pass draws at a device pixel ratio of " << ratio << '\n';
    return false;
}

int run(const QString &outputDir)
{
    return childpass::run(QStringLiteral("ratio-2 pass"), {ratioSwitch(), outputDir},
                          {{QStringLiteral("QT_SCALE_FACTOR"), QString::number(Ratio)}});
}

} // namespace ratiopass
