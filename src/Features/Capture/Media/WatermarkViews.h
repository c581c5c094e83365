#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;

namespace quillmar {

class MediaToolsModel;
class SegmentedPicker;
enum class WatermarkAnchor;

/// The watermark tool's controls: text or logo, the text's shade, the place,
/// the size and the opacity. Every change goes straight into the model.
class WatermarkOptions : public QWidget {
    Q_OBJECT
public:
    explicit WatermarkOptions(MediaToolsModel& model, QWidget* parent = nullptr);

    /// The places offered, in menu order, with their titles.
    static const std::vector<std::pair<QString, WatermarkAnchor>>& places();

private:
    void refresh();

    MediaToolsModel& m_model;
    SegmentedPicker* m_mode;
    QPushButton* m_logo;
    QLabel* m_logoProblem;  ///< why the file chosen last was not taken as the logo
    QLineEdit* m_text;
    QComboBox* m_shade;
    QComboBox* m_place;
    QSlider* m_size;
    QSlider* m_opacity;
};

/// The first image of the list with the current watermark on it, drawn from a
/// copy of at most 900 pixels on its longer side by the same drawing the tool
/// writes with.
class WatermarkPreview : public QWidget {
    Q_OBJECT
public:
    explicit WatermarkPreview(MediaToolsModel& model, QWidget* parent = nullptr);

    /// Shows `path` (loaded once; the old picture stays until the new one is drawn);
    /// an empty path forgets the picture.
    void setUrl(const QString& path);
    const QString& url() const { return m_url; }
    /// The decoded copy and the last picture drawn (null before).
    const QImage& source() const { return m_source; }
    const QImage& preview() const { return m_preview; }
    /// Draws the picture anew from the source and the model's watermark.
    void render();

    static constexpr int kLongestSide = 900;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    MediaToolsModel& m_model;
    QString m_url;
    QImage m_source;
    QImage m_preview;
    QProgressBar* m_busy;
    bool m_failed = false;  ///< the file shown cannot be decoded
};

}  // namespace quillmar
