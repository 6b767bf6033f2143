/*
 * Judges a media address by its host and scheme, refusing whatever no test accepts.
 */
#include "core/mediasource.h"

namespace mediasource {

Verdict judge(const QUrl &url, bool allowHttp)
{
    if (!url.isValid() || url.host().isEmpty())
        return Verdict::Refused;
    if (url.scheme() == QLatin1String("https"))
        return Verdict::Https;
    if (url.scheme() == QLatin1String("http") && allowHttp)
        return Verdict::AllowedHttp;
    return Verdict::Refused;
}

} // namespace mediasource
