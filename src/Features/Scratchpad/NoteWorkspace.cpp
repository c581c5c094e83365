#include "Features/Scratchpad/ScratchpadViews.h"

#include "Design/SectionHeader.h"
#include "Design/SymbolIcons.h"
#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Features/Scratchpad/NoteEditor.h"
#include "Features/Scratchpad/QuickNote.h"
#include "Features/Scratchpad/ScratchpadExport.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillmar {
namespace {

using Layout = ToolsSettings::NoteLayout;

QString formatSymbol(NoteFormat format) {
    switch (format) {
        case NoteFormat::bold: return QStringLiteral("bold");
        case NoteFormat::italic: return QStringLiteral("italic");
        case NoteFormat::task: return QStringLiteral("checklist");
        case NoteFormat::heading: return QStringLiteral("textformat.size");
        case NoteFormat::strikethrough: return QStringLiteral("strikethrough");
        case NoteFormat::code: return QStringLiteral("chevron.left.forwardslash.chevron.right");
        case NoteFormat::bullet: return QStringLiteral("list.bullet");
        case NoteFormat::numbered: return QStringLiteral("list.number");
        case NoteFormat::quote: return QStringLiteral("text.quote");
        case NoteFormat::link: return QStringLiteral("link");
    }
    return {};
}

}  // namespace

// ---- Workspace ---------------------------------------------------------------

NoteWorkspace::NoteWorkspace(ScratchpadStore& store, QUuid noteID, QWidget* parent)
    : QWidget(parent), m_store(store), m_noteID(noteID), m_controller(new NoteEditorController(this)) {
    setObjectName(QStringLiteral("noteWorkspace"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The window's toolbar items for the shown note.
    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("noteToolbar"));
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(10, 6, 10, 6);
    bar->setSpacing(4);
    m_formatting = new QWidget(toolbar);
    auto* formatRow = new QHBoxLayout(m_formatting);
    formatRow->setContentsMargins(0, 0, 0, 0);
    formatRow->setSpacing(2);
    for (NoteFormat format : {NoteFormat::bold, NoteFormat::italic, NoteFormat::task}) {
        const QString title = NoteFormatting::title(format);
        auto* button = noteToolButton(
            formatSymbol(format), title,
            title + QStringLiteral(" (Ctrl+%1)").arg(NoteFormatting::key(format)->toUpper()), m_formatting);
        button->setObjectName(QStringLiteral("format.") + NoteFormatting::rawValue(format));
        connect(button, &QToolButton::clicked, this, [this, format] { m_controller->apply(format); });
        auto* shortcut = new QShortcut(
            QKeySequence(QStringLiteral("Ctrl+") + NoteFormatting::key(format)->toUpper()), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, format] {
            if (m_formatting->isEnabled()) m_controller->apply(format);
        });
        formatRow->addWidget(button);
    }
    auto* more = noteToolButton(QStringLiteral("textformat"), QStringLiteral("More formatting"),
                                QStringLiteral("More formatting"), m_formatting);
    more->setObjectName(QStringLiteral("moreFormatting"));
    more->setPopupMode(QToolButton::InstantPopup);
    auto* moreMenu = new QMenu(more);
    for (NoteFormat format : {NoteFormat::heading, NoteFormat::strikethrough, NoteFormat::code,
                              NoteFormat::bullet, NoteFormat::numbered, NoteFormat::quote, NoteFormat::link})
        Symbols::setIcon(moreMenu->addAction(NoteFormatting::title(format),
                                             [this, format] { m_controller->apply(format); }),
                         formatSymbol(format), 16);
    more->setMenu(moreMenu);
    formatRow->addWidget(more);
    bar->addWidget(m_formatting);
    bar->addSpacing(10);

    auto* layoutPicker = new QWidget(toolbar);
    layoutPicker->setObjectName(QStringLiteral("layoutPicker"));
    layoutPicker->setToolTip(QStringLiteral("Edit, side by side or preview"));
    auto* pickerRow = new QHBoxLayout(layoutPicker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(0);
    const std::tuple<Layout, QString, QString> options[] = {
        {Layout::edit, QStringLiteral("Edit"), QStringLiteral("square.and.pencil")},
        {Layout::split, QStringLiteral("Side by side"), QStringLiteral("rectangle.split.2x1")},
        {Layout::preview, QStringLiteral("Preview"), QStringLiteral("eye")}};
    int number = 1;
    for (const auto& [layout, label, symbol] : options) {
        auto* button = noteToolButton(symbol, label, label, layoutPicker);
        button->setObjectName(QStringLiteral("layout.") + ToolsSettings::rawValue(layout));
        button->setCheckable(true);
        connect(button, &QToolButton::clicked, this, [this, layout = layout] { setLayout(layout); });
        pickerRow->addWidget(button);
        m_layoutButtons.append(button);
        auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(number++)), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, layout = layout] { setLayout(layout); });
    }
    // The layout in use shows as pressed in: a tile behind its button.
    auto paintPicker = [layoutPicker] {
        layoutPicker->setStyleSheet(QStringLiteral("QToolButton:checked { background: %1; border: none; "
                                                   "border-radius: 6px; }")
                                        .arg(Theme::primary(0.12).name(QColor::HexArgb)));
    };
    followAppearance(layoutPicker, paintPicker);
    bar->addWidget(layoutPicker);
    bar->addStretch(1);

    m_pin = noteToolButton(QStringLiteral("pin"), QStringLiteral("Pin"),
                           QStringLiteral("Pin note to the top"), toolbar);
    m_pin->setObjectName(QStringLiteral("pinNote"));
    connect(m_pin, &QToolButton::clicked, this, [this] { m_store.togglePin(m_noteID); });
    bar->addWidget(m_pin);
    m_export = noteToolButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("Export"),
                              QStringLiteral("Export or copy this note"), toolbar);
    m_export->setObjectName(QStringLiteral("exportNote"));
    m_export->setPopupMode(QToolButton::InstantPopup);
    auto* exportMenu = new QMenu(m_export);
    using F = ScratchpadExport::Format;
    for (const auto& [label, symbol, format] :
         {std::tuple{QStringLiteral("Markdown"), QStringLiteral("number"), F::markdown},
          std::tuple{QStringLiteral("Plain text"), QStringLiteral("doc.plaintext"), F::plainText},
          std::tuple{QStringLiteral("PDF"), QStringLiteral("doc.richtext"), F::pdf}})
        Symbols::setIcon(exportMenu->addAction(label,
                                               [this, format = format] {
                                                   if (const auto note = m_store.note(m_noteID))
                                                       ScratchpadExport::exportNote(*note, format, window());
                                               }),
                         symbol, 16);
    exportMenu->addSeparator();
    exportMenu->addAction(QStringLiteral("Copy text"), [this] {
        if (const auto note = m_store.note(m_noteID)) copyNoteText(*note);
    });
    m_export->setMenu(exportMenu);
    bar->addWidget(m_export);
    auto* quick = noteToolButton(QStringLiteral("macwindow.on.rectangle"), QStringLiteral("Quick note"),
                                 QStringLiteral("Open in a small window that stays on top"), toolbar);
    quick->setObjectName(QStringLiteral("openQuickNote"));
    connect(quick, &QToolButton::clicked, this, [this] { QuickNoteController::shared().show(m_noteID); });
    bar->addWidget(quick);
    column->addWidget(toolbar);
    column->addWidget(new Hairline(0, this));

    m_tabs = new NoteTabStrip(m_store, this);
    column->addWidget(m_tabs);
    column->addWidget(new Hairline(0, this));
    m_contentHost = new QWidget(this);
    auto* hostLayout = new QVBoxLayout(m_contentHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_contentHost, 1);
    column->addWidget(new Hairline(0, this));
    m_status = new NoteStatusBar(m_store, m_noteID, this);
    column->addWidget(m_status);

    auto* closeTab = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+W")), this);
    closeTab->setContext(Qt::WidgetWithChildrenShortcut);
    connect(closeTab, &QShortcut::activated, this, [this] { m_store.closeTab(m_noteID); });

    connect(&m_store, &ScratchpadStore::notesChanged, this, &NoteWorkspace::refreshToolbar);
    connect(&ToolsSettings::shared().noteLayoutRaw, &SettingSignals::changed, this,
            &NoteWorkspace::followLayout);
    setNoteID(noteID);
}

