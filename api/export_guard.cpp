#include "api/export_guard.h"

#include "core/log.h"
#include "core/settings.h"
#include "job/error_handler.h"

void ReportExportException() noexcept {
  const char* text = CaughtExceptionText();
  try {
    if (Settings.traceCalls) {
      LogAppend("ERROR: %s", text);
    } else {
      LogLine("ERROR: %s", text);
    }
    SetLastErrorMessage("%s", text);
  } catch (...) {
    // The text stays unreported; the failure code still says it.
  }
}
