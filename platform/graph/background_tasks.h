// Streaming threads that give way to the picture decoder. A conversion lasts
// as long as its pictures take to decode; the sound's encoding and the
// writer's reduction have far less to do and can be done in the gaps. On a
// machine with few CPUs, running them at a lower priority keeps them from
// taking the decoder's CPU away, and they still run at full speed whenever a
// CPU is free.
#pragma once

#include <gst/gst.h>

namespace platform {

// Marks a queue whose streaming thread should run niceSteps below the
// process (at most down to the lowest priority). Before the graph starts.
void RunInBackground(GstElement* queue, int niceSteps);

// For the bus's synchronous handler: when the message announces the
// streaming task of a marked element, gives that task threads of its own,
// which run at the lower priority and end with it, so that no thread of the
// framework's shared pool is ever left lowered.
void PlaceBackgroundTask(GstMessage* message);

}  // namespace platform
