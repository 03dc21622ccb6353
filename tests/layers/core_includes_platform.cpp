// Compiled as part of core: platform sits below core, so this builds.
#include "platform/files.h"
