#pragma once
#include <QSslConfiguration>

namespace tlsconfig {

// The TLS configuration of every request the client makes: the system's
// trusted roots plus the deployment's own CA file ("ca_file"), if any.
// Verification always stays on.
QSslConfiguration configuration();

} // namespace tlsconfig
