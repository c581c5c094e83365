#include "Features/Capture/CaptureItem.h"

#include "Features/Capture/CaptureOutput.h"

namespace quillmar {

CaptureItem::CaptureItem(Content content, CaptureMode kind, std::optional<QString> app, QString name,
                         QObject* parent)
    : QObject(parent),
      m_content(std::move(content)),
      m_kind(kind),
      m_app(std::move(app)),
      m_name(std::move(name)) {}

void CaptureItem::setSavedURL(std::optional<QString> path) {
    if (path == m_savedURL) return;
    m_savedURL = std::move(path);
    Q_EMIT savedURLChanged();
}

void CaptureItem::setPoster(std::optional<QPixmap> poster) {
    // Pixmaps compare by the picture they share, as images compare by object.
    const bool same =
        poster.has_value() == m_poster.has_value() && (!poster || poster->cacheKey() == m_poster->cacheKey());
    if (same) return;
    m_poster = std::move(poster);
    Q_EMIT posterChanged();
}

void CaptureItem::setCode(std::optional<QString> code) {
    if (code == m_code) return;
    m_code = std::move(code);
    Q_EMIT codeChanged();
}

void CaptureItem::setDuration(std::optional<double> seconds) {
    if (seconds == m_duration) return;
    m_duration = seconds;
    Q_EMIT durationChanged();
}

void CaptureItem::setContent(Content content) {
    m_content = std::move(content);
    Q_EMIT contentChanged();
}

void CaptureItem::update(const QImage& image, double scale) {
    setContent(Content::fromImage(image, scale));
    m_temporaryURL.reset();
    setPoster(CaptureOutput::poster(image, scale));
}

}  // namespace quillmar
