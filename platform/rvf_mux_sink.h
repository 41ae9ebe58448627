// The writing side of the RvfMux filter: takes decoded grey pictures and MP3
// frames from the streaming threads and hands them to the RVF writer.
//
// Threads: the picture input and the sound input each run on a streaming
// thread of their own. Start, Abandon and the settings are called from the
// application thread; Start before streaming begins, Abandon after it has
// stopped for good. Whatever ends the file (the last input's end, or a
// failure) is reported as a bus message of the element given at creation:
// an application message named kFinishedMessage, or an error.
#pragma once

#include "platform/stream_gate.h"
#include "rvf/writer.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform {

class RvfMuxSink {
public:
    static constexpr const char* kFinishedMessage = "movlark-rvf-finished";

    explicit RvfMuxSink(GstElement* reporter);
    ~RvfMuxSink();
    RvfMuxSink(const RvfMuxSink&) = delete;
    RvfMuxSink& operator=(const RvfMuxSink&) = delete;

    void SetTarget(const std::string& path);
    double FrameRate() const;
    void SetFrameRate(double framesPerSecond);
    void SetReplaceTarget(bool replace);

    // Sinks for the inputs, each made once; the sink belongs to the caller,
    // who puts it into the pipeline.
    GstElement* MakePictureSink();
    GstElement* MakeSoundSink();
    bool HasPictures() const { return m_pictureSink != nullptr; }
    bool HasSound() const { return m_soundSink != nullptr; }

    // Opens the file for the inputs made so far; later calls do nothing.
    rvf::Status Start();
    // Gives up an unfinished file. Streaming must have stopped.
    void Abandon();
    bool Finished() const { return m_finished.load(); }

    // While the graph is stopped no input is written (see StreamGate for
    // the order these need against the pipeline's state changes). Close
    // turns the inputs away for good, before the pipeline shuts down.
    void Hold() { m_gate.Hold(); }
    void Resume() { m_gate.Resume(); }
    void Close() { m_gate.Close(); }

    // How far the file is written, as a stream time in nanoseconds: the end
    // of what the slower input has written while both run, of what the other
    // has once one has ended; -1 before anything is written.
    int64_t PositionNs() const;
    // The end of what one input has written, -1 before anything.
    int64_t PicturesWrittenNs() const { return m_writtenNs[kPictures].load(); }
    int64_t SoundWrittenNs() const { return m_writtenNs[kSound].load(); }
    bool InputsEnded() const
    {
        return (!HasPictures() || m_inputDone[kPictures].load()) && (!HasSound() || m_inputDone[kSound].load());
    }

private:
    enum Input { kPictures = 0, kSound = 1 };

    static GstFlowReturn OnPictureSample(GstAppSink* sink, gpointer self);
    static GstFlowReturn OnSoundSample(GstAppSink* sink, gpointer self);
    static void OnPictureEnd(GstAppSink* sink, gpointer self);
    static void OnSoundEnd(GstAppSink* sink, gpointer self);

    // Through the gate: a stopped graph holds them, a closed one drops them.
    GstFlowReturn PassSample(GstAppSink* sink, GstFlowReturn (RvfMuxSink::*write)(GstSample*));
    void PassEnd(Input input);
    GstFlowReturn WritePicture(GstSample* sample);
    GstFlowReturn WriteSound(GstSample* sample);
    void InputEnded(Input input);
    // Both need m_mutex held.
    rvf::Status EndInput(Input input);
    void FinishIfAllEnded();
    // Marks the file failed and reports it; returns the flow result that
    // stops the stream.
    GstFlowReturn Fail(const std::string& message);
    bool Expects(Input input) const { return input == kPictures ? HasPictures() : HasSound(); }

    GstElement* m_reporter;
    StreamGate m_gate;
    GstElement* m_pictureSink = nullptr;
    GstElement* m_soundSink = nullptr;

    // Settings, written by the application thread before Start.
    std::string m_target;
    double m_frameRate = 69.001;
    bool m_replaceTarget = true;

    // Ordering of the writer's whole-file calls (Open, the ends, Finish)
    // between the application thread and the two streaming threads. The
    // per-picture and per-sound calls need no lock: the writer takes them
    // from two threads at once.
    mutable std::mutex m_mutex;
    rvf::Writer m_writer;
    bool m_opened = false;
    bool m_ended[2] = {false, false};      // the input's end has arrived
    bool m_endWritten[2] = {false, false};  // ... and the writer was told
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_finished{false};
    std::atomic<int64_t> m_writtenNs[2] = {-1, -1};
    std::atomic<bool> m_inputDone[2] = {false, false};

    // Picture format, re-read only when the caps change (picture thread).
    GstCaps* m_pictureCaps = nullptr;
    GstVideoInfo m_pictureInfo{};
};

}  // namespace platform
