#pragma once

#include <functional>
#include <string>

namespace vorrelind {

// Shows the message of an exception that escaped an event handler. The program goes on after.
using ErrorReport = std::function<void(const std::string& message)>;

// Replaces the report (tests record instead of showing a box) and returns the one it replaces.
// An empty report restores the default.
ErrorReport setErrorReport(ErrorReport report);

// Hands the message to the current report. Never throws.
void reportError(const std::string& message) noexcept;

// The default report: a modal message box with the error icon and an OK button, titled with the
// executable's name, centred over the active window (or the program's window when none is).
void showErrorBox(const std::string& message);

}  // namespace vorrelind
