#pragma once

#include "Features/Capture/Media/MediaJobs.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListWidget;
class QProgressBar;
class QVBoxLayout;
class QPushButton;
class QToolButton;

namespace quillmar {

class MediaToolsModel;
class TextLabel;
class PressableButton;
class SymbolView;
class WatermarkPreview;

namespace MediaTools {
/// Opens the media tools window (or brings it forward), on `tool` when given.
void open(std::optional<MediaTool> tool = std::nullopt);
/// Stops a running batch and closes the window.
void close();
/// The open window, if any.
QWidget* window();
/// The open window's model, if any.
MediaToolsModel* model();
/// The sidebar's second line for a tool: "Working…", "1 file", "3 files" or none.
std::optional<QString> countBadge(const MediaToolsModel& model, MediaTool tool);
/// The GIF page's hint: the longest clip at a frame rate.
QString gifHint(int fps);
}  // namespace MediaTools

/// One file of a tool's list: thumbnail, name, a status line that follows the
/// job, and its small buttons.
class JobRow : public QWidget {
    Q_OBJECT
public:
    JobRow(MediaJob& job, MediaTool tool, bool canRemove, std::function<void()> remove,
           QWidget* parent = nullptr);
    /// The status line's text now.
    QString statusText() const;
    bool showsText() const { return m_showText; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refresh();
    QPointer<MediaJob> m_job;
    MediaTool m_tool;
    bool m_canRemove;
    bool m_hovering = false;
    bool m_showText = false;
    std::optional<QString> m_lastText;
    QWidget* m_thumb;
    TextLabel* m_name;
    TextLabel* m_status;
    QWidget* m_progressBox;
    QProgressBar* m_progress;
    TextLabel* m_percent;
    QPushButton* m_toggleText;
    QToolButton* m_copy;
    QToolButton* m_reveal;
    QToolButton* m_remove;
    QLabel* m_text;
};

/// The page of the selected tool: header, options, the drop zone or the jobs,
/// and the footer with the run button.
class ToolPage : public QWidget {
    Q_OBJECT
public:
    ToolPage(MediaToolsModel& model, QWidget* parent = nullptr);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void rebuild();
    void refreshFooter();
    QWidget* options();
    QWidget* dropZone();
    QWidget* jobList();

    MediaToolsModel& m_model;
    bool m_targeted = false;
    QVBoxLayout* m_content = nullptr;
    QWidget* m_current = nullptr;
    QWidget* m_optionsRow = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_copyAll = nullptr;
    QPushButton* m_run = nullptr;
    QPushButton* m_cancel = nullptr;
    QToolButton* m_output = nullptr;
    /// The watermark tool's picture of its first file (none for the other tools).
    QWidget* m_previewBox = nullptr;
    WatermarkPreview* m_preview = nullptr;
};

}  // namespace quillmar
