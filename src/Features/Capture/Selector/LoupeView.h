#pragma once

#include <QColor>
#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace quillmar {

/// The magnifier that follows the selector's pointer: 15 × 15 pixels of the
/// display's still around `pixel` in a round lens with a grid and the centre
/// pixel framed, and text lines under it (position, size, colour with a
/// swatch). Clicks pass through to the view beneath.
class LoupeView : public QWidget {
    Q_OBJECT
public:
    /// The lens is this wide and shows this many pixels across.
    static constexpr double lensSize = 132;
    static constexpr int pixelsAcross = 15;

    explicit LoupeView(QWidget* parent = nullptr);

    /// The owner sets these, sets the frame and calls update().
    const QImage* image = nullptr;  ///< the still being magnified (owned by the selector's screen)
    QPoint pixel;                   ///< the pixel under the pointer, from the image's top-left corner
    QStringList lines;              ///< text under the lens
    std::optional<QColor> swatch;   ///< colour beside the last line

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// The dark capsule with a selection's size.
class PillLabel : public QWidget {
    Q_OBJECT
public:
    explicit PillLabel(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    /// A different text resizes the label to fit and redraws it; the same text changes nothing.
    void setText(const QString& text);
    QSize sizeHint() const override;
    /// How often the text changed (the label redraws only then).
    int textChanges() const { return m_changes; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    int m_changes = 0;
};

namespace SelectorCursors {
/// The camera cursor of the window and screen modes: a white disc with a camera, hot spot in its middle.
const QCursor& camera();
}  // namespace SelectorCursors

}  // namespace quillmar