void NoteWorkspace::setNoteID(QUuid id) {
    if (m_content && id == m_noteID) return;
    m_noteID = id;
    delete m_content;
    m_content = new NoteContent(m_store, *m_controller, id, ToolsSettings::shared().noteLayout(), true,
                                m_contentHost);
    m_contentHost->layout()->addWidget(m_content);
    m_status->setNoteID(id);
    followLayout();
}

void NoteWorkspace::setLayout(Layout layout) {
    ToolsSettings::shared().setNoteLayout(layout);
    followLayout();
    if (layout != Layout::preview) {
        QPointer<NoteEditorController> controller(m_controller);
        QMetaObject::invokeMethod(
            this,
            [controller] {
                if (controller && controller->textView && controller->textView->window())
                    controller->textView->setFocus();
            },
            Qt::QueuedConnection);
    }
}

void NoteWorkspace::followLayout() {
    const Layout layout = ToolsSettings::shared().noteLayout();
    if (m_content) m_content->setNoteLayout(layout);
    for (QToolButton* button : m_layoutButtons)
        button->setChecked(button->objectName() ==
                           QStringLiteral("layout.") + ToolsSettings::rawValue(layout));
    m_formatting->setEnabled(layout != Layout::preview);
    refreshToolbar();
}

void NoteWorkspace::refreshToolbar() {
    const auto note = m_store.note(m_noteID);
    m_pin->setVisible(bool(note));
    m_export->setVisible(bool(note));
    if (!note) return;
    m_pin->setText(note->pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
    m_pin->setToolTip(note->pinned ? QStringLiteral("Unpin note") : QStringLiteral("Pin note to the top"));
    Symbols::setIcon(m_pin, note->pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"), 16);
    m_export->setEnabled(!note->body.isEmpty());
}

}  // namespace quillmar
