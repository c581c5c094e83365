#include "Features/Scratchpad/QuickNote.h"
#include "Platform/WindowOpacity.h"

#include "Core/DefaultsStore.h"
#include "Core/FeatureStore.h"
#include "Design/EmptyState.h"
#include "Design/SectionHeader.h"
#include "Design/SymbolIcons.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Features/Scratchpad/NoteEditor.h"
#include "Features/Scratchpad/ScratchpadStore.h"
#include "Features/Scratchpad/ScratchpadViews.h"
#include "Features/Tools/ToolsSettings.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillmar {
namespace {

const QString kFrameKey = QStringLiteral("windowFrame.Quillmar.quickNote");

QToolButton* iconButton(const QString& symbol, const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(24, 24);
    button->setCursor(Qt::PointingHandCursor);
    Symbols::setIcon(button, symbol, 14);
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

}  // namespace

/// The panel's content: the note switcher and buttons above the note.
class QuickNoteView : public QWidget {
public:
    QuickNoteView(QuickNoteController& controller, QWidget* parent)
        : QWidget(parent), m_controller(controller) {
        setObjectName(QStringLiteral("quickNoteView"));
        setMinimumSize(260, 180);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* header = new QWidget(this);
        header->setFixedHeight(32);
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(10, 0, 10, 0);
        row->setSpacing(6);
        m_switcher = new QToolButton(header);
        m_switcher->setObjectName(QStringLiteral("quickNoteSwitcher"));
        m_switcher->setAutoRaise(true);
        m_switcher->setPopupMode(QToolButton::InstantPopup);
        m_switcher->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_switcher->setLayoutDirection(Qt::RightToLeft);  // the chevron after the title
        m_switcher->setFont(Theme::font(12.5, QFont::DemiBold));
        m_switcher->setToolTip(QStringLiteral("Switch note"));
        m_switcher->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        m_switcher->setMenu(new QMenu(m_switcher));
        connect(m_switcher->menu(), &QMenu::aboutToShow, this, &QuickNoteView::fillSwitcher);
        row->addWidget(m_switcher);
        row->addStretch(1);
        m_mode = iconButton(QStringLiteral("eye"), QStringLiteral("Preview"), header);
        m_mode->setObjectName(QStringLiteral("quickNoteMode"));
        connect(m_mode, &QToolButton::clicked, this,
                [this] { m_controller.model().setPreviewing(!m_controller.model().previewing); });
        m_onTop = iconButton(QStringLiteral("pin"), QStringLiteral("Keep on top"), header);
        m_onTop->setObjectName(QStringLiteral("quickNoteOnTop"));
        connect(m_onTop, &QToolButton::clicked, this, [] {
            Setting<bool>& onTop = ToolsSettings::shared().quickNoteOnTop;
            onTop.set(!onTop.get());
        });
        auto* open = iconButton(QStringLiteral("arrow.up.left.and.arrow.down.right"),
                                QStringLiteral("Open in Scratchpad"), header);
        open->setObjectName(QStringLiteral("quickNoteOpenWindow"));
        connect(open, &QToolButton::clicked, this, [this] {
            QuickNoteController& controller = m_controller;
            if (controller.model().noteID && controller.store())
                controller.store()->open(*controller.model().noteID);
            controller.close();
            if (controller.openWindow) controller.openWindow();
        });
        row->addWidget(m_mode);
        row->addWidget(m_onTop);
        row->addWidget(open);
        column->addWidget(header);
        column->addWidget(new Hairline(0, this));
        m_area = new QVBoxLayout;
        m_area->setContentsMargins(0, 0, 0, 0);
        column->addLayout(m_area, 1);
        connect(&m_controller.model(), &QuickNoteModel::changed, this, &QuickNoteView::rebuild);
        connect(&ToolsSettings::shared().quickNoteOnTop, &SettingSignals::changed, this, [this] {
            refreshHeader();
            m_controller.applyLevel();
        });
        if (ScratchpadStore* store = m_controller.store())
            connect(store, &ScratchpadStore::notesChanged, this, &QuickNoteView::notesChanged);
        rebuild();
    }

