#include "updateoffer.h"
#include "updateofferimage.h"
#include "updatesigner.h"
#include <QCryptographicHash>
#include <QStringList>
#include <QUrl>
#include <cstring>

namespace {

QString sha1Hex(const QByteArray &data)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex().toUpper());
}

bool plainFileName(const QString &name)
{
    return !name.isEmpty() && !name.contains('/') && !name.contains('\\') && !name.startsWith('.');
}

} // namespace

UpdateOffer::UpdateOffer(const State &initialState, const UpdateSigner *updateSigner)
    : signer(updateSigner)
    , initial(initialState)
    , current(initialState)
{
}

// "no_head": the HEAD probe gets 404 (the GET still serves the file);
// "redirect": both get 302 to another name; "no_data": 200 with an empty
// body for the GET; "lowercase_hash", "other_hash": the update record names
// the image's hash in lower case, or the hash of other data; "no_volume":
// the image holds no volume folder (its hash and signature are right);
// "no_signature": the signature is not found (404); "bad_signature": a
// signature with one bit flipped; "foreign_signature": one by a key the
// client does not trust; "http_url": the update record names the image by
// http instead of https.
const QStringList &UpdateOffer::faultNames()
{
    static const QStringList names {
        "no_head",   "redirect",     "no_data",       "lowercase_hash",    "other_hash",
        "no_volume", "no_signature", "bad_signature", "foreign_signature", "http_url"};
    return names;
}

bool UpdateOffer::configure(const QJsonObject &json, const QString &filesBase, QString *error)
{
    State next = state();
    next.autoUpdate = json.value("AutoUpdateClient").toBool(next.autoUpdate);
    next.version = json.value("currentclientversion").toString(next.version);
    next.macurl = json.value("macurl").toString(next.macurl);
    next.fault = json.value("fault").toString(next.fault);
    if (!next.fault.isEmpty() && !faultNames().contains(next.fault)) {
        *error = QStringLiteral("fault must be one of %1").arg(faultNames().join(", "));
        return false;
    }
    const bool newFile = json.contains("file_text") || json.contains("file_base64")
                         || json.contains("bundle_dir") || json.contains("fake_app");
    if (newFile && !makeFile(json, &next, error))
        return false;
    if (newFile && !json.contains("macurl"))
        next.macurl = filesBase + QString::fromLatin1(QUrl::toPercentEncoding(next.fileName));
    if (next.fault == "http_url" && next.macurl.startsWith("https://"))
        next.macurl.replace(0, int(strlen("https")), QStringLiteral("http"));
    next.machash = json.contains("machash")  ? json.value("machash").toString()
                   : next.fileName.isEmpty() ? next.machash
                                             : advertisedHash(next);
    std::lock_guard<std::mutex> lock(mutex);
    current = next;
    return true;
}

// The file from "file_text" / "file_base64" as given, or an image built
// from the bundle folder "bundle_dir" or a fake bundle named "fake_app"
// (started as "fake_start" says, with "fake_padding" bytes of filler),
// inside the volume "volume_name".
bool UpdateOffer::makeFile(const QJsonObject &json, State *next, QString *error)
{
    next->fileName = json.value("file_name").toString(QStringLiteral("JorvessenUpdate.dmg"));
    if (!plainFileName(next->fileName)) {
        *error = QStringLiteral("file_name must be a plain file name");
        return false;
    }
    if (json.contains("file_text") || json.contains("file_base64")) {
        next->file = json.contains("file_base64")
                         ? QByteArray::fromBase64(json.value("file_base64").toString().toLatin1())
                         : json.value("file_text").toString().toUtf8();
        return true;
    }
    const QString volume = json.value("volume_name").toString(QStringLiteral("Jorvessen Update"));
    if (!plainFileName(volume)) {
        *error = QStringLiteral("volume_name must be a plain file name");
        return false;
    }
    UpdateOfferImage image(volume);
    if (json.contains("bundle_dir")) {
        if (!image.addBundle(json.value("bundle_dir").toString(), error))
            return false;
    } else {
        const QString start = json.value("fake_start").toString(QStringLiteral("report"));
        if (start != "report" && start != "exit") {
            *error = QStringLiteral("fake_start must be report or exit");
            return false;
        }
        image.addFakeBundle(json.value("fake_app").toString(), next->version, start == "report",
                            json.value("fake_padding").toInt(0));
    }
    next->file = image.bytes();
    return true;
}

QString UpdateOffer::advertisedHash(const State &offer)
{
    if (offer.fault == "lowercase_hash")
        return sha1Hex(offer.file).toLower();
    if (offer.fault == "other_hash")
        return sha1Hex(offer.file + "other data");
    if (offer.fault == "no_volume")
        return sha1Hex("not an image\n");
    return sha1Hex(offer.file);
}

void UpdateOffer::reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    current = initial;
}

UpdateOffer::State UpdateOffer::state() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return current;
}

QJsonObject UpdateOffer::describe() const
{
    const State s = state();
    return {{"AutoUpdateClient", s.autoUpdate},
            {"currentclientversion", s.version},
            {"macurl", s.macurl},
            {"machash", s.machash},
            {"file_name", s.fileName},
            {"file_size", s.file.size()},
            {"fault", s.fault}};
}

QByteArray UpdateOffer::servedFile(const State &offer)
{
    if (offer.fault == "no_volume")
        return "not an image\n";
    return offer.fault == "no_data" ? QByteArray() : offer.file;
}

// The publisher's signature of the file served, as the fault has it.
QByteArray UpdateOffer::signature(const State &offer) const
{
    const QByteArray file = servedFile(offer);
    if (offer.fault == "foreign_signature")
        return signer->signForeign(file);
    QByteArray made = signer->sign(file);
    if (offer.fault == "bad_signature" && !made.isEmpty())
        made[made.size() / 2] = char(made.at(made.size() / 2) ^ 0x01);
    return made;
}

UpdateOffer::Answer UpdateOffer::answer(const QString &name, bool head,
                                        const QString &filesBase) const
{
    const State s = state();
    Answer a;
    if (!s.fileName.isEmpty() && name == s.fileName + QStringLiteral(".sig")
        && s.fault != "no_signature" && s.fault != "redirect") {
        a.status = 200;
        a.body = signature(s);
        return a;
    }
    if (s.fileName.isEmpty() || name != s.fileName)
        return a;
    if (s.fault == "redirect") {
        a.status = 302;
        a.location = filesBase + QStringLiteral("moved-")
                     + QString::fromLatin1(QUrl::toPercentEncoding(name));
        return a;
    }
    if (head && s.fault == "no_head")
        return a;
    a.status = 200;
    a.body = servedFile(s);
    return a;
}
