// The batch driver behind ZBR_MakePDF.
#pragma once

// Runs the conversion of the image list: 0 done; 1 failed (message in
// LastErrorMessage); 2, 3, 4 batch refusals.
int RunConversion();
