// No C++ exception leaves an exported function: what a call throws (out of
// memory, no thread to start, a length beyond what can be allocated) is
// logged, becomes the last-error text, and the call returns its failure
// code, as the PDF library's errors come back.
#pragma once

// Logs and records the exception being handled; call only inside a catch
// block. Never throws.
void ReportExportException() noexcept;

// The body's result, or `failure` when it throws.
template <typename Body>
int GuardedExport(int failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    ReportExportException();
    return failure;
  }
}

// For exports without a result.
template <typename Body>
void GuardedExportVoid(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    ReportExportException();
  }
}
