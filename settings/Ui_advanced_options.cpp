/*
 * Builds the widgets of the advanced options window at fixed pixel positions and neither reads nor
 * stores a setting: the boxes start unchecked. setupUi makes the frame first, because the three
 * group functions use it as parent, then adds the loose box, the buttons and the keys. Group boxes
 * are placed relative to the frame, check boxes relative to their group. Qt's parent ownership
 * frees the widgets with the window, so the member pointers must not be used after that.
 */
#include "settings/Ui_advanced_options.h"
#include "settings/dialogstyle.h"
#include "settings/returnkey.h"
#include "settings/uifont.h"
#include <QShortcut>

namespace {

using dialogstyle::makeButton;

// Shared by the window, the groups and the check boxes; the rows are 22 pixels high, so a larger
// font needs the positions below checked too.
constexpr int TextPixels = 12;

QGroupBox *makeGroup(QWidget *parent, const char *name, const QString &title, const QRect &rect)
{
    auto *group = new QGroupBox(parent);
    group->setObjectName(QString::fromLatin1(name));
    group->setFont(uifont::arial(TextPixels));
    group->setGeometry(rect);
    group->setTitle(title);
    return group;
}

// Only the row varies: x is 12 and the width 190, which ends at 202 inside a 210 wide group. A box
// that belongs elsewhere is moved afterwards, which keeps its size.
QCheckBox *makeCheck(QWidget *parent, const char *name, const QString &text, int y)
{
    auto *box = new QCheckBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // Set on each widget: under the frame's style sheet a widget takes the
    // application's font, not the window's.
    box->setFont(uifont::arial(TextPixels));
    box->setGeometry(12, y, 190, 22);
    box->setText(text);
    return box;
}

// A rich-text tooltip: one paragraph, a line break between the pieces.
QString tooltip(const QStringList &pieces)
{
    // The pieces go in as markup, unescaped, so a quote or ampersand in them is written as an
    // entity. Two pieces "a" and "b" give a<br/>b; a single piece gets no break.
    return QStringLiteral("<html><head/><body><p>") + pieces.join(QStringLiteral("<br/>"))
           + QStringLiteral("</p></body></html>");
}

} // namespace

void Ui_advanced_options::setupUi(QWidget *window)
{
    window->setObjectName(QStringLiteral("advanced_options"));
    window->resize(460, 280);
    window->setWindowTitle(QStringLiteral("Advanced Options"));
    window->setStyleSheet(dialogstyle::windowSheet());
    window->setFont(uifont::arial(TextPixels));

    frame = new QFrame(window);
    frame->setObjectName(QStringLiteral("frame"));
    // There is no layout, so the frame repeats the window's size; change the two together.
    frame->setGeometry(0, 0, 460, 280);
    frame->setStyleSheet(dialogstyle::frameSheet());

    label_21 = new QLabel(frame);
    label_21->setObjectName(QStringLiteral("label_21"));
    label_21->setGeometry(16, 8, 300, 32);
    label_21->setText(QStringLiteral("Advanced Options"));

    setupAutoLoginGroup();
    setupLocationGroup();
    setupReceiveOnlyGroup();

    // Below the groups, clear of the receive-only group where it is shown.
    chkStartAtLogin = makeCheck(frame, "chkStartAtLogin", QStringLiteral("Start at login"), 242);
    // x is 28 because this box sits on the frame: the group's 16 plus the 12 inside it, which
    // lines it up with the boxes above.
    chkStartAtLogin->move(28, 242);
    chkStartAtLogin->setToolTip(
        tooltip({QStringLiteral("Starts the client when a user logs in to this computer.")}));

    btnAdvBack
        = makeButton(frame, "btnAdvBack", QStringLiteral("CANCEL"), QRect(236, 238, 100, 30));
    // The buttons span y 238 to 268, below the last group, which ends at 166 + 68 = 234.
    btnAdvOK = makeButton(frame, "btnAdvOK", QStringLiteral("SAVE"), QRect(346, 238, 100, 30));
    new ReturnKey(window);
    // Escape is CANCEL, which writes nothing.
    auto *escape = new QShortcut(QKeySequence::Cancel, window);
    // Goes through the button's own click, so whatever is connected to CANCEL runs for the key as
    // well. The button must exist by now.
    QObject::connect(escape, &QShortcut::activated, btnAdvBack, &QPushButton::click);
}

