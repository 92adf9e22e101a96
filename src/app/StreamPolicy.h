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
