#pragma once

#include <QWidget>

#include <functional>

namespace quillmar {

class MirrorCamera;

/// The live picture of a mirror camera: it fills the view and is cropped, never
/// letterboxed; black while there is no picture.
class MirrorPreview : public QWidget {
    Q_OBJECT
public:
    MirrorPreview(MirrorCamera& camera, bool mirrored, QWidget* parent = nullptr);

    void setMirrored(bool on);
    bool isMirrored() const { return m_mirrored; }
    /// Told when the pointer enters (true) or leaves (false).
    void setOnHover(std::function<void(bool)> onHover) { m_onHover = std::move(onHover); }

    /// Where `image` is drawn in a view of `size`: scaled to cover it, centred.
    static QRectF coverRect(const QSizeF& image, const QSizeF& size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    MirrorCamera& m_camera;
    bool m_mirrored;
    std::function<void(bool)> m_onHover;
};

}  // namespace quillmar
