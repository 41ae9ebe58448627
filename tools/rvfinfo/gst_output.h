// What the preview and the contact sheet share: a GStreamer graph built from
// named elements, run to its end, writing a file that takes its name only
// once it is whole.
#pragma once

#include "rvf/writer.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <functional>
#include <initializer_list>
#include <string>

namespace rvfinfo {

// A pipeline whose elements are made by factory name; a missing one is
// named in Error() with the Debian package that brings it, and every later
// Add returns nullptr too.
class Graph {
public:
    Graph();
    ~Graph();
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    // False with Error() set when GStreamer itself cannot start.
    bool Started() const { return m_pipeline != nullptr; }
    GstElement* Add(const char* factory);
    // The first of these that is installed, for a format several encoders can write.
    GstElement* AddFirstOf(std::initializer_list<const char*> factories);
    // An appsrc that hands out buffers of `caps` (taken) in time: GStreamer
    // calls `pushNext` on the source's own thread whenever it wants more.
    using PushNext = void (*)(GstAppSrc* source, guint length, gpointer data);
    GstElement* AddSource(GstCaps* caps, PushNext pushNext, void* data);
    // Links each element to the next; false with Error() set otherwise.
    bool Chain(std::initializer_list<GstElement*> elements);
    // Plays the graph into `target` through `sink`, its filesink, by way of
    // a hidden file beside it that takes the name only when the run ends
    // well and `fed` (what the sources handed out) tells no failure.
    // `what` names the output in messages ("the preview"); `source` is the
    // file shown, which is never written over.
    rvf::Status WriteInto(GstElement* sink, const std::string& target, const std::string& source,
                          const std::string& what, const std::function<rvf::Status()>& fed = {});
    const rvf::Status& Error() const { return m_error; }

private:
    // Plays the graph until its end or its first error.
    rvf::Status Run();

    GstElement* m_pipeline = nullptr;
    rvf::Status m_error;
};

// The lowercase extension of `path`, without its dot; empty when none.
std::string ExtensionOf(const std::string& path);

}  // namespace rvfinfo