void Ui_advanced_options::setupAutoLoginGroup()
{
    groupBox = makeGroup(frame, "groupBox", QStringLiteral("Auto-Login Options"),
                         QRect(16, 54, 210, 108));
    chkDefaultAutoLogin
        = makeCheck(groupBox, "chkDefaultAutoLogin", QStringLiteral("Auto Login by default"), 26);
    chkDefaultAutoLogin->setToolTip(
        tooltip({QStringLiteral("When selected, the &quot;Remember Login&quot; option on "),
                 QStringLiteral("the login screen loads already checked.")}));
    chkExitOnFailure
        = makeCheck(groupBox, "chkExitOnFailure", QStringLiteral("Exit on auto login failure"), 52);
    chkADLogin = makeCheck(groupBox, "chkADLogin", QStringLiteral("Attempt AD auto login"), 78);
    chkADLogin->setToolTip(tooltip({QStringLiteral("Client will attempt to log in with Active "
                                                   "Directory "),
                                    QStringLiteral("using the computer's currently logged in "),
                                    QStringLiteral("username and domain controller address.")}));
    // Shown but greyed out: the user cannot change it, while code can still set its check mark.
    chkADLogin->setEnabled(false);
}

void Ui_advanced_options::setupLocationGroup()
{
    // Starts 8 pixels right of the first group, which ends at 16 + 210 = 226, and shares its top
    // and height.
    groupBox_2 = makeGroup(frame, "groupBox_2", QStringLiteral("Location Options"),
                           QRect(234, 54, 210, 108));
    chkStaticLocation
        = makeCheck(groupBox_2, "chkStaticLocation", QStringLiteral("Fixed location "), 26);
    chkStaticLocation->setToolTip(tooltip(
        {QStringLiteral("When this is set, the client functions similar to the Remember "
                        "Location "),
         QStringLiteral("option on Set Location, except the location is saved for all clients "
                        "on "),
         QStringLiteral("this computer instead of the currently logged in client. This feature "
                        "is "),
         QStringLiteral("useful with a desktop computer whose location never changes.")}));
    chkStaticLocation_2 = makeCheck(groupBox_2, "chkStaticLocation_2",
                                    QStringLiteral("Hide Set Location button"), 52);
    chkStaticLocation_2->setToolTip(tooltip({QStringLiteral("Removes the Set Location button.")}));
}

void Ui_advanced_options::setupReceiveOnlyGroup()
{
    groupBox_3 = makeGroup(frame, "groupBox_3", QStringLiteral("Receive-Only Options"),
                           QRect(16, 166, 428, 68));
    // Two rows: "Hide connection failures" under the box that enables it.
    chkRecvOnly = makeCheck(groupBox_3, "chkRecvOnly", QStringLiteral("Receive-only client"), 20);
    chkNoConnFail
        = makeCheck(groupBox_3, "chkNoConnFail", QStringLiteral("Hide connection failures"), 42);
    chkNoRecvOnly
        = makeCheck(groupBox_3, "chkNoRecvOnly", QStringLiteral("Hide Receive-only "), 20);
    // Moved to a second column beside the first row: 226 + 190 = 416 stays within the group's 428.
    chkNoRecvOnly->move(226, 20);
    chkNoRecvOnly->setToolTip(tooltip({QStringLiteral("Removes the &quot;Receive Only&quot; "
                                                      "checkbox from "),
                                       QStringLiteral("the Connection Settings screen.")}));
}
