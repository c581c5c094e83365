#pragma once

#include "Core/Permissions.h"

#include <QString>

namespace quillmar {

/// Fixed texts of a permission row.
namespace PermissionText {

QString badgeSymbol(PermissionKind kind);
/// A fixed name for finding a row, whatever its text says.
QString id(PermissionKind kind);
QString name(PermissionKind kind);
/// "Allow " and the name.
QString title(PermissionKind kind);
/// Said where the gate is open to every program and no request is kept (X11).
QString grantedByDesktop();
QString explanation(PermissionKind kind);

}  // namespace PermissionText

}  // namespace quillmar
