// Loading does nothing; unloading closes a log file that was kept open.
#include "core/log.h"

__attribute__((destructor)) static void CloseHeldLogOnUnload() { SetLogKeepOpen(0); }
