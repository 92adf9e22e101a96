#include "onvif/OnvifAnswers.h"

#include "onvif/XmlTree.h"

namespace OnvifAnswers {

namespace {

// The element inside the Body when it has the local name expected.
std::optional<XmlElement> bodyElement(QStringView answer, QStringView localName)
{
    std::optional<XmlElement> element = XmlTree::soapBody(answer);
    if (!element || element->name != localName)
        return std::nullopt;
    return element;
}

std::optional<int> number(const XmlElement &parent, QStringView localName, int low, int high)
{
    const XmlElement *element = parent.child(localName);
    if (!element)
        return std::nullopt;
    bool ok = false;
    const int value = element->text.toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<QString> nonEmptyText(const XmlElement *element)
{
    if (!element || element->text.isEmpty())
        return std::nullopt;
    return element->text;
}

Profile readProfile(const XmlElement &element)
{
    Profile profile;
    profile.token = element.attribute(u"token");
    if (const XmlElement *name = element.child(u"Name"))
        profile.name = name->text;
    const XmlElement *encoder = element.child(u"VideoEncoderConfiguration");
    if (!encoder)
        return profile;
    if (const XmlElement *encoding = encoder->child(u"Encoding"))
        profile.encoding = encoding->text;
    if (const XmlElement *resolution = encoder->child(u"Resolution")) {
        profile.width = number(*resolution, u"Width", 0, 65535).value_or(0);
        profile.height = number(*resolution, u"Height", 0, 65535).value_or(0);
    }
    return profile;
}

} // namespace

bool Fault::refusesCredentials() const
{
    for (const QString &subcode : subcodes) {
        const QStringView localName = QStringView(subcode).sliced(subcode.lastIndexOf(QLatin1Char(':')) + 1);
        if (localName == u"NotAuthorized" || localName == u"FailedAuthentication"
            || localName == u"InvalidSecurityToken" || localName == u"FailedCheck")
            return true;
    }
    return false;
}

std::optional<Fault> fault(QStringView answer)
{
    const std::optional<XmlElement> element = bodyElement(answer, u"Fault");
    if (!element)
        return std::nullopt;
    Fault found;
    if (const XmlElement *code = element->child(u"Code")) {
        if (const XmlElement *value = code->child(u"Value"))
            found.code = value->text;
        for (const XmlElement *subcode = code->child(u"Subcode"); subcode; subcode = subcode->child(u"Subcode")) {
            if (const XmlElement *value = subcode->child(u"Value"))
                found.subcodes.append(value->text);
        }
    } else if (const XmlElement *code = element->child(u"faultcode")) {
        // SOAP 1.1, which some cameras answer with.
        found.code = code->text;
        found.subcodes.append(code->text);
    }
    if (const XmlElement *text = element->find({ u"Reason", u"Text" }))
        found.reason = text->text;
    else if (const XmlElement *text = element->child(u"faultstring"))
        found.reason = text->text;
    return found;
}

std::optional<QDateTime> systemDateAndTime(QStringView answer)
{
    const std::optional<XmlElement> element = bodyElement(answer, u"GetSystemDateAndTimeResponse");
    if (!element)
        return std::nullopt;
    const XmlElement *utc = element->find({ u"SystemDateAndTime", u"UTCDateTime" });
    const XmlElement *date = utc ? utc->child(u"Date") : nullptr;
    const XmlElement *time = utc ? utc->child(u"Time") : nullptr;
    if (!date || !time)
        return std::nullopt;
    const auto year = number(*date, u"Year", 1970, 9999);
    const auto month = number(*date, u"Month", 1, 12);
    const auto day = number(*date, u"Day", 1, 31);
    const auto hour = number(*time, u"Hour", 0, 23);
    const auto minute = number(*time, u"Minute", 0, 59);
    const auto second = number(*time, u"Second", 0, 60);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    const QDate calendarDate(*year, *month, *day);
    if (!calendarDate.isValid())
        return std::nullopt;
    // A leap second is read as the last second of its minute.
    return QDateTime(calendarDate, QTime(*hour, *minute, qMin(*second, 59)), Qt::UTC);
}

std::optional<QString> addressFromCapabilities(QStringView answer, QStringView service)
{
    const std::optional<XmlElement> element = bodyElement(answer, u"GetCapabilitiesResponse");
    if (!element)
        return std::nullopt;
    return nonEmptyText(element->find({ u"Capabilities", service, u"XAddr" }));
}

std::optional<QString> addressFromServices(QStringView answer, QStringView serviceNamespace)
{
    const std::optional<XmlElement> element = bodyElement(answer, u"GetServicesResponse");
    if (!element)
        return std::nullopt;
    for (const XmlElement *service : element->childrenNamed(u"Service")) {
        const XmlElement *space = service->child(u"Namespace");
        if (space && space->text == serviceNamespace)
            return nonEmptyText(service->child(u"XAddr"));
    }
    return std::nullopt;
}

std::optional<QString> mediaAddressFromCapabilities(QStringView answer)
{
    return addressFromCapabilities(answer, u"Media");
}

std::optional<QString> mediaAddressFromServices(QStringView answer)
{
    return addressFromServices(answer, u"http://www.onvif.org/ver10/media/wsdl");
}

QStringList scopes(QStringView answer)
{
    const std::optional<XmlElement> element = bodyElement(answer, u"GetScopesResponse");
    if (!element)
        return {};
    QStringList found;
    for (const XmlElement *scope : element->childrenNamed(u"Scopes")) {
        if (const XmlElement *item = scope->child(u"ScopeItem"); item && !item->text.isEmpty())
            found.append(item->text);
    }
    return found;
}

QList<Profile> profiles(QStringView answer)
{
    const std::optional<XmlElement> element = bodyElement(answer, u"GetProfilesResponse");
    if (!element)
        return {};
    QList<Profile> found;
    for (const XmlElement *profile : element->childrenNamed(u"Profiles")) {
        Profile read = readProfile(*profile);
        if (!read.token.isEmpty())
            found.append(read);
    }
    return found;
}

std::optional<QString> streamUri(QStringView answer)
{
    const std::optional<XmlElement> element = bodyElement(answer, u"GetStreamUriResponse");
    if (!element)
        return std::nullopt;
    return nonEmptyText(element->find({ u"MediaUri", u"Uri" }));
}

} // namespace OnvifAnswers
