#include "job/failure_policy.h"

bool HandleFailedImage(HPDF_Doc doc, const char* path, const char* errorText) {
  // No policy can take an image yet: every failure ends the run.
  (void)doc;
  (void)path;
  (void)errorText;
  return false;
}
