// A chat message as the alert popup reads it from the channel: any text is
// read without harm, and what goes into the popup's conversation (the rich
// text view) carries no markup of the sender's: the message text comes out
// HTML-escaped and the time as the popup writes it.
#include "alerts/alert_popup.h"
#include "fuzzsupport.h"
#include <QRegularExpression>

namespace {

// Text that a rich text view shows as it reads: no tag, no attribute
// quote, and "&" only as one of the escapes the popup writes.
bool plainInMarkup(const QString &text)
{
    static const QRegularExpression markup(QStringLiteral("[<>\"']|&(?!(lt|gt|amp|quot|#39);)"));
    return !markup.match(text).hasMatch();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = QString::fromUtf8(fuzzsupport::bytes(data, size));
    const alert_popup::ChatMessage message = alert_popup::messagetoStruct(line);
    fuzzsupport::check(plainInMarkup(message.text), "a chat message's text carries markup");
    fuzzsupport::check(plainInMarkup(message.displayTime), "a chat message's time carries markup");
    fuzzsupport::check(message.displayTime.isEmpty() || message.dateTime.isValid(),
                       "a chat message shows a time it does not have");
    return 0;
}