    NoteContent* content() const { return m_content; }

private:
    void notesChanged() {
        ScratchpadStore* store = m_controller.store();
        const bool exists = store && store->note(m_controller.model().noteID);
        if (exists != bool(m_content)) rebuild();
        refreshHeader();
    }

    void refreshHeader() {
        ScratchpadStore* store = m_controller.store();
        const auto note = store ? store->note(m_controller.model().noteID) : std::nullopt;
        m_switcher->setText(note ? ScratchpadStore::Note::title(note->body) : QStringLiteral("Quick note"));
        Symbols::setIcon(m_switcher, QStringLiteral("chevron.down"), 10, TextStyle::secondary);
        const bool previewing = m_controller.model().previewing;
        Symbols::setIcon(m_mode, previewing ? QStringLiteral("pencil") : QStringLiteral("eye"), 14);
        m_mode->setToolTip(previewing ? QStringLiteral("Edit") : QStringLiteral("Preview"));
        m_mode->setAccessibleName(m_mode->toolTip());
        const bool onTop = ToolsSettings::shared().quickNoteOnTop.get();
        Symbols::setIcon(m_onTop, onTop ? QStringLiteral("pin.fill") : QStringLiteral("pin"), 14);
        m_onTop->setToolTip(onTop ? QStringLiteral("Stop keeping on top") : QStringLiteral("Keep on top"));
        m_onTop->setAccessibleName(m_onTop->toolTip());
    }

    void rebuild() {
        delete m_content;
        m_content = nullptr;
        delete m_empty;
        m_empty = nullptr;
        ScratchpadStore* store = m_controller.store();
        const QuickNoteModel& model = m_controller.model();
        if (store && store->note(model.noteID)) {
            m_content = new NoteContent(
                *store, *model.editor, *model.noteID,
                model.previewing ? ToolsSettings::NoteLayout::preview : ToolsSettings::NoteLayout::edit, true,
                this);
            m_area->addWidget(m_content);
        } else {
            m_empty = new EmptyState(QStringLiteral("note.text"), QStringLiteral("No note"),
                                     QStringLiteral("Make a note to start writing."), this);
            m_area->addWidget(m_empty);
        }
        refreshHeader();
    }

    void fillSwitcher() {
        QMenu* menu = m_switcher->menu();
        menu->clear();
        ScratchpadStore* store = m_controller.store();
        if (!store) return;
        const QList<ScratchpadStore::Note> notes = store->sortedNotes().mid(0, 20);
        for (const ScratchpadStore::Note& note : notes) {
            QAction* action = menu->addAction(ScratchpadStore::Note::title(note.body));
            if (note.id == m_controller.model().noteID)
                Symbols::setIcon(action, QStringLiteral("checkmark"), 14, TextStyle::primary);
            const QUuid id = note.id;
            connect(action, &QAction::triggered, this, [this, id] { m_controller.model().setNoteID(id); });
        }
        menu->addSeparator();
        menu->addAction(QStringLiteral("New note"), this, [this] {
            if (ScratchpadStore* s = m_controller.store())
                m_controller.model().setNoteID(s->add(QString()).id);
        });
    }

