#include "Platform/Volumes/Volumes.h"

#include <QMetaObject>

namespace quillmar::Platform {

std::optional<QString> SimVolumes::imagePath(const QString& mountPoint) const {
    const auto it = mounts.find(mountPoint);
    if (it == mounts.end() || !it->second.startsWith(QLatin1Char('/'))) return std::nullopt;
    return it->second;
}

std::optional<QString> SimVolumes::mountPoint(const QString& image) const {
    for (const auto& [point, attached] : mounts)
        if (attached == image) return point;
    return std::nullopt;
}

void SimVolumes::attach(const QString& image, Attached done) {
    const auto it = mountsOnAttach.find(image);
    const std::optional<QString> point =
        it == mountsOnAttach.end() ? std::nullopt : std::optional<QString>(it->second);
    QMetaObject::invokeMethod(
        this,
        [this, image, point, done] {
            if (point) mount(*point, image);
            done(point, point ? QString() : QStringLiteral("The disk image couldn't be opened."));
        },
        Qt::QueuedConnection);
}

void SimVolumes::eject(const QString& mountPoint, std::function<void(bool)> done) {
    ++ejects;
    const bool ok = !ejectFails && mounts.erase(mountPoint) > 0;
    if (ok) Q_EMIT unmounted(mountPoint);
    QMetaObject::invokeMethod(
        this, [ok, done] { done(ok); }, Qt::QueuedConnection);
}

void SimVolumes::mount(const QString& mountPoint, const QString& image) {
    mounts[mountPoint] = image;
    Q_EMIT mounted(mountPoint);
}

void SimVolumes::unmount(const QString& mountPoint) {
    if (mounts.erase(mountPoint) > 0) Q_EMIT unmounted(mountPoint);
}

}  // namespace quillmar::Platform
