// What the preview and the contact sheet share: a GStreamer graph built from
// named elements, run to its end, writing a file that takes its name only
// once it is whole.
#pragma once

#include "rvf/file_io.h"
#include "rvf/writer.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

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
    // Plays the graph until its end or its first error.
    rvf::Status Run();
    const rvf::Status& Error() const { return m_error; }

private:
    GstElement* m_pipeline = nullptr;
    rvf::Status m_error;
};

// A file written under a hidden name beside its target and given the
// target's name only when it is whole; otherwise removed.
class OutputFile {
public:
    // `source` is the file shown: it is never written over.
    rvf::Status Begin(const std::string& target, const std::string& source);
    const std::string& TemporaryPath() const { return m_file.Path(); }
    rvf::Status Finish();
    ~OutputFile() { m_file.Discard(); }

private:
    std::string m_target;
    rvf::BufferedFile m_file;
};

// The lowercase extension of `path`, without its dot; empty when none.
std::string ExtensionOf(const std::string& path);

}  // namespace rvfinfo
