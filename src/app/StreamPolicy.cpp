#include "app/StreamPolicy.h"

StreamDecision decideStream(const StreamPolicyInput &input)
{
    if (!input.cameraSelected)
        return StreamDecision::stopNow;
    if (input.keepConnected || input.popoverShown || input.fullscreenOpen)
        return StreamDecision::play;
    return input.streamConfigured ? StreamDecision::stopAfterDelay : StreamDecision::none;
}
