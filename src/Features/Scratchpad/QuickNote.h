#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

namespace quillmar {

class FeatureStore;
class ScratchpadStore;
class NoteEditorController;
class QuickNoteView;

/// What the quick-note panel shows.
class QuickNoteModel : public QObject {
    Q_OBJECT
public:
    explicit QuickNoteModel(QObject* parent = nullptr);
    std::optional<QUuid> noteID;
    bool previewing = false;
    NoteEditorController* editor;
    void setNoteID(std::optional<QUuid> id);
    void setPreviewing(bool on);

Q_SIGNALS:
    void changed();
};

/// The small floating panel for writing one note while other programs are in front.
class QuickNotePanel : public QWidget {
    Q_OBJECT
public:
    explicit QuickNotePanel(QWidget* parent = nullptr);
    std::function<void()> onCancel;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

class QuickNoteController : public QObject {
    Q_OBJECT
public:
    static QuickNoteController& shared();
    /// The store, the enabled features and the way to the scratchpad window.
    void configure(ScratchpadStore* store, FeatureStore* features, std::function<void()> openWindow);

    void show(std::optional<QUuid> note = std::nullopt);
    void close();
    /// Floating while "keep on top" is on.
    void applyLevel();

    QuickNotePanel* panel() const { return m_panel; }
    QuickNoteModel& model() { return m_model; }
    ScratchpadStore* store() const { return m_store; }
    std::function<void()> openWindow;

private:
    QuickNoteController() = default;
    QuickNotePanel* makePanel();
    void placeIfNeeded(QWidget* panel);

    QPointer<QuickNotePanel> m_panel;
    QuickNoteModel m_model;
    ScratchpadStore* m_store = nullptr;
    FeatureStore* m_features = nullptr;
};

}  // namespace quillmar
