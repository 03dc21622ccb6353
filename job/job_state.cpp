#include "job/job_state.h"

long PdfsProduced = 0;
DotsPerInch CurrentDpi = {72, 72};

namespace {

float PixelsToPoints(unsigned int pixels, unsigned int dpi) {
  // A resolution of 0 is never divided by: it stands for the default 72.
  float resolution = dpi == 0 ? 72.0f : static_cast<float>(dpi);
  return static_cast<float>(pixels) * 72.0f / resolution;
}

}  // namespace

float PixelsToPointsX(unsigned int pixels) { return PixelsToPoints(pixels, CurrentDpi.x); }
float PixelsToPointsY(unsigned int pixels) { return PixelsToPoints(pixels, CurrentDpi.y); }
