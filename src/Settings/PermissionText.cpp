#include "Settings/PermissionText.h"

using namespace Qt::StringLiterals;

namespace quillmar {

namespace PermissionText {

QString badgeSymbol(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::accessibility: return QStringLiteral("accessibility");
        case PermissionKind::screenRecording: return QStringLiteral("rectangle.dashed.badge.record");
        case PermissionKind::fullDiskAccess: return QStringLiteral("externaldrive.badge.checkmark");
    }
    return {};
}

QString id(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::accessibility: return QStringLiteral("Accessibility");
        case PermissionKind::screenRecording: return QStringLiteral("Screen Recording");
        case PermissionKind::fullDiskAccess: return QStringLiteral("Full Disk Access");
    }
    return {};
}

QString name(PermissionKind kind) {
    // What the gate guards, in words this desktop's own settings would use: it has no
    // permission lists of these names.
    switch (kind) {
        case PermissionKind::accessibility: return QStringLiteral("Window control");
        case PermissionKind::screenRecording: return QStringLiteral("Screen capture");
        case PermissionKind::fullDiskAccess: return QStringLiteral("File access");
    }
    return {};
}

QString title(PermissionKind kind) {
    const QString n = name(kind);
    return QStringLiteral("Allow ") + n.toLower();
}

QString grantedByDesktop() {
    return QStringLiteral("This desktop lets every program do this, so there is nothing to allow.");
}

QString explanation(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::accessibility:
            return QStringLiteral("Lets Quillmar move windows and paste into the app you were using.");
        case PermissionKind::screenRecording:
            return QStringLiteral(
                "Lets Quillmar read text and QR codes from the part of the screen you select.");
        case PermissionKind::fullDiskAccess:
            return QStringLiteral(
                "Optional. Lets the uninstaller find leftovers in protected folders, shows the Trash size "
                "and "
                "reads the files chat apps saved.");
    }
    return {};
}

}  // namespace PermissionText

}  // namespace quillmar
