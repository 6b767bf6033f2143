/*
 * Builds the history window with fixed geometry: a title, five numbered alert rows and a close
 * button inside one frame. setupUi runs setupSlot for each index, which fills eventSlots, and then
 * setupCaptions, which needs the first slot's frame to exist. Rows and captions take their columns
 * from the same constants, so they line up without a layout. Rows start out as placeholders, with
 * dashes for the values and a disabled detail button.
 */
#include "alerts/Ui_history.h"
#include "settings/dialogstyle.h"
#include "settings/returnkey.h"
#include <QDialog>
#include <QIcon>

namespace {

QFont arial(int pixels, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Geometry of the rows inside the frame: the first slot is taller by the
// caption line above its row.
constexpr int SlotX = 8;
constexpr int SlotWidth = 584;
constexpr int FirstSlotY = 48;
constexpr int CaptionHeight = 14;
// Five rows end at 48 + 14 + 5 * 32 = 222, inside the frame's height of 231; a sixth would end at
// 254 and need a higher frame and dialog.
constexpr int RowHeight = 32;

// Columns of a row, as x and width.
constexpr int NumberX = 0, NumberW = 22;
constexpr int IconX = 26, IconSize = 28;
constexpr int TypeX = 62, TypeW = 196;
constexpr int ClientX = 262, ClientW = 170;
constexpr int TimeX = 438, TimeW = 110;
constexpr int DetailX = 552, DetailSize = 28;

// One entry per slot: setupSlot indexes this table and NumberNames without a check, so both need
// at least SlotCount entries. The style sheet in setupUi selects slots by these names.
const char *const FrameNames[]
    = {"event1frame", "event1frame_2", "event1frame_3", "event1frame_4", "event1frame_5"};
const char *const NumberNames[] = {"label_2", "label_9", "label_21", "label_25", "label_37"};

// Plain text, so a client or group name that contains markup is shown literally.
QLabel *makeLabel(QWidget *parent, const QString &name, const QRect &geometry, const QFont &font)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *makeValue(QWidget *parent, const QString &name, const QRect &geometry)
{
    QLabel *label = makeLabel(parent, name, geometry, arial(12, false));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(true);
    label->setText(QStringLiteral("-"));
    return label;
}

} // namespace

void Ui_history::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("history"));
    dialog->resize(610, 241);
    dialog->setWindowTitle(QStringLiteral("Dialog"));
    dialog->setStyleSheet(QStringLiteral("font-family: \"Arial\";"));
    dialog->setAccessibleName(QStringLiteral("Active Alerts"));

    frame = new QFrame(dialog);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setGeometry(5, 5, 600, 231);
    // Draws a separating line above slots two to five; the first slot has none, since it follows
    // the title.
    frame->setStyleSheet(dialogstyle::frameSheet()
                         + QStringLiteral("QFrame#event1frame_2, QFrame#event1frame_3,"
                                          " QFrame#event1frame_4, QFrame#event1frame_5"
                                          " { border-top: 1px solid #cccccc; }"));

    lblTitle = makeLabel(frame, QStringLiteral("lblTitle"), QRect(14, 2, 330, 44), arial(36, true));
    lblTitle->setStyleSheet(QStringLiteral("color: #444444;"));
    lblTitle->setText(QStringLiteral("Active Alerts"));

    for (int i = 0; i < SlotCount; ++i)
        setupSlot(i);
    setupCaptions();
    // Made after the rows, so that it comes last in the tab order: the
    // window opens on the first alert.
    pushButton = new QPushButton(frame);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    pushButton->setGeometry(564, 5, 31, 31);
    pushButton->setFlat(true);
    pushButton->setIcon(dialogstyle::closeIcon());
    pushButton->setIconSize(QSize(16, 16));
    pushButton->setAccessibleName(QStringLiteral("Close"));
    new ReturnKey(dialog);
}

// Takes an index from 0 to SlotCount - 1 and stores the widgets it makes in eventSlots[index].
// They are children of the slot's own frame, so their positions are relative to it, and x values
// are the same in each slot.
void Ui_history::setupSlot(int index)
{
    EventSlot &slot = eventSlots[index];
    // Row y inside the slot's frame: below the captions in the first slot.
    const int rowY = index == 0 ? CaptionHeight : 0;
    // The first slot starts at 48 and is 46 high, ending at 94. Index 1 starts at 48 + 14 + 32 =
    // 94 and index 4 at 190, so the slots touch without overlapping.
    const int y = index == 0 ? FirstSlotY : FirstSlotY + CaptionHeight + index * RowHeight;
    slot.frame = new QFrame(frame);
    slot.frame->setObjectName(QString::fromLatin1(FrameNames[index]));
    slot.frame->setGeometry(SlotX, y, SlotWidth, rowY + RowHeight);

    const QString e = QStringLiteral("e%1_").arg(index + 1);
    slot.number = makeLabel(slot.frame, QString::fromLatin1(NumberNames[index]),
                            QRect(NumberX, rowY, NumberW, RowHeight), arial(14, true));
    slot.number->setAlignment(Qt::AlignCenter);
    slot.number->setText(QString::number(index + 1));

    slot.icon = makeLabel(slot.frame, e + QStringLiteral("icon"),
                          QRect(IconX, rowY + 2, IconSize, IconSize), arial(12, false));
    slot.icon->setScaledContents(true);

    slot.type
        = makeValue(slot.frame, e + QStringLiteral("type"), QRect(TypeX, rowY, TypeW, RowHeight));
    slot.type->setFont(arial(13, true));
    slot.client = makeValue(slot.frame, e + QStringLiteral("client"),
                            QRect(ClientX, rowY, ClientW, RowHeight));
    slot.time
        = makeValue(slot.frame, e + QStringLiteral("time"), QRect(TimeX, rowY, TimeW, RowHeight));
    // Undoes makeValue's wrapping, so the time stays on one line; text wider than its 110 pixels
    // is cut off.
    slot.time->setWordWrap(false);

    slot.detail = new QPushButton(slot.frame);
    slot.detail->setObjectName(e + QStringLiteral("detail"));
    slot.detail->setGeometry(DetailX, rowY + 2, DetailSize, DetailSize);
    slot.detail->setFlat(true);
    slot.detail->setIcon(QIcon(QStringLiteral(":/icons/cm_forward.png")));
    slot.detail->setIconSize(QSize(20, 20));
    slot.detail->setToolTip(QStringLiteral("More details"));
    slot.detail->setAccessibleName(QStringLiteral("More details on alert %1").arg(index + 1));
    slot.detail->setEnabled(false);
}

// Captions take the x and width of their columns and fill the 14-pixel strip that setupSlot leaves
// above the first row.
void Ui_history::setupCaptions()
{
    // Null until setupSlot(0) has run, and a label without a parent would become a window of its
    // own.
    QFrame *first = eventSlots[0].frame;
    const QFont caption = arial(11, true);
    label_3 = makeLabel(first, QStringLiteral("label_3"), QRect(TypeX, 0, TypeW, CaptionHeight),
                        caption);
    label_3->setText(QStringLiteral("Alert Type:"));
    label_4 = makeLabel(first, QStringLiteral("label_4"), QRect(ClientX, 0, ClientW, CaptionHeight),
                        caption);
    label_4->setText(QStringLiteral("Sent By:"));
    label_5 = makeLabel(first, QStringLiteral("label_5"), QRect(TimeX, 0, TimeW, CaptionHeight),
                        caption);
    label_5->setText(QStringLiteral("At:"));
}
