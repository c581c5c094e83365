#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace quillmar {

class TextLabel;

/// The "Screenshots" page: shortcut and permission, saving, what follows a
/// capture, and how the selector captures.
QWidget* makeScreenshotSettingsPage();
/// The "Screen recording" page: sound, video, recording and its file name.
QWidget* makeRecordingSettingsPage();
/// The "Media tools" page: the tools, where results go, GIF defaults.
QWidget* makeMediaToolsSettingsPage();

namespace CaptureSettingsRows {
/// The folder chooser the rows use (a modal dialog unless replaced, for
/// tests): the starting folder in, the chosen folder's absolute path out.
std::function<std::optional<QString>(const QString& start)>& folderChooser();
/// Appends `token` to `pattern`, with one space in between unless the pattern
/// is empty or already ends with a space.
QString appendToken(const QString& pattern, const QString& token);
}  // namespace CaptureSettingsRows

/// The file-name pattern editor: a field, a token menu with "Reset", and a
/// live preview of the next name.
class FilenamePatternField : public QWidget {
    Q_OBJECT
public:
    explicit FilenamePatternField(bool recording, QWidget* parent = nullptr);
    QLineEdit* field() const { return m_field; }
    QString preview() const;
    void insertToken(const QString& token);
    void reset();

private:
    static constexpr int kFieldMaxWidth = 280;
    void refresh();
    void fitField();
    bool m_recording;
    QLineEdit* m_field;
    TextLabel* m_preview;
};

}  // namespace quillmar
