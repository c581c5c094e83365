#include "Settings/SettingsPermissions.h"

#include "Core/FeatureStore.h"
#include "Core/Permissions.h"

using namespace Qt::StringLiterals;

namespace quillmar {

QString permissionTitle(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::accessibility:
            return u"Accessibility"_s;
        case PermissionKind::screenRecording:
            return u"Screen Recording"_s;
        case PermissionKind::fullDiskAccess:
            return u"Full Disk Access"_s;
    }
    return {};
}

std::optional<PermissionKind> firstMissingPermission(FeatureID feature, const Permissions& permissions) {
    for (PermissionKind kind : quillmar::permissions(feature))
        if (!permissions.isGranted(kind)) return kind;
    return std::nullopt;
}

bool anyPermissionMissing(const FeatureStore& features, const Permissions& permissions) {
    for (FeatureID f : features.enabled())
        if (firstMissingPermission(f, permissions)) return true;
    return false;
}

}  // namespace quillmar