    QuickNoteController& m_controller;
    QToolButton* m_switcher;
    QToolButton* m_mode;
    QToolButton* m_onTop;
    QVBoxLayout* m_area;
    NoteContent* m_content = nullptr;
    EmptyState* m_empty = nullptr;
};

QuickNoteModel::QuickNoteModel(QObject* parent) : QObject(parent), editor(new NoteEditorController(this)) {}

void QuickNoteModel::setNoteID(std::optional<QUuid> id) {
    if (id == noteID) return;
    noteID = id;
    Q_EMIT changed();
}

void QuickNoteModel::setPreviewing(bool on) {
    if (on == previewing) return;
    previewing = on;
    Q_EMIT changed();
}

QuickNotePanel::QuickNotePanel(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("quickNotePanel"));
    setWindowTitle(QStringLiteral("Quick note"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(260, 180);
}

void QuickNotePanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && onCancel) {
        onCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QuickNotePanel::closeEvent(QCloseEvent* event) {
    DefaultsStore::standard().set(
        kFrameKey, QStringList{QString::number(x()), QString::number(y()), QString::number(width()),
                               QString::number(height())});
    QWidget::closeEvent(event);
}

QuickNoteController& QuickNoteController::shared() {
    static QuickNoteController* controller = new QuickNoteController;
    return *controller;
}

void QuickNoteController::configure(ScratchpadStore* store, FeatureStore* features,
                                    std::function<void()> open) {
    m_store = store;
    m_features = features;
    openWindow = std::move(open);
}

void QuickNoteController::show(std::optional<QUuid> note) {
    if (!m_store || (m_features && !m_features->isEnabled(FeatureID::scratchpad))) return;
    std::optional<QUuid> choice = note;
    if (!choice && m_model.noteID && m_store->note(m_model.noteID)) choice = m_model.noteID;
    if (!choice && m_store->selection()) choice = m_store->selection();
    if (!choice && !m_store->sortedNotes().isEmpty()) choice = m_store->sortedNotes().first().id;
    m_model.setNoteID(choice);
    if (!m_panel) m_panel = makePanel();
    applyLevel();
    if (m_panel->isVisible()) {
        m_panel->raise();
        m_panel->activateWindow();
    } else {
        placeIfNeeded(m_panel);
        Platform::WindowOpacity::set(m_panel, 0);
        m_panel->show();
        m_panel->raise();
        m_panel->activateWindow();
        auto* fade = Platform::WindowOpacity::animation(m_panel, m_panel);
        fade->setDuration(160);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (NoteTextEditor* view = m_model.editor->textView; view && view->isVisible()) view->setFocus();
        },
        Qt::QueuedConnection);
}

void QuickNoteController::close() {
    if (!m_panel || !m_panel->isVisible()) return;
    if (m_store) m_store->flush();
    QPointer<QuickNotePanel> panel(m_panel);
    auto* fade = Platform::WindowOpacity::animation(m_panel, m_panel);
    fade->setDuration(140);
    fade->setEasingCurve(QEasingCurve::InCubic);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, [panel] {
        if (!panel) return;
        panel->close();
        Platform::WindowOpacity::set(panel, 1.0);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void QuickNoteController::applyLevel() {
    if (!m_panel) return;
    const bool onTop = ToolsSettings::shared().quickNoteOnTop.get();
    if (m_panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
    const bool visible = m_panel->isVisible();
    m_panel->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) m_panel->show();
}

QuickNotePanel* QuickNoteController::makePanel() {
    auto* panel = new QuickNotePanel;
    panel->resize(340, 300);
    const QStringList frame = DefaultsStore::standard().stringArray(kFrameKey).value_or(QStringList());
    if (frame.size() == 4) {
        panel->move(frame[0].toInt(), frame[1].toInt());
        panel->resize(std::max(260, frame[2].toInt()), std::max(180, frame[3].toInt()));
        panel->setProperty("placed", true);
    }
    QPointer<QuickNoteController> self(this);
    panel->onCancel = [self] {
        if (self) self->close();
    };
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QuickNoteView(*this, panel));
    return panel;
}

void QuickNoteController::placeIfNeeded(QWidget* panel) {
    const QRect frame = panel->frameGeometry();
    for (QScreen* screen : QGuiApplication::screens()) {
        if (!screen->availableGeometry().intersects(frame)) continue;
        if (panel->property("placed").toBool()) return;
        break;
    }
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect visible = screen->availableGeometry();
    panel->move(visible.right() - panel->width() - 24, visible.top() + 24);
    panel->setProperty("placed", true);
}

}  // namespace quillmar
