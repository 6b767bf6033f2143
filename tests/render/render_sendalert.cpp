/*
 * Draws the send-alert dialog in its different states, building a new dialog for each picture. The
 * render function makes the dialog, lets an optional `prepare` callback bring it into the wanted
 * state, and passes it to saveScreen. The callbacks type a text, switch the page, or call the
 * method that reports a result. Site and location are globals, changed for one picture and then
 * restored.
 */
#include "render_sendalert.h"
#include "bar/sendalert.h"
#include "core/svar.h"
#include "screenshot.h"
#include <QPainter>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <functional>

namespace {

// A 64 x 64 group icon: a red rounded square with a white bar.
QPixmap sampleIcon()
{
    QPixmap icon(64, 64);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xd3, 0x2f, 0x2f));
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(14, 28, 36, 8));
    return icon;
}

alert_group sampleGroup(const QString &name)
{
    alert_group group;
    group.id = QStringLiteral("grp-sample");
    group.name = name;
    return group;
}

// `prepare` runs before the dialog is shown. Left out, it is an empty function, and the dialog is
// drawn as constructed.
int render(const QString &outputDir, const QString &name, const alert_group &group,
           const std::function<void(sendalert &)> &prepare = nullptr)
{
    sendalert dialog(nullptr, group, sampleIcon());
    if (prepare)
        prepare(dialog);
    return saveScreen(&dialog, outputDir, QStringLiteral("sendalert_") + name);
}

void typeMessage(sendalert &dialog, const QString &text)
{
    // The editor is found by its object name, so renaming it in the dialog means changing this
    // string as well.
    auto *editor = dialog.findChild<QPlainTextEdit *>(QStringLiteral("txtDetails"));
    editor->setFocus();
    // Inserted at the cursor like an edit, so the editor's change signals are sent as they are for
    // typing.
    editor->insertPlainText(text);
}

} // namespace

int renderSendAlertScreens(const QString &outputDir)
{
    const alert_group fire = sampleGroup(QStringLiteral("Fire"));
    int failures = render(outputDir, QStringLiteral("0_message_empty"), fire);
    failures += render(outputDir, QStringLiteral("0_message_typed"), fire, [](sendalert &d) {
        typeMessage(d, QStringLiteral("Smoke in the stairwell by the east entrance, 2nd floor."));
    });
    // Saved here and put back after one picture, so that the later ones show the usual names
    // again.
    const site savedSite = svar::current_site;
    const location savedLocation = svar::current_location;
    svar::current_site.name = QStringLiteral("North Campus Research Park");
    svar::current_location.name = QStringLiteral("Biochemistry Laboratory, Wing C, Room 214");
    // The letter W is among the widest in a proportional font, so 115 of them without a blank make
    // a hard case for line breaking.
    failures += render(outputDir, QStringLiteral("0_long_names"),
                       sampleGroup(QStringLiteral("Evacuate the whole north building now")),
                       [](sendalert &d) { typeMessage(d, QString(115, QLatin1Char('W'))); });
    svar::current_site = savedSite;
    svar::current_location = savedLocation;
    // This page is chosen directly on the stack; the ones after it are reached through the
    // dialog's own methods.
    failures += render(outputDir, QStringLiteral("1_sending"), fire, [](sendalert &d) {
        d.findChild<QStackedWidget *>(QStringLiteral("alertDetail"))
            ->setCurrentIndex(sendalert::Sending);
    });
    failures
        += render(outputDir, QStringLiteral("2_sent"), fire, [](sendalert &d) { d.setReceived(); });
    failures += render(outputDir, QStringLiteral("3_offline"), fire,
                       [](sendalert &d) { d.setFailed(); });
    failures += render(outputDir, QStringLiteral("4_not_valid"), fire,
                       [](sendalert &d) { d.invalidAlertGroup(); });
    return failures;
}
