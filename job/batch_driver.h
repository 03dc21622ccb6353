// The batch driver behind ZBR_MakePDF.
#pragma once

#include "job/worker.h"

// Runs the conversion of the image list: code 0 done; 1 failed, with the
// failure's message; 2, 3, 4 batch refusals.
JobResult RunConversion();
