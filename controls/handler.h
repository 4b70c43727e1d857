#pragma once

#include <functional>

namespace vorrelind {

enum class HandlerOutcome { Completed, Failed };

// Runs an event handler at the edge between Qt and the program: any exception it lets out is
// handed to the error report (see error_report.h) and goes no further, so none ever crosses Qt.
HandlerOutcome invokeHandler(const std::function<void()>& handler) noexcept;

}  // namespace vorrelind
