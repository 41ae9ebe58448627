/*
 * Builds a GStreamer pipeline step by step and plays it into a file that appears under its name
 * only when complete. Graph keeps a failure in m_error, and the later building steps then do
 * nothing, so a caller can assemble everything and look at the result once. WriteInto ties the
 * parts together: OutputFile reserves a temporary path, Run plays the pipeline to its end, `fed`
 * is asked about the sources, and Finish moves the file to its target. If any of these steps
 * fails, OutputFile's destructor discards the temporary file.
 */
#include "gst_output.h"

#include "rvf/file_io.h"

#include <cerrno>
#include <cctype>
#include <cstring>
#include <sys/stat.h>

namespace rvfinfo {

namespace {

// Where Debian 12 ships each element this tool uses.
const char* PackageOf(const std::string& factory)
{
    static const struct {
        const char* factory;
        const char* package;
    } kPackages[] = {
        {"appsrc", "gstreamer1.0-plugins-base"},       {"videoconvert", "gstreamer1.0-plugins-base"},
        {"audioconvert", "gstreamer1.0-plugins-base"}, {"audioresample", "gstreamer1.0-plugins-base"},
        {"opusenc", "gstreamer1.0-plugins-base"},      {"vp8enc", "gstreamer1.0-plugins-good"},
        {"webmmux", "gstreamer1.0-plugins-good"},      {"mp4mux", "gstreamer1.0-plugins-good"},
        {"pngenc", "gstreamer1.0-plugins-good"},       {"mpegaudioparse", "gstreamer1.0-plugins-good"},
        {"mpg123audiodec", "gstreamer1.0-plugins-good"}, {"x264enc", "gstreamer1.0-plugins-ugly"},
        {"openh264enc", "gstreamer1.0-plugins-bad"},   {"voaacenc", "gstreamer1.0-plugins-bad"},
        {"avenc_aac", "gstreamer1.0-libav"},           {"avdec_mp3", "gstreamer1.0-libav"},
        {"filesink", "libgstreamer1.0-0"},
    };
    for (const auto& known : kPackages)
        if (factory == known.factory)
            return known.package;
    // An element that is not in the table is still named in the message, just without a package to
    // install.
    return nullptr;
}

std::string Missing(std::initializer_list<const char*> factories)
{
    std::string names, packages;
    for (const char* factory : factories) {
        names += (names.empty() ? "\"" : " or \"") + std::string(factory) + "\"";
        const char* package = PackageOf(factory);
        // Elements that share a package name it once. The substring test is enough because no
        // package name in the table is contained in another.
        if (package && packages.find(package) == std::string::npos)
            packages += (packages.empty() ? "" : " or ") + std::string(package);
    }
    std::string text = factories.size() == 1 ? "the GStreamer element " + names + " is not installed"
                                             : "no GStreamer element " + names + " is installed";
    if (!packages.empty())
        text += " (install " + packages + ")";
    return text;
}

// A file written under a hidden name beside its target and given the
// target's name only when it is whole; otherwise removed.
class OutputFile {
public:
    // `source` is the file shown: it is never written over.
    rvf::Status Begin(const std::string& target, const std::string& source);
    const std::string& TemporaryPath() const { return m_file.Path(); }
    rvf::Status Finish();
    // Covers the early returns of WriteInto, so a failed run leaves no partial file behind.
    ~OutputFile() { m_file.Discard(); }

private:
    std::string m_target;
    rvf::BufferedFile m_file;
};

}  // namespace

Graph::Graph()
{
    GError* error = nullptr;
    // Unlike gst_init, which ends the program when it fails, this form returns and lets the reason
    // reach the caller.
    if (!gst_init_check(nullptr, nullptr, &error)) {
        m_error = rvf::Status::Error(std::string("GStreamer does not start: ") + (error ? error->message : "no reason given"));
        g_clear_error(&error);
        return;
    }
    m_pipeline = gst_pipeline_new(nullptr);
}

Graph::~Graph()
{
    if (m_pipeline) {
        // GStreamer wants an element in the NULL state before its last reference is dropped; the
        // change also stops the streaming threads.
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }
}

GstElement* Graph::Add(const char* factory) { return AddFirstOf({factory}); }

GstElement* Graph::AddFirstOf(std::initializer_list<const char*> factories)
{
    // Keeps the first message from being overwritten, and keeps a null m_pipeline from being used
    // when GStreamer did not start.
    if (!m_error)
        return nullptr;
    // The order of the list is the order of preference: the first factory that yields an element
    // wins.
    for (const char* factory : factories)
        if (GstElement* element = gst_element_factory_make(factory, nullptr)) {
            // The bin takes over the new element's floating reference. The returned pointer is
            // borrowed and stays good as long as the pipeline holds the element.
            gst_bin_add(GST_BIN(m_pipeline), element);
            return element;
        }
    m_error = rvf::Status::Error(Missing(factories));
    return nullptr;
}

GstElement* Graph::AddSource(GstCaps* caps, PushNext pushNext, void* data)
{
    GstElement* source = Add("appsrc");
    if (source) {
        // An appsrc counts in bytes unless told otherwise; the time format fits buffers that carry
        // timestamps.
        g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, nullptr);
        GstAppSrcCallbacks callbacks{};
        callbacks.need_data = pushNext;
        // The callback table is copied, but `data` is kept as a bare pointer with no destroy
        // notify, so the caller must keep it alive until the run is over.
        gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, data, nullptr);
    }
    // The property holds its own reference by now. The caller's is dropped even when no source
    // could be made, since `caps` is taken in either case.
    gst_caps_unref(caps);
    return source;
}

