// An answer of a camera's ONVIF device or media service, read by every
// reader Tovlane has for them, as the client does not know beforehand what
// a camera sends back.

#include "FuzzSupport.h"
#include "onvif/OnvifAnswers.h"
#include "onvif/OnvifScopes.h"
#include "onvif/XmlTree.h"

namespace {

int depth(const XmlElement &element)
{
    int deepest = 0;
    for (const XmlElement &child : element.children)
        deepest = qMax(deepest, depth(child));
    return deepest + 1;
}

void checkProfiles(const QList<OnvifAnswers::Profile> &profiles)
{
    for (const OnvifAnswers::Profile &profile : profiles) {
        require(!profile.token.isEmpty(), "every profile has a token to ask its stream with");
        require(profile.width >= 0 && profile.width <= 65535 && profile.height >= 0 && profile.height <= 65535,
                "sizes are within 0 and 65535");
    }
}

void checkScopes(const QStringList &scopes)
{
    const OnvifScopes read = OnvifScopes::read(scopes);
    for (const QString &value : { read.name, read.hardware })
        require(!value.contains(u'\n') && !value.contains(u'\r'), "names are one line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString answer = QString::fromUtf8(fuzzBytes(data, size));
    if (const std::optional<XmlElement> document = XmlTree::parse(answer))
        require(depth(*document) <= XmlTree::maxDepth, "the tree is no deeper than the limit");
    if (const std::optional<OnvifAnswers::Fault> fault = OnvifAnswers::fault(answer))
        require(!fault->refusesCredentials() || !fault->subcodes.isEmpty(), "a refusal is read from a code");
    if (const std::optional<QDateTime> time = OnvifAnswers::systemDateAndTime(answer))
        require(time->isValid() && time->timeSpec() == Qt::UTC, "the camera's time is a valid UTC time");
    for (const std::optional<QString> &address :
         { OnvifAnswers::mediaAddressFromCapabilities(answer), OnvifAnswers::mediaAddressFromServices(answer),
           OnvifAnswers::streamUri(answer) })
        require(!address || !address->isEmpty(), "an address given is not empty");
    checkProfiles(OnvifAnswers::profiles(answer));
    checkScopes(OnvifAnswers::scopes(answer));
    return 0;
}
