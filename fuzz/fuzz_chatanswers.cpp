// The chat service's answers: subscribe, history and publish readers on any
// body. Every message handed on is one JSON value, and every time token the
// client keeps is digits only.
#include "fuzzsupport.h"
#include "platform/pubnubanswers.h"
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Each message goes into brackets before parsing because Qt 5's JSON reader takes only an object
// or an array at the top level, while a message may be a bare text or number. The size check then
// catches what still parses: "1,2" becomes an array of two, and an empty text an array of none.
void checkMessages(const QList<pubnubanswers::Message> &messages)
{
    for (const pubnubanswers::Message &message : messages) {
        const QByteArray wrapped = '[' + message.json.toUtf8() + ']';
        QJsonParseError error {};
        const QJsonArray value = QJsonDocument::fromJson(wrapped, &error).array();
        fuzzsupport::check(error.error == QJsonParseError::NoError && value.size() == 1,
                           "a chat message is handed on as no single JSON value");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = fuzzsupport::bytes(data, size);
    pubnubanswers::Subscribe subscribe;
    if (pubnubanswers::readSubscribe(body, &subscribe)) {
        fuzzsupport::check(pubnubanswers::isTimeToken(subscribe.timeToken),
                           "a subscribe cursor is no time token");
        // The region may be missing. A leading minus has a case of its own because a time token is
        // digits only.
        fuzzsupport::check(subscribe.region.isEmpty()
                               || pubnubanswers::isTimeToken(subscribe.region)
                               || subscribe.region.startsWith(QLatin1Char('-')),
                           "a subscribe region is no number");
        checkMessages(subscribe.messages);
    }
    // The same body goes to the history reader whatever the subscribe reader made of it, and its
    // messages count only when the form is Read.
    QList<pubnubanswers::Message> history;
    if (pubnubanswers::readHistory(body, QStringLiteral("I-1"), &history)
        == pubnubanswers::HistoryForm::Read)
        checkMessages(history);
    // No rule is checked on the code or the reason: the call is here to run the reader on the
    // body.
    QString reason;
    pubnubanswers::publishCode(body, &reason);
    return 0;
}
