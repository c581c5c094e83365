#pragma once

class QWidget;

namespace quillmar {

/// The cleaner's settings sections: the window, the schedule, the large
/// downloads' thresholds and the locations never cleaned.
QWidget* makeCleanerSettings();

}  // namespace quillmar
