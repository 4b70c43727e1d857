/*
 * Turns the way a callback ends into a result: an empty one counts as Completed, while one that
 * throws is reported first and then yields Failed.
 */
#include "controls/handler.h"

#include <exception>

#include "controls/error_report.h"

namespace vorrelind {

HandlerOutcome invokeHandler(const std::function<void()>& handler) noexcept {
  if (!handler) return HandlerOutcome::Completed;
  try {
    handler();
    return HandlerOutcome::Completed;
  } catch (const std::exception& error) {
    reportError(error.what());
  } catch (...) {
    reportError("An unknown error occurred");
  }
  return HandlerOutcome::Failed;
}

}  // namespace vorrelind