bool Graph::Chain(std::initializer_list<GstElement*> elements)
{
    // An element that could not be made is nullptr, and m_error is set by then, so no null pointer
    // from Add reaches the linking below.
    if (!m_error)
        return false;
    GstElement* const* it = elements.begin();
    // Links neighbours in pairs: three elements need two links, a single one needs none.
    for (; it + 1 < elements.end(); ++it)
        if (!gst_element_link(*it, *(it + 1))) {
            m_error = rvf::Status::Error(std::string("GStreamer cannot connect ") + GST_ELEMENT_NAME(*it) + " to " +
                                         GST_ELEMENT_NAME(*(it + 1)));
            return false;
        }
    return true;
}

rvf::Status Graph::Run()
{
    if (!m_error)
        return m_error;
    GstBus* bus = gst_element_get_bus(m_pipeline);
    // A change still under way counts as started; if it fails later, the error arrives on the bus.
    // The wait below therefore has no time limit after a start, and none of it is spent waiting
    // when the start failed.
    const bool started = gst_element_set_state(m_pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    if (!started)
        m_error = rvf::Status::Error("GStreamer cannot start the graph");
    // A graph that cannot start has posted why on its bus already.
    GstMessage* message = gst_bus_timed_pop_filtered(bus, started ? GST_CLOCK_TIME_NONE : 0,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    // The element's own account replaces the general one set above. An end of stream leaves
    // m_error as it was.
    if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        m_error = rvf::Status::Error(std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + ": " +
                                     (error ? error->message : "an error without a description"));
        g_clear_error(&error);
    }
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    // Going to NULL ends the streaming threads and makes the filesink close its file. The source
    // callbacks are thus finished before `fed` is asked, and the file is closed before it is
    // moved.
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    return m_error;
}

rvf::Status Graph::WriteInto(GstElement* sink, const std::string& target, const std::string& source,
                             const std::string& what, const std::function<rvf::Status()>& fed)
{
    const std::string failed = "cannot write " + what + " \"" + target + "\": ";
    // Returns before `sink` is touched, as it may be nullptr after a failed Add.
    if (!m_error)
        return rvf::Status::Error(failed + m_error.message);
    OutputFile out;
    if (const rvf::Status begun = out.Begin(target, source); !begun)
        return begun;
    g_object_set(sink, "location", out.TemporaryPath().c_str(), nullptr);
    if (const rvf::Status run = Run(); !run)
        return rvf::Status::Error(failed + run.message);
    if (fed) {
        // A source callback returns nothing, so a failure inside it can look like an ordinary end
        // of stream. It has to be asked for before the file gets its name.
        if (const rvf::Status given = fed(); !given)
            return given;
    }
    return out.Finish();
}

rvf::Status OutputFile::Begin(const std::string& target, const std::string& source)
{
    m_target = target;
    struct stat written {}, shown {};
    // Equal device and inode numbers mean the same file, even through a symbolic link, a hard link
    // or another spelling of the path. A target that does not exist yet fails stat and passes.
    if (::stat(target.c_str(), &written) == 0 && ::stat(source.c_str(), &shown) == 0 &&
        written.st_dev == shown.st_dev && written.st_ino == shown.st_ino)
        return rvf::Status::Error("\"" + target + "\" is the file shown itself; it is not written over");
    // Caught here, a directory is reported before the graph runs and not after all the encoding.
    if (::stat(target.c_str(), &written) == 0 && S_ISDIR(written.st_mode))
        return rvf::Status::Error(rvf::DescribeFileError("Could not create", target, EISDIR));
    if (!m_file.CreateBeside(target))
        return rvf::Status::Error(rvf::DescribeFileError("Could not create", target, m_file.LastError()));
    // GStreamer's sink opens the file by its name; this descriptor only made the name ours.
    m_file.Close();
    return rvf::Status::Ok();
}

rvf::Status OutputFile::Finish()
{
    if (!m_file.PutInPlace(m_target, true))
        return rvf::Status::Error(rvf::DescribeFileError("Could not put the finished file in place at", m_target, m_file.LastError()));
    return rvf::Status::Ok();
}

std::string ExtensionOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // "/a.b/clip" has its last dot in a folder name and "clip." has nothing after it, so both give
    // an empty string; "Clip.WebM" gives "webm".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size())
        return {};
    std::string extension = path.substr(dot + 1);
    // std::tolower is undefined for negative values, which a plain char can hold for bytes above
    // 0x7F.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

}  // namespace rvfinfo
