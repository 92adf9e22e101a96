#pragma once

// What the stream of the selected camera should do after a change.
enum class StreamDecision {
    play, // run the selected camera's stream
    stopNow, // no camera to show
    stopAfterDelay, // nobody watches: stop once the grace period is over
    none, // nobody watches and nothing runs
};

struct StreamPolicyInput {
    bool cameraSelected = false;
    bool keepConnected = true;
    bool popoverShown = false;
    bool fullscreenOpen = false;
    bool streamConfigured = false; // streaming or waiting to retry
};

StreamDecision decideStream(const StreamPolicyInput &input);

// What the main stream of a camera with a sub-stream should do after a change.
enum class MainStreamDecision {
    play, // fullscreen shows it, or the popover in place of a failed sub-stream
    stopNow, // no camera, or one without a sub-stream: the view stream plays its URL
    stopAfterLinger, // no view needs it: stop unless one does again soon
    none, // not needed and not running
};

struct MainStreamPolicyInput {
    bool cameraSelected = false;
    bool hasSubstream = false;
    bool popoverShown = false;
    bool fullscreenOpen = false;
    // Failed, retrying by itself, and not live since.
    bool subStreamFailing = false;
    bool mainConfigured = false; // streaming or waiting to retry
};

MainStreamDecision decideMainStream(const MainStreamPolicyInput &input);
