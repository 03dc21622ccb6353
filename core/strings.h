// Small string and number helpers shared by the exports and the job.
#pragma once

// Copies at most max characters and a NUL; 1 when the source was longer.
int CopyBoundedString(const char* source, char* target, int max);

// Half-up rounding of a positive size to whole points.
int RoundToInt(double x);
