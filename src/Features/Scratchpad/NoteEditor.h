#pragma once

#include <QFont>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace quillmar {

/// The formatting commands of the note editor.
enum class NoteFormat { bold, italic, strikethrough, code, heading, bullet, numbered, task, quote, link };

namespace NoteFormatting {
QString rawValue(NoteFormat format);
QString title(NoteFormat format);
/// The key of the command's shortcut (with Control on this desktop), if it has one.
std::optional<QChar> key(NoteFormat format);
const QList<NoteFormat>& all();

/// One edit of the text: a UTF-16 range, its replacement, and the selection after it.
struct Edit {
    int location = 0;
    int length = 0;
    QString replacement;
    int selectionStart = 0;
    int selectionLength = 0;
    bool operator==(const Edit&) const = default;
};
/// The edit that a command makes of `text` with the selection [start, start + length).
Edit apply(NoteFormat format, const QString& text, int start, int length);
/// The edit Return makes at `caret` to continue a list, or none when it is an ordinary Return.
std::optional<Edit> continueList(const QString& text, int caret);
}  // namespace NoteFormatting

/// Whether `text` holds a run without a space or line break too long to wrap at words: the
/// toolkit's time for that grows with the square of the run's length, so such text wraps
/// anywhere.
bool hasRunTooLongToWrapAtWords(QStringView text);

/// The plain-text view that edits a note. Return continues lists; every command
/// is one undo step of its own.
class NoteTextEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit NoteTextEditor(QWidget* parent = nullptr);

    /// Brings the view in line with the note's text, keeping the caret where it was. A long
    /// text set before the editor is first shown waits until then, when it has its width.
    void setNoteText(const QString& text);
    /// The note's text: the document's, or the text still waiting to be shown.
    QString noteText() const { return m_pendingText ? *m_pendingText : toPlainText(); }
    /// Puts a waiting text into the document now, for an edit that cannot wait for the editor
    /// to be shown.
    void takePendingText();
    void setNoteFont(double size, bool monospaced);
    /// Room around the text, in points.
    void setInset(int width, int height) { setViewportMargins(width, height, width, height); }
    void setSpellCheck(bool on) { m_spellCheck = on; }
    bool spellCheck() const { return m_spellCheck; }
    /// Replaces a range as one undoable edit, optionally selecting afterwards.
    void replace(int location, int length, const QString& text, std::optional<std::pair<int, int>> select);

Q_SIGNALS:
    /// The user changed the text.
    void noteEdited(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyText(const QString& text);
    /// Word wrapping, or wrapping anywhere (with the vertical bar kept, and without the font's
    /// optional shaping) for text with a run too long to wrap at words.
    void setLongRunMode(bool on);
    void applyFont();
    /// Long paragraphs an edit touches keep their whole layout between layouts.
    void keepLongLayouts(int position, int added);
    /// Looks again at the runs an edit can have made or broken.
    void trackRuns(int position, int removed, int added);

    QFont m_font;
    std::optional<QString> m_pendingText;
    /// A position inside each run too long to wrap at words (at least one per run).
    QList<int> m_longRuns;
    bool m_longRunMode = false;
    bool m_shown = false;
    bool m_applying = false;
    bool m_spellCheck = false;
};

/// What the owner of an editor keeps: the attached text view and the commands on it.
class NoteEditorController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QPointer<NoteTextEditor> textView;
    /// Receives the whole new text when an edit has to be made without a text view.
    std::function<void(const QString&)> fallback;

    void apply(NoteFormat format);
    void toggleTask(int line, const QString& text);
};

}  // namespace quillmar
