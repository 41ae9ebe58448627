// The filter-graph interfaces the program builds, runs and listens to, with
// their identifiers and event codes. Strings are UTF-8; paths are POSIX.
#pragma once

#include "platform/com/com.h"

#include <cstdint>

using LONGLONG = int64_t;
using LONG_PTR = intptr_t;
using ULONG = uint32_t;

// Receives the graph's notifications. The graph calls PostGraphNotify from
// whatever thread queued an event, so an implementation must only post (to
// the window's event queue) and return at once.
struct INotifyWindow {
    virtual void PostGraphNotify(uint32_t message, LONG_PTR instanceData) = 0;

protected:
    ~INotifyWindow() = default;
};
using OAHWND = INotifyWindow*;

// ---- Identifiers -----------------------------------------------------------

inline constexpr CLSID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEvent = {0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEventEx = {0x56A868C0, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaSeeking = {0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
inline constexpr GUID TIME_FORMAT_FRAME = {0x7B785570, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
// The graph's time format until SetTimeFormat: units of 100 ns.
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = {0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
inline constexpr IID IID_IBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IPin = {0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumPins = {0x56A86892, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumFilters = {0x56A86893, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IFileSinkFilter = {0xA2104830, 0x7C70, 0x11CF, {0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6}};
inline constexpr CLSID CLSID_RvfMux = {0x8F4E0125, 0xD24A, 0x41EE, {0xAD, 0x1C, 0x17, 0xC3, 0xD0, 0xB2, 0xD9, 0x73}};
inline constexpr IID IID_IRvfMuxSettings = {0x20B14DE1, 0xD4E8, 0x4D00, {0x8D, 0x7C, 0x3D, 0xFB, 0x50, 0x9C, 0x06, 0x80}};
inline constexpr IID IID_IMp3EncoderSettings = {0x6F3A29C4, 0x1B7E, 0x4E52, {0x9A, 0x0D, 0x55, 0xC8, 0x71, 0x3E, 0x2B, 0x94}};
inline constexpr IID IID_IRvfMuxWritten = {0x6C3A9E52, 0x41B7, 0x4F0D, {0x9E, 0x2A, 0x7D, 0x15, 0xC8, 0x3B, 0x60, 0x4E}};
inline constexpr CLSID CLSID_LameEncoder = {0xB8D27088, 0xFF5F, 0x4B7C, {0x98, 0xDC, 0x0E, 0x91, 0xA1, 0x69, 0x62, 0x86}};
// The ASF demultiplexer's class; an "asf" input's graph may hold one.
inline constexpr CLSID CLSID_AsfRemovedFilter = {0x48025243, 0x2D39, 0x11CE, {0x87, 0x5D, 0x00, 0x60, 0x8C, 0xB7, 0x80, 0x66}};

// ---- Event codes -------------------------------------------------------------

constexpr long EC_COMPLETE = 0x01;   // all streams ended and the output is in place
constexpr long EC_USERABORT = 0x02;
// Streaming failed. Param1 is the HRESULT; param2 is a `const char*`, a
// message a user can read, valid until FreeEventParams.
constexpr long EC_ERRORABORT = 0x03;

// ---- Interfaces ----------------------------------------------------------------

struct IPin;
struct IEnumPins;
struct IBaseFilter;
struct IEnumFilters;

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

struct IPin : IUnknown {
    static constexpr const IID& iid = IID_IPin;
    virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;

protected:
    ~IPin() = default;
};

// Next returns S_OK with `count` items, S_FALSE with fewer at the end.
struct IEnumPins : IUnknown {
    static constexpr const IID& iid = IID_IEnumPins;
    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
    virtual HRESULT Reset() = 0;

protected:
    ~IEnumPins() = default;
};

struct IBaseFilter : IUnknown {
    static constexpr const IID& iid = IID_IBaseFilter;
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
    virtual HRESULT EnumPins(IEnumPins** pins) = 0;

protected:
    ~IBaseFilter() = default;
};

struct IEnumFilters : IUnknown {
    static constexpr const IID& iid = IID_IEnumFilters;
    virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
    virtual HRESULT Reset() = 0;

protected:
    ~IEnumFilters() = default;
};

struct IGraphBuilder : IUnknown {
    static constexpr const IID& iid = IID_IGraphBuilder;
    // `name` may be null. The graph holds its own reference to the filter.
    // A filter serves one graph, once.
    virtual HRESULT AddFilter(IBaseFilter* filter, const char* name) = 0;
    // VFW_E_WRONG_STATE for a filter of this layer once the graph has
    // rendered: the streams run through it.
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    // In the order they joined; rendering adds the framework's decoder.
    virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
    // A source filter reading `fileName`, already in the graph. Fails when
    // nothing can be read there: HRESULT_FILE_NOT_FOUND (missing),
    // E_ACCESSDENIED (not readable), VFW_E_NOT_FOUND (a folder, a pipe or
    // any other file that is not a plain one).
    virtual HRESULT AddSourceFilter(const char* fileName, const char* filterName, IBaseFilter** filter) = 0;
    // Connects the pin's streams to the filters in the graph. S_OK when every
    // stream is connected, VFW_S_PARTIAL_RENDER when some are not (they are
    // drained). Returns once the streams are known; fails when the file is
    // not media, when no stream reaches the RvfMux filter (VFW_E_CANNOT_RENDER)
    // or when the file does not settle in time (VFW_E_TIMEOUT).
    virtual HRESULT Render(IPin* pin) = 0;

protected:
    ~IGraphBuilder() = default;
};

struct IMediaControl : IUnknown {
    static constexpr const IID& iid = IID_IMediaControl;
    // Streams as fast as the machine allows. Fails before a successful
    // Render, and when the output file cannot be opened.
    virtual HRESULT Run() = 0;
    // Stops streaming; a later Run goes on from where it stopped. Returns
    // once nothing more is being written.
    virtual HRESULT Stop() = 0;

protected:
    ~IMediaControl() = default;
};

struct IMediaEvent : IUnknown {
    static constexpr const IID& iid = IID_IMediaEvent;
    // The oldest queued event; E_ABORT when none arrives within timeoutMs.
    virtual HRESULT GetEvent(long* eventCode, LONG_PTR* param1, LONG_PTR* param2, long timeoutMs) = 0;
    virtual HRESULT FreeEventParams(long eventCode, LONG_PTR param1, LONG_PTR param2) = 0;

protected:
    ~IMediaEvent() = default;
};

struct IMediaEventEx : IMediaEvent {
    static constexpr const IID& iid = IID_IMediaEventEx;
    // From now on each queued event posts `message` to `window`; null stops it.
    virtual HRESULT SetNotifyWindow(OAHWND window, long message, LONG_PTR instanceData) = 0;
    // 0: notifications on; 1: off.
    virtual HRESULT SetNotifyFlags(long flags) = 0;

protected:
    ~IMediaEventEx() = default;
};

// Positions and durations, in units of 100 ns until SetTimeFormat says
// otherwise. In TIME_FORMAT_FRAME they count frames of the source's picture
// rate; a file without pictures, or one whose pictures have no fixed rate,
// counts frames of the rate set on the RvfMux filter. The duration is the
// file's whole length (its longest stream); the position is how far the
// RvfMux filter has written and stops at the duration.
inline constexpr DWORD AM_SEEKING_NoPositioning = 0x0;
inline constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x1;

struct IMediaSeeking : IUnknown {
    static constexpr const IID& iid = IID_IMediaSeeking;
    virtual HRESULT SetTimeFormat(const GUID* format) = 0;
    virtual HRESULT GetDuration(LONGLONG* duration) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* position) = 0;
    // Before Run, in TIME_FORMAT_MEDIA_TIME only: the run covers the part
    // of the file from `current` to `stop`, both streams cut alike, and
    // positions count from the part's start. A flag of
    // AM_SEEKING_NoPositioning leaves that end where it is.
    virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;

protected:
    ~IMediaSeeking() = default;
};

// The constant bit rates of MPEG-1 layer III, in kbit/s: the encoder's
// sound is always at one of its sample rates.
inline constexpr int kMp3EncoderKbps[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

// The LAME filter's one setting, before its graph runs.
struct IMp3EncoderSettings : IUnknown {
    static constexpr const IID& iid = IID_IMp3EncoderSettings;
    // One of kMp3EncoderKbps; E_INVALIDARG for any other.
    virtual HRESULT SetBitrate(int kbps) = 0;

protected:
    ~IMp3EncoderSettings() = default;
};

struct AM_MEDIA_TYPE;

struct IFileSinkFilter : IUnknown {
    static constexpr const IID& iid = IID_IFileSinkFilter;
    virtual HRESULT SetFileName(const char* fileName, const AM_MEDIA_TYPE* mediaType) = 0;

protected:
    ~IFileSinkFilter() = default;
};

struct IRvfMuxSettings : IUnknown {
    static constexpr const IID& iid = IID_IRvfMuxSettings;
    virtual HRESULT GetFrameRate(double* framesPerSecond) = 0;
    // Fails with E_INVALIDARG for a rate the writer cannot store.
    virtual HRESULT SetFrameRate(double framesPerSecond) = 0;
    // Whether the finished file may replace one at the output path; it does
    // unless told otherwise.
    virtual HRESULT SetReplaceOutput(bool replace) = 0;
    // The sound track to take: its number among the file's sound tracks (1
    // for the first) or its language ("en", "eng"); empty for the one the
    // file marks as its default, else the first. E_INVALIDARG for text that
    // is neither.
    virtual HRESULT SetSoundTrack(const char* choice) = 0;
    // What of each picture is shown: "auto" (the default) crops the black
    // bars found in the file's pictures, "none" shows all of it, "W:H:X:Y"
    // that rectangle (width, height, left, top) in the pixels of the
    // picture as stored. E_INVALIDARG for other text; a rectangle outside
    // the picture fails the start.
    virtual HRESULT SetCrop(const char* crop) = 0;

protected:
    ~IRvfMuxSettings() = default;
};

// How far each input of the RvfMux filter was written: the end of its last
// sample in stream nanoseconds, -1 when none came; which inputs the graph
// connected; and whether all of those have ended (the file is being laid
// out then).
struct RvfWrittenStreams {
    bool hasPictures;
    bool hasSound;
    int64_t picturesEndNs;
    int64_t soundEndNs;
    bool inputsEnded;
};

struct IRvfMuxWritten : IUnknown {
    static constexpr const IID& iid = IID_IRvfMuxWritten;
    virtual HRESULT GetWritten(RvfWrittenStreams* written) = 0;
    // How long the stream reaching each input says it is, in nanoseconds,
    // as its demultiplexer answers for that stream alone (an AVI's streams
    // each have their own); -1 where nothing upstream says.
    virtual HRESULT GetInputLengths(int64_t* picturesNs, int64_t* soundNs) = 0;

protected:
    ~IRvfMuxWritten() = default;
};
