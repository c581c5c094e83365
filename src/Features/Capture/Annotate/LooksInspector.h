#pragma once

#include "Features/Capture/Annotate/AnnotationDocument.h"

#include <QAbstractButton>
#include <QImage>
#include <QScrollArea>
#include <QWidget>

#include <functional>

class QLineEdit;
class QSlider;

namespace quillmar {

class AnnotationEditorModel;
class FormSection;
class SegmentedPicker;
class SwitchButton;

/// A labelled slider whose drag is one undo step: the picture follows every
/// value, and the model records the whole drag when it ends.
class LiveSlider : public QWidget {
    Q_OBJECT
public:
    LiveSlider(const QString& title, double minimum, double maximum, AnnotationEditorModel* model,
               std::function<double(const AnnotationDocument&)> read,
               std::function<void(AnnotationDocument&, double)> apply, QWidget* parent = nullptr);

    QSlider* slider() const { return m_slider; }
    double value() const;
    /// Shows the document's value again (after undo, redo or another control).
    void refresh();

private:
    void write(int position);

    QSlider* m_slider;
    double m_minimum, m_maximum;
    AnnotationEditorModel* m_model;
    std::function<double(const AnnotationDocument&)> m_read;
    std::function<void(AnnotationDocument&, double)> m_apply;
};

/// A 3 × 3 picker of watermark places.
class AnchorGrid : public QWidget {
    Q_OBJECT
public:
    AnchorGrid(std::function<void(WatermarkAnchor)> choose, QWidget* parent = nullptr);
    void setSelection(WatermarkAnchor anchor);
    WatermarkAnchor selection() const { return m_selection; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF cell(int raw) const;

    WatermarkAnchor m_selection = WatermarkAnchor::bottomRight;
    std::function<void(WatermarkAnchor)> m_choose;
};

/// The side panel that styles the finished picture rather than the marks:
/// background, padding, corners, shadow, watermark and mark shadows. Every
/// change but a slider drag goes through the model's looks operations, so each
/// is one undo step and is remembered for the next editor.
class LooksInspector : public QScrollArea {
    Q_OBJECT
public:
    explicit LooksInspector(AnnotationEditorModel* model, QWidget* parent = nullptr);

    /// The desktop pictures that exist as image files, each once.
    static QStringList currentWallpapers();
    /// Asks for a watermark picture; a chosen file switches the watermark to it.
    void chooseWatermarkImage();
    /// Asks for the watermark picture (replaceable by tests).
    static std::function<std::optional<QString>(QWidget* parent)>& watermarkPrompt();

    const QStringList& wallpapers() const { return m_wallpapers; }
    QWidget* swatchGrid() const { return m_swatches; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildSwatches();
    void refresh();

    AnnotationEditorModel* m_model;
    QStringList m_wallpapers;
    QWidget* m_swatches = nullptr;
    SwitchButton* m_background = nullptr;
    SwitchButton* m_watermark = nullptr;
    SwitchButton* m_shadows = nullptr;
    SegmentedPicker* m_kind = nullptr;
    SegmentedPicker* m_tone = nullptr;
    QAbstractButton* m_imageButton = nullptr;
    QLineEdit* m_text = nullptr;
    AnchorGrid* m_anchor = nullptr;
    std::vector<LiveSlider*> m_sliders;
    std::vector<QWidget*> m_backgroundRows;
    QWidget* m_imageRow = nullptr;
    QWidget* m_textRow = nullptr;
    QWidget* m_toneRow = nullptr;
    std::vector<QWidget*> m_watermarkRows;
};

}  // namespace quillmar
