// Our AAC sound decoder, on libavcodec. The framework's own AAC decoder
// comes in a plugin that loads libavfilter, libavformat and some hundred
// and seventy libraries with them, about 20 MB of memory for a decoder of a
// few hundred kilobytes; with this one and our picture decoder, an MP4 of
// H.264 and AAC converts without that plugin.
#pragma once

namespace platform {

constexpr const char* kSoundDecoderName = "movlarksounddec";

// Makes the decoder known to the framework, ranked above its own AAC
// decoder. Once per process, after the framework has started.
bool RegisterSoundDecoder();

}  // namespace platform
