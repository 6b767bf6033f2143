/*
 * Sets up the font conditions of a pass and checks that they took hold. The parent writes a
 * temporary fontconfig file rejecting the faces listed by uifont::arialMetricFaces() and starts a
 * child with FONTCONFIG_FILE naming it; the child confirms the result in prepare(). Rejection and
 * check share that list, so a face added to it changes both.
 */
#include "fontpass.h"
#include "childpass.h"
#include "settings/uifont.h"
#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QTextStream>

namespace fontpass {

namespace {

// As the client's start-up sets it (app/startup.cpp).
constexpr int AppFontPixelSize = 13;

// A font configuration that includes the usual one and rejects every face
// made to Arial's metrics.
QByteArray fallbackConfig()
{
    QByteArray config = "<?xml version=\"1.0\"?>\n"
                        "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                        "<fontconfig>\n";
    // A configuration already named in the environment is the one included, so the child sees the
    // same fonts as its parent, less the rejected ones.
    const QByteArray base = qEnvironmentVariableIsEmpty("FONTCONFIG_FILE")
                                ? QByteArray("/etc/fonts/fonts.conf")
                                : qgetenv("FONTCONFIG_FILE");
    config += "  <include ignore_missing=\"yes\">" + base + "</include>\n";
    config += "  <selectfont><rejectfont>\n";
    for (const QString &face : uifont::arialMetricFaces())
        config += "    <pattern><patelt name=\"family\"><string>" + face.toUtf8()
                  + "</string></patelt></pattern>\n";
    config += "  </rejectfont></selectfont>\n</fontconfig>\n";
    return config;
}

} // namespace

QString fallbackSwitch()
{
    return QStringLiteral("--fallback-face");
}

bool prepare(bool fallback)
{
    QFont font = QApplication::font();
    font.setPixelSize(AppFontPixelSize);
    QApplication::setFont(font);

    // QFontInfo gives the family that was really matched; QFont::family() would only repeat the
    // one asked for.
    const QString face = QFontInfo(uifont::arial(12)).family();
    const bool metric = uifont::arialMetricFaces().contains(face);
    QTextStream out(stdout);
    out << (fallback ? "fallback pass" : "preferred pass") << ", face: " << face << '\n';
    if (fallback && metric)
        out << "FAILED the fallback pass still finds " << face << '\n';
    if (!fallback && !metric)
        out << "FAILED no face with Arial's metrics is installed (fonts-liberation2)\n";
    // True for fallback without a metric face, or for the preferred pass with one.
    return fallback != metric;
}

int runFallback(const QString &outputDir)
{
    // Has to outlive the child, because its destructor deletes the folder holding the
    // configuration.
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("fonts.conf")));
    if (!dir.isValid() || !config.open(QIODevice::WriteOnly)
        || config.write(fallbackConfig()) < 0) {
        QTextStream(stdout) << "FAILED cannot write the fallback font configuration\n";
        return 1;
    }
    config.close();
    return childpass::run(QStringLiteral("fallback pass"), {fallbackSwitch(), outputDir},
                          {{QStringLiteral("FONTCONFIG_FILE"), config.fileName()}});
}

} // namespace fontpass
