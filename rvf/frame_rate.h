// How a requested frame rate becomes the rate of the file, and what the
// device's frame timer makes of a frame time.
#pragma once

#include <cstdint>

namespace rvf {

// The highest rate the writer takes. The device's disk delivers about
// 80 kB/s to the player in all. A 128 kbit/s MP3 stream, the usual and the
// encoder's default, takes 16000 B/s, or 16217 B/s once cut into audio
// blocks (884 bytes of MP3 in each 896-byte block); that leaves 63.7 kB/s,
// 71.2 frames of 896 bytes a second. 70 keeps a margin of a little over one
// frame a second and covers the program's default of 69.001.
inline constexpr double kMaxFrameRate = 70.0;
// The sound's bit rate that kMaxFrameRate is reckoned with.
inline constexpr int kReckonedSoundKbps = 128;

struct FrameRatePlan {
    double sampleRate = 0;  // pictures a second taken from the source: fileRate / repeats
    int64_t repeats = 1;    // times each of them is shown
    double fileRate = 0;    // frames a second the Recorder really shows: kTimerHz / frameTime
    uint32_t frameTime = 0; // timer ticks per file frame
};

bool IsAcceptableFrameRate(double framesPerSecond);

// A rate too slow for the frame timer is shown as the smallest whole multiple
// of itself that the timer of every model can reach. The frame time is one
// the Recorder's timer runs exactly, and of those near the rate asked for,
// the one the Ondio's runs nearest; frames are timed by it, so pictures keep
// step with the sound.
FrameRatePlan PlanFrameRate(double framesPerSecond);

// The timer's 16-bit counter takes the frame time divided by a prescaler of
// 1, 2, 4 or 8 and drops the remainder: the ticks of the 11.0592 MHz clock
// the Recorder really waits per frame.
uint32_t RecorderFrameTicks(uint32_t frameTime);
// Seconds a frame really lasts on the Recorder and on the Ondio, which
// scales the value by 625/576 (its clock is 12 MHz) before the same division.
double RecorderFrameSeconds(uint32_t frameTime);
double OndioFrameSeconds(uint32_t frameTime);

// Whether a constant-rate MP3 stream of `kbps` can be written as it is
// beside full-screen pictures at the requested `framesPerSecond` (or alone):
// the file asks no more of the disk than pictures at kMaxFrameRate with
// kReckonedSoundKbps, which the writer takes anyway.
bool SoundFitsTheDisk(double framesPerSecond, bool pictures, int kbps);

}  // namespace rvf
