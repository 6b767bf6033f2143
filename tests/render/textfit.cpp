/*
 * Works out by calculation, not by looking at pixels, where each text of a window lies and whether
 * it can be seen. textProblems walks the child widgets; textOf picks the way to measure one,
 * labelLines for labels and buttonText for check boxes and push buttons. Both give rectangles in
 * the widget's own coordinates, which are then moved into window coordinates, since only there can
 * texts of different widgets be compared. Two tests follow: each line against its visible room,
 * and lines of different widgets against each other.
 */
#include "textfit.h"
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

namespace {

// One text on screen, in window coordinates.
struct PlacedText
{
    QWidget *widget;
    QString text;
    QVector<QRect> lines; // each line where it is laid out
    QRect room;           // where the text can be seen
};

QRect inWindow(QWidget *widget, QWidget *window, const QRect &local)
{
    // mapTo needs `window` to be an ancestor of `widget`, which holds for widgets found by
    // findChildren.
    return local.translated(widget->mapTo(window, QPoint(0, 0)));
}

// The part of `widget` that is not cut away by its ancestors.
QRect visiblePart(QWidget *widget, QWidget *window)
{
    // Starts with the whole widget and cuts it by one ancestor after another. A widget from x 50
    // to 149 in a parent that ends at 119 keeps 50 to 119, that is 70 pixels.
    QRect part = inWindow(widget, window, widget->rect());
    for (QWidget *w = widget->parentWidget(); w && w != window; w = w->parentWidget())
        part &= inWindow(w, window, w->rect());
    return part & window->rect();
}

// A line of plain text as it covers the screen: its advance across, and
// from the top of its highest glyph to the bottom of its lowest one, so a
// line of capitals may fill a label lower than the font's line box.
QRect inked(const QFontMetrics &metrics, const QString &text, int left, int width, int baseline)
{
    // The top is counted from the baseline and is negative above it: with the baseline at 20 and a
    // top of -9, the rectangle begins at 11.
    const QRect ink = metrics.tightBoundingRect(text);
    return QRect(left, baseline + ink.top(), width, ink.height());
}

// The lines of a label's text, laid out as the label lays them out.
QVector<QRect> labelLines(QLabel *label)
{
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    // Swaps left and right for a right-to-left layout, so the alignment is the one seen on screen.
    const Qt::Alignment align
        = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    QTextDocument doc;
    doc.setDefaultFont(label->font());
    // A document has a margin of its own by default, which would shift the lines; the label's
    // margin is already taken off `room`.
    doc.setDocumentMargin(0);
    QTextOption option(align & Qt::AlignHorizontal_Mask);
    option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
    doc.setDefaultTextOption(option);
    // With AutoText the label decides by the text itself, so the same test is made here.
    const bool rich
        = label->textFormat() == Qt::RichText
          || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (rich) {
        doc.setHtml(label->text());
    } else {
        // As QPainter::drawText shows plain text: a carriage return is a blank.
        doc.setPlainText(QString(label->text()).replace(QLatin1Char('\r'), QLatin1Char(' ')));
    }
    // Without word wrap the document takes its ideal width, not the room's, so a text that is too
    // long sticks out and is found instead of being wrapped.
    doc.setTextWidth(label->wordWrap() ? room.width() : doc.idealWidth());
    const QSize size(qCeil(doc.size().width()), qCeil(doc.size().height()));
    // A text larger than the room keeps its alignment: 120 pixels centred in 100 begin 10 to the
    // left of it, and so stick out at both ends.
    const QPoint origin
        = QStyle::alignedRect(label->layoutDirection(), align, size, room).topLeft();
    QVector<QRect> lines;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine textLine = layout->lineAt(i);
            // The line's position is relative to its block, the block's to the document, and the
            // document's to the label, hence the two shifts. toAlignedRect rounds outwards, so no
            // fraction of a pixel is lost.
            const QRect line = textLine.naturalTextRect()
                                   .translated(layout->position())
                                   .toAlignedRect()
                                   .translated(origin);
            // Blank lines cover nothing that could be cut or overlap.
            if (line.width() <= 0)
                continue;
            if (rich) {
                lines << line; // mixed fonts: the line box
                continue;
            }
            const QString text = block.text().mid(textLine.textStart(), textLine.textLength());
            const int baseline
                = origin.y() + qRound(layout->position().y() + textLine.y() + textLine.ascent());
            lines << inked(label->fontMetrics(), text, line.x(), line.width(), baseline);
        }
    }
    return lines;
}

