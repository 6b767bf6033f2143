/*
 * Builds the About window in its constructor: a frame with a title, the version, the path of the
 * support log and a close button. Only the path varies in height, so placePath measures it once
 * its text and font are set, then sizes the frame and the window from the result. The labels are
 * children of the frame, which must therefore exist before the first call of label().
 */
#include "settings/about.h"
#include "core/svar.h"
#include "settings/dialogstyle.h"
#include "settings/returnkey.h"
#include "settings/uifont.h"
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int Width = 300;
constexpr int TextX = 10;
// Text runs from 10 to 280 inside the frame, which is 290 wide.
constexpr int TextWidth = 270;
const QRect TitlePlace(TextX, 6, 236, 30);
const QRect ClosePlace(252, 4, 31, 31);
constexpr int PathY = 88;
constexpr int BottomMargin = 12; // below the path, inside the frame

} // namespace

about::about(QWidget *parent, const QString &logFile)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("about"));
    setWindowTitle(QStringLiteral("About"));
    // Closing destroys the object, so it has to be created with new, and a pointer to it must not
    // be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    dialogstyle::makeFloating(this);
    setStyleSheet(dialogstyle::windowSheet());

    frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setStyleSheet(dialogstyle::frameSheet());

    const QString title = QStringLiteral("Jorvessen Client");
    lblTitle = label("lblTitle", TitlePlace,
                     uifont::fitted(uifont::arial(20, true), title, TitlePlace.width(), 16), title);
    lblVersion = label("lblVersion", QRect(TextX, 42, TextWidth, 18), uifont::arial(13),
                       QStringLiteral("Version ") + svar::appVersion);
    lblLogCaption = label("lblLogCaption", QRect(TextX, 68, TextWidth, 18), uifont::arial(13, true),
                          QStringLiteral("Support log"));
    // Height 0 is a placeholder: placePath sets the real one.
    lblLogFile = label("lblLogFile", QRect(TextX, PathY, TextWidth, 0), uifont::arial(12), logFile);
    lblLogFile->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblLogFile->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    placePath();

    btnClose = new QPushButton(frame);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setGeometry(ClosePlace);
    btnClose->setFlat(true);
    btnClose->setIcon(dialogstyle::closeIcon());
    btnClose->setToolTip(QStringLiteral("Close"));
    btnClose->setAccessibleName(QStringLiteral("Close"));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    new ReturnKey(this);
}

// The path wraps after its folder separators onto as many lines as it
// needs, and the window grows to hold them.
void about::placePath()
{
    lblLogFile->setWordWrap(true);
    // Applies the style sheet now, before the window is shown, so that the height is measured with
    // the final look.
    lblLogFile->ensurePolished();
    lblLogFile->resize(TextWidth, lblLogFile->heightForWidth(TextWidth));
    // A path 30 pixels high, for example, gives a frame of 88 + 30 + 12 = 130 and a window of 140,
    // with 5 pixels around the frame on each side.
    const int frameHeight = PathY + lblLogFile->height() + BottomMargin;
    frame->setGeometry(5, 5, Width - 10, frameHeight);
    resize(Width, frameHeight + 10);
}

QLabel *about::label(const char *name, const QRect &geometry, const QFont &font,
                     const QString &text)
{
    auto *label = new QLabel(frame);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}
