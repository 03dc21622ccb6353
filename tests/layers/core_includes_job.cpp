// Compiled as part of core: the job sits above core, so its header must not
// be found.
#include "job/worker.h"
