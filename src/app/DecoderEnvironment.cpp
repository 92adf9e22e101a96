#include "app/DecoderEnvironment.h"

#include "app/AppLog.h"

DecoderSelection decoderSelection(const QString &value)
{
    DecoderSelection selection;
    if (value.isEmpty())
        return selection;
    if (const std::optional<DecoderPreference> preference = decoderPreferenceFromText(value))
        selection.preference = *preference;
    else
        qCWarning(appLog).noquote() << QStringLiteral("TOVLANE_DECODER is not auto, software or vaapi, ignored: ")
                + value;
    return selection;
}
