#pragma once

#include "onvif/UsernameToken.h"

#include <QString>

class QXmlStreamWriter;

// What every signed SOAP request Tovlane sends shares: the envelope's
// namespace and the WS-Security header that carries the token.
namespace SoapSecurity {

inline const QString soapNamespace = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");

// Declares the WS-Security namespaces on the element about to be written.
void declareNamespaces(QXmlStreamWriter &xml);
// The wsse:Security element, inside the Header being written.
void writeSecurity(QXmlStreamWriter &xml, const UsernameToken &token);

} // namespace SoapSecurity
