// Our own H.264 and H.265 picture decoder, on libavcodec. The device shows
// 112 x 64 pixels, each an average of about 11 x 11 source pixels at 720p:
// the in-loop deblocking filter that the framework's own decoders always
// run changes nothing one can see there, and costs about a sixth of the
// decode. This decoder skips it, takes the codec's fast paths, and hands
// on only the luma plane of each picture, without copying it.
#pragma once

namespace platform {

constexpr const char* kPictureDecoderName = "movlarkpicturedec";

// Makes the decoder known to the framework, ranked above its own decoders
// of the same formats so that decodebin picks ours. Once per process,
// after the framework has started; false when it could not be registered.
bool RegisterPictureDecoder();

}  // namespace platform
