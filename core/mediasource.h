#pragma once
#include <QUrl>

// Where group icons and sounds may come from. A sound fetched in the clear
// could be replaced on the way (a fire alarm's by silence) and would then
// be kept in the cache for good, so media come over https only, unless the
// administrator's defaults allow plain http ("allow_http_media").
namespace mediasource {

enum class Verdict {
    Https,       // fetched
    AllowedHttp, // fetched, as the administrator allows plain http
    Refused,     // any other scheme, or http without the allowance
};

Verdict judge(const QUrl &url, bool allowHttp);

} // namespace mediasource
