#include "settings/Ui_advanced_options.h"
#include "settings/dialogstyle.h"

namespace {

QGroupBox *makeGroup(QWidget *parent, const char *name, const QString &title, const QRect &rect)
{
    auto *group = new QGroupBox(parent);
    group->setObjectName(QString::fromLatin1(name));
    group->setGeometry(rect);
    group->setTitle(title);
    return group;
}

QCheckBox *makeCheck(QWidget *parent, const char *name, const QString &text, int y)
{
    auto *box = new QCheckBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(12, y, 190, 22);
    box->setText(text);
    return box;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text, const QRect &rect)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(rect);
    button->setText(text);
    button->setFlat(true);
    button->setAutoDefault(false);
    return button;
}

// A rich-text tooltip: one paragraph, a line break between the pieces.
QString tooltip(const QStringList &pieces)
{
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
    QFont text;
    text.setPixelSize(12);
    window->setFont(text);

    frame = new QFrame(window);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setGeometry(0, 0, 460, 280);
    frame->setStyleSheet(dialogstyle::frameSheet());

    label_21 = new QLabel(frame);
    label_21->setObjectName(QStringLiteral("label_21"));
    label_21->setGeometry(16, 8, 300, 32);
    label_21->setText(QStringLiteral("Advanced Options"));

    setupAutoLoginGroup();
    setupLocationGroup();
    setupReceiveOnlyGroup();

    btnAdvBack
        = makeButton(frame, "btnAdvBack", QStringLiteral("CANCEL"), QRect(236, 238, 100, 30));
    btnAdvOK = makeButton(frame, "btnAdvOK", QStringLiteral("SAVE"), QRect(346, 238, 100, 30));
}

void Ui_advanced_options::setupAutoLoginGroup()
{
    groupBox = makeGroup(frame, "groupBox", QStringLiteral("Auto-Login Options"),
                         QRect(16, 54, 210, 130));
    chkDefaultAutoLogin
        = makeCheck(groupBox, "chkDefaultAutoLogin", QStringLiteral("Auto Login by default"), 30);
    chkDefaultAutoLogin->setToolTip(
        tooltip({QStringLiteral("When selected, the &quot;Remember Login&quot; option on "),
                 QStringLiteral("the login screen loads already checked.")}));
    chkExitOnFailure
        = makeCheck(groupBox, "chkExitOnFailure", QStringLiteral("Exit on auto login failure"), 62);
    chkADLogin = makeCheck(groupBox, "chkADLogin", QStringLiteral("Attempt AD auto login"), 94);
    chkADLogin->setToolTip(tooltip({QStringLiteral("Client will attempt to log in with Active "
                                                   "Directory "),
                                    QStringLiteral("using the computer's currently logged in "),
                                    QStringLiteral("username and domain controller address.")}));
    chkADLogin->setEnabled(false);
}

void Ui_advanced_options::setupLocationGroup()
{
    groupBox_2 = makeGroup(frame, "groupBox_2", QStringLiteral("Location Options"),
                           QRect(234, 54, 210, 130));
    chkStaticLocation
        = makeCheck(groupBox_2, "chkStaticLocation", QStringLiteral("Fixed location "), 30);
    chkStaticLocation->setToolTip(tooltip(
        {QStringLiteral("When this is set, the client functions similar to the Remember "
                        "Location "),
         QStringLiteral("option on Set Location, except the location is saved for all clients "
                        "on "),
         QStringLiteral("this computer instead of the currently logged in client. This feature "
                        "is "),
         QStringLiteral("useful with a desktop computer whose location never changes.")}));
    chkStaticLocation_2 = makeCheck(groupBox_2, "chkStaticLocation_2",
                                    QStringLiteral("Hide Set Location button"), 62);
    chkStaticLocation_2->setToolTip(tooltip({QStringLiteral("Removes the Set Location button.")}));
}

void Ui_advanced_options::setupReceiveOnlyGroup()
{
    groupBox_3 = makeGroup(frame, "groupBox_3", QStringLiteral("Receive-Only Options"),
                           QRect(16, 188, 428, 46));
    chkRecvOnly = makeCheck(groupBox_3, "chkRecvOnly", QStringLiteral("Receive-only client"), 18);
    chkRecvOnly->setGeometry(10, 18, 126, 22);
    chkNoRecvOnly
        = makeCheck(groupBox_3, "chkNoRecvOnly", QStringLiteral("Hide Receive-only "), 18);
    chkNoRecvOnly->setGeometry(140, 18, 122, 22);
    chkNoRecvOnly->setToolTip(tooltip({QStringLiteral("Removes the &quot;Receive Only&quot; "
                                                      "checkbox from "),
                                       QStringLiteral("the Connection Settings screen.")}));
    chkNoConnFail
        = makeCheck(groupBox_3, "chkNoConnFail", QStringLiteral("Hide connection failures"), 18);
    chkNoConnFail->setGeometry(266, 18, 158, 22);
}
