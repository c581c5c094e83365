#pragma once

class QWidget;

namespace quillmar {

class Cleaner;

/// The cleaner's settings sections: the window, the schedule, the large
/// downloads' thresholds and the locations never cleaned.
QWidget* makeCleanerSettings(Cleaner& cleaner);

}  // namespace quillmar
