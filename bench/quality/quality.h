// What the eye sees on the device: our frames and those of the usual
// dithers, through a model of the LCD, against the source, in light.
#pragma once

#include <string>

namespace bench {

// Prints the tables; contact sheets go to `outputFolder` as PNG files.
// `scratch` is a folder for temporary files.
void MeasureQuality(const std::string& scratch, const std::string& outputFolder);

}  // namespace bench