// The style computes the contents rectangle from this option, so it must carry the text and icon
// that the button shows.
QStyleOptionButton buttonOption(QAbstractButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    return option;
}

QRect buttonText(QAbstractButton *button, QStyle::SubElement contents, Qt::Alignment align)
{
    const QStyleOptionButton option = buttonOption(button);
    const QRect room = button->style()->subElementRect(contents, &option, button);
    const QFontMetrics metrics = button->fontMetrics();
    QSize size = metrics.size(Qt::TextShowMnemonic, button->text());
    // The icon stands beside the text and the two are aligned as one: an icon 16 wide adds 20.
    if (!button->icon().isNull())
        size.rwidth() += button->iconSize().width() + 4;
    const QRect line = QStyle::alignedRect(button->layoutDirection(), align, size, room);
    QString text = button->text();
    // The ampersand that marks a shortcut is not drawn, so it must not count in the measured ink.
    text.remove(QLatin1Char('&'));
    return inked(metrics, text, line.x(), line.width(), line.y() + metrics.ascent());
}

// `lines` is filled only when this returns true. For other kinds of button `text` is already set
// when false comes back, so callers must go by the return value.
bool textOf(QWidget *widget, QString &text, QVector<QRect> &lines)
{
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        if (label->text().isEmpty())
            return false;
        text = label->text();
        lines = labelLines(label);
        return true;
    }
    auto *button = qobject_cast<QAbstractButton *>(widget);
    if (!button || button->text().isEmpty())
        return false;
    text = button->text();
    if (qobject_cast<QCheckBox *>(button)) {
        lines = {buttonText(button, QStyle::SE_CheckBoxContents, Qt::AlignLeft | Qt::AlignVCenter)};
        return true;
    }
    if (qobject_cast<QPushButton *>(button)) {
        lines = {buttonText(button, QStyle::SE_PushButtonContents, Qt::AlignCenter)};
        return true;
    }
    return false;
}

QString describe(const PlacedText &t)
{
    QString text = t.text.left(40);
    // Line breaks become blanks to keep a finding on one line.
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QString name = t.widget->objectName().isEmpty()
                             ? QString::fromLatin1(t.widget->metaObject()->className())
                             : t.widget->objectName();
    // Both values go into one arg() call: a "%2" inside the name would otherwise be replaced by
    // the text.
    return QStringLiteral("%1 \"%2\"").arg(name, text);
}

QString box(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

QStringList textProblems(QWidget *window)
{
    QList<PlacedText> texts;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        QString text;
        QVector<QRect> lines;
        // A widget wholly cut away shows nothing (a popup that shrinks to
        // leave out a part).
        if (!widget->isVisible() || visiblePart(widget, window).isEmpty()
            || !textOf(widget, text, lines))
            continue;
        for (QRect &line : lines)
            line = inWindow(widget, window, line);
        texts.append({widget, text, lines, visiblePart(widget, window)});
    }
    QStringList problems;
    for (const PlacedText &t : qAsConst(texts)) {
        // The whole line must lie within the room; one pixel outside is enough for a finding.
        for (const QRect &line : t.lines) {
            if (!t.room.contains(line))
                problems << QStringLiteral("clipped: %1 needs %2, sees %3")
                                .arg(describe(t), box(line), box(t.room));
        }
    }
    for (int i = 0; i < texts.size(); ++i) {
        // Starting at i + 1 compares each pair once and no widget with itself, so the lines of one
        // label are not held against each other.
        for (int j = i + 1; j < texts.size(); ++j) {
            for (const QRect &lineA : texts.at(i).lines) {
                for (const QRect &lineB : texts.at(j).lines) {
                    // Cut to what can be seen first: a line reaching 99 in a room that ends at 79
                    // does not clash with a text that begins at 85.
                    const QRect a = lineA & texts.at(i).room;
                    const QRect b = lineB & texts.at(j).room;
                    if (a.intersects(b))
                        problems << QStringLiteral("overlap: %1 at %2 and %3 at %4")
                                        .arg(describe(texts.at(i)), box(a), describe(texts.at(j)),
                                             box(b));
                }
            }
        }
    }
    return problems;
}
