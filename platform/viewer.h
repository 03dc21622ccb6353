// Opens a finished file in the desktop's default application.
#pragma once

// Starts xdg-open on the file without a shell and without waiting; false
// with the error number when it could not be started.
bool OpenInDefaultViewer(const char* path, int* error);
