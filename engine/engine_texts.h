// The texts the conversion engine shows: message boxes and the parts of a
// job's comment that are not failure messages.
#pragma once

namespace engine_texts {

inline constexpr char kGraphNotCreated[] = "DirectShow Interface could not be initiated.  Check for latest version.";
inline constexpr char kNextGraphNotCreated[] = "Error initializing DirectShow";
inline constexpr char kAllCompleted[] = "All conversions completed";
inline constexpr char kSingleCompleted[] = "Conversion complete.";
inline constexpr char kSingleFailed[] = "Error during conversion";
inline constexpr char kSingleCanceled[] = "Conversion canceled";

inline constexpr char kConvertedComment[] = "File converted successfully";
inline constexpr char kCanceledComment[] = "Canceled by user.";
// Followed by the media framework's own message.
inline constexpr char kStreamFailedComment[] = "Conversion failed: ";

inline constexpr char kPause[] = "Pause";
inline constexpr char kResume[] = "Resume";

inline constexpr char kNoClockYet[] = "Elapsed time: 00:00";
inline constexpr char kClockPrefix[] = "Elapsed Time: ";
inline constexpr char kDefaultRate[] = "FPS: Default";
// Followed by the frame-rate text the user gave.
inline constexpr char kRatePrefix[] = "FPS: ";

}  // namespace engine_texts
