#include "job/batch_driver.h"

#include "api/log.h"

int RunConversion() {
  SetLastErrorMessage("Conversion not available");
  return 1;
}
