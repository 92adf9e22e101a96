#pragma once

// A client's thread ("tovlane.rtsp") outlives the client by the time its
// TEARDOWN is given to leave. A program that exits before that cuts the
// TEARDOWN off: the kernel resets a connection that still holds unread video,
// and the camera keeps the session until its timeout.
namespace StreamingThreads {

// Returns once no thread of this process is named "tovlane.rtsp", or after limitMs.
void waitForEnd(int limitMs);

} // namespace StreamingThreads
