#pragma once

#include <QString>
#include <QStringList>

namespace quillmar::e2e {

/// The names of the keys X display `display` holds down now (as `xinput query-state` of the
/// core keyboard lists them), e.g. "Alt_L"; empty when none is down or the display cannot
/// be reached.
QStringList keysDown(const QString& display);

}  // namespace quillmar::e2e
