#pragma once

#include "Core/Permissions.h"

#include <QString>

namespace quillmar {

/// Fixed texts of a permission row.
namespace PermissionText {

QString badgeSymbol(PermissionKind kind);
QString name(PermissionKind kind);
/// "Allow " and the name.
QString title(PermissionKind kind);
QString explanation(PermissionKind kind);

}  // namespace PermissionText

}  // namespace quillmar
