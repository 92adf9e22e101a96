/*
 * Both decisions depend on their input alone, and the first test that matches wins.
 */
#include "app/StreamPolicy.h"

StreamDecision decideStream(const StreamPolicyInput &input)
{
    if (!input.cameraSelected)
        return StreamDecision::stopNow;
    // One reason to play is enough, even with nothing configured yet.
    if (input.keepConnected || input.popoverShown || input.fullscreenOpen)
        return StreamDecision::play;
    return input.streamConfigured ? StreamDecision::stopAfterDelay : StreamDecision::none;
}

MainStreamDecision decideMainStream(const MainStreamPolicyInput &input)
{
    const bool usable = input.cameraSelected && input.hasSubstream;
    // A failing sub-stream counts only while the popover is shown; fullscreen needs no failure.
    if (usable && (input.fullscreenOpen || (input.popoverShown && input.subStreamFailing)))
        return MainStreamDecision::play;
    if (!input.mainConfigured)
        return MainStreamDecision::none;
    return usable ? MainStreamDecision::stopAfterLinger : MainStreamDecision::stopNow;
}
