#pragma once

#include "Features/CommandBar/Radial/RadialStore.h"
#include "Features/CommandBar/Sources/ToolCatalog.h"

#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class QFileDialog;

namespace quillmar {

class RadialKeysRecorder;
class TextLabel;

/// The small icon of a slice in lists: the file-system icon of apps, files and
/// folders, else a badge with the slice's symbol or its kind's.
class RadialSliceIcon : public QWidget {
    Q_OBJECT
public:
    explicit RadialSliceIcon(const RadialSlice& slice, QWidget* parent = nullptr);
    /// The symbol shown for a slice that has no file-system icon.
    static QString symbol(const RadialSlice& slice);
    QSize sizeHint() const override { return {26, 26}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RadialSlice m_slice;
};

/// How the radial settings ask the user for things: an open panel and the slice
/// editor. Tests answer in their place.
struct RadialPrompts {
    /// Path of an app entry, a file or a folder; none when cancelled.
    std::function<std::optional<QString>(RadialSlice::Kind)> choose;
    /// The slice edited and saved, or none when cancelled.
    std::function<std::optional<RadialSlice>(const RadialSlice&, bool isNew, bool allowsSubmenu)> edit;
    static RadialPrompts standard();
};

/// The numbered slices of one ring, with moving, editing, removing and the "Add
/// slice" menu. Every change goes out through `onChange` at once.
class RadialSliceList : public QWidget {
    Q_OBJECT
public:
    RadialSliceList(std::vector<RadialSlice> slices, int depth, QWidget* parent = nullptr);

    static constexpr size_t kMaxSlices = 8;

    const std::vector<RadialSlice>& slices() const { return m_slices; }
    void setSlices(std::vector<RadialSlice> slices);
    std::function<void(const std::vector<RadialSlice>&)> onChange;
    RadialPrompts prompts = RadialPrompts::standard();

    static QString kindName(RadialSlice::Kind kind);
    static QString summary(const RadialSlice& slice);
    /// Tools grouped by group name, groups in ascending order, tools in catalogue order.
    static std::vector<std::pair<QString, std::vector<CommandTool>>> grouped(std::vector<CommandTool> tools);

    void move(size_t index, int by);
    /// Appends unless the ring is full.
    void append(const RadialSlice& slice);
    void remove(const QUuid& id);
    /// Opens the editor on a copy of the slice; saving replaces it or appends a new one.
    void edit(const RadialSlice& slice, bool isNew);
    /// The "Add slice" button and its menu.
    QPushButton* addButton() const { return m_add; }
    /// Moves the slice at `from` so that it stands at `to` (a dropped row).
    void moveTo(size_t from, size_t to);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void rebuild();
    /// The position a drop at `y` (list coordinates) puts a row at.
    size_t dropIndex(int y) const;
    void write();
    void addFromPanel(RadialSlice::Kind kind);
    std::vector<RadialSlice> m_slices;
    int m_depth;
    QVBoxLayout* m_rows;
    QPushButton* m_add;
    std::vector<QWidget*> m_rowWidgets;
    QPoint m_pressAt;
};

/// The sheet in which one slice is made or changed; works on its own copy.
class RadialSliceEditor : public QDialog {
    Q_OBJECT
public:
    RadialSliceEditor(RadialSlice slice, bool isNew, bool allowsSubmenu, QWidget* parent = nullptr);

    /// The 32 symbols the "Icon" picker offers after "Automatic".
    static const QStringList& symbols();
    /// Whether a slice may be saved from an editor that does or does not allow submenus.
    static bool isValid(const RadialSlice& slice, bool allowsSubmenu);
    /// The slice as saving hands it on: title (and a link) trimmed of spaces and tabs.
    static RadialSlice finished(RadialSlice slice);
    /// The open panel of app, file and folder slices.
    static std::optional<QString> choose(RadialSlice::Kind kind);
    /// The open panel with its button titled `prompt` and an explanation above it.
    static std::optional<QString> choose(RadialSlice::Kind kind, const QString& prompt,
                                         const QString& message);
    /// That open panel, not yet shown. For apps it starts in the user's own launchers
    /// and lists each launcher by its name.
    static std::unique_ptr<QFileDialog> chooser(RadialSlice::Kind kind, const QString& prompt,
                                                const QString& message);
    /// What the app panel lists for the file at `path`: a launcher's name, else the file name.
    static QString launcherLabel(const QString& path);

    const RadialSlice& slice() const { return m_slice; }
    RadialPrompts prompts = RadialPrompts::standard();
    QPushButton* saveButton() const { return m_save; }
    QLineEdit* titleField() const { return m_title; }

private:
    void changed();
    void choosePath();
    RadialSlice m_slice;
    bool m_isNew;
    bool m_allowsSubmenu;
    QLineEdit* m_title;
    QPushButton* m_save;
    QLabel* m_pathLabel = nullptr;
    QLabel* m_pathIcon = nullptr;
    TextLabel* m_warning = nullptr;
};

}  // namespace quillmar
