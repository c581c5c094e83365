#pragma once

#include "Platform/Pasteboard/X11PasteboardReader.h"
#include "Platform/Wayland/WaylandClipboardWatch.h"

namespace quillmar::Platform {

/// Reads another program's copy on a Wayland desktop through the data-control protocol. Its
/// MIME types are named as X11 targets are (text/plain;charset=utf-8, UTF8_STRING,
/// text/uri-list…), so the X11 reader's rules of what each carries apply unchanged; only
/// the listing and the transfer differ. May run on a worker thread.
class WaylandPasteboardReader : public X11PasteboardReader {
public:
    explicit WaylandPasteboardReader(WaylandClipboardWatch::Snapshot snapshot)
        : m_snapshot(std::move(snapshot)) {}

protected:
    std::optional<QStringList> listTargets() override {
        if (m_snapshot.mimeTypes.isEmpty()) return std::nullopt;
        return m_snapshot.mimeTypes;
    }
    std::optional<QByteArray> convert(const QString& target, qint64 maxBytes) override {
        return m_snapshot.read ? m_snapshot.read(target, maxBytes) : std::nullopt;
    }

private:
    WaylandClipboardWatch::Snapshot m_snapshot;
};

}  // namespace quillmar::Platform
