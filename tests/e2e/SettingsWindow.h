#pragma once

#include "e2e/Session.h"

#include <QPoint>
#include <QRect>
#include <QString>

namespace quillmar::e2e {

/// The settings window as a person finds it: opened from the status item's menu.
struct SettingsWindow {
    QString id;
    QRect list;       ///< the feature list column
    QRect inspector;  ///< the page of the selected feature
    QPoint search;    ///< the list's search field
};

/// Opens the settings window from the status item's menu and makes it as tall as the screen,
/// so that a page's controls show without scrolling; an empty id when it did not open.
SettingsWindow openSettings(Session& s);

/// Finds the feature through the list's search field and selects it; true once the
/// inspector's heading names it.
bool showFeature(Session& s, const SettingsWindow& w, const QString& feature);

}  // namespace quillmar::e2e
