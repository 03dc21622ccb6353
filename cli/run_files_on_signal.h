// The host's answer to SIGINT and SIGTERM: the run's temporary files are
// removed before the signal ends the program.
#pragma once

// Installs the handlers; call once before the first library call.
void RemoveRunFilesOnSignal();
