#include "Features/Snippets/SnippetMenu.h"

#include "Base/Shortcut.h"
#include "Core/FeatureStore.h"
#include "Core/FloatingPanel.h"
#include "Core/FrontmostApp.h"
#include "Core/HUD.h"
#include "Core/WindowRouter.h"
#include "Design/EmptyState.h"
#include "Design/PressableButton.h"
#include "Design/SectionHeader.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Design/WindowGlass.h"
#include "Features/Clipboard/Paster.h"
#include "Features/Snippets/SnippetTyper.h"
#include "Features/Snippets/Snippets.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCoordinates.h"
#include "Settings/SettingsEnvironment.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextBoundaryFinder>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quillmar {

// ---- placement ------------------------------------------------------------------

QPointF SnippetMenuPlacement::origin(const std::optional<QRectF>& caret, const QPointF& pointer,
                                     const QList<Screen>& screens, const std::optional<QRectF>& mainVisible) {
    const QRectF anchor = caret ? *caret : QRectF(pointer, QSizeF(0, 0));
    QRectF visible = mainVisible.value_or(QRectF(0, 0, 1440, 900));
    for (const Screen& s : screens) {
        // Half-open on the right and top, as a point-in-rectangle test of the lower-left origin.
        const QPointF p = anchor.topLeft();
        if (p.x() >= s.frame.left() && p.x() < s.frame.right() && p.y() >= s.frame.top() &&
            p.y() < s.frame.bottom()) {
            visible = s.visibleFrame;
            break;
        }
    }
    // QRectF's top() is the smaller y: in these coordinates the bottom edge.
    double x = anchor.left() - (caret ? 0 : 12);
    double y = anchor.top() - kMargin - kHeight;
    if (visible.top() + kMargin > y) y = anchor.bottom() + kMargin;
    x = std::min(visible.right() - kWidth - kMargin, std::max(visible.left() + kMargin, x));
    y = std::min(visible.bottom() - kHeight - kMargin, std::max(visible.top() + kMargin, y));
    return {x, y};
}

// ---- model ----------------------------------------------------------------------

QList<TextSnippet> SnippetMenuModel::filter(const Snippets* snippets, const QString& query) {
    QList<TextSnippet> out;
    if (!snippets) return out;
    // Spaces and tabs only: a line break typed into the query stays part of it.
    qsizetype start = 0, end = query.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(query[start])) ++start;
    while (end > start && blank(query[end - 1])) --end;
    const QString q = query.mid(start, end - start);
    for (const Snippets::Section& section : snippets->sections())
        for (const TextSnippet& s : section.snippets) {
            if (!s.showsInMenu) continue;
            if (q.isEmpty() || s.trigger.contains(q, Qt::CaseInsensitive) ||
                s.name.contains(q, Qt::CaseInsensitive) || s.group.contains(q, Qt::CaseInsensitive) ||
                s.text.contains(q, Qt::CaseInsensitive))
                out.append(s);
        }
    return out;
}

void SnippetMenuModel::setSnippets(Snippets* snippets) { m_snippets = snippets; }

void SnippetMenuModel::setQuery(const QString& query) {
    const bool differs = query != m_query;
    m_query = query;
    setSelection(0);
    if (differs) Q_EMIT queryChanged();
}

void SnippetMenuModel::setSelection(int selection) {
    if (selection == m_selection) return;
    m_selection = selection;
    Q_EMIT selectionChanged();
}

void SnippetMenuModel::move(int step) {
    const int count = int(results().size());
    if (count == 0) return;
    setSelection(std::clamp(m_selection + step, 0, count - 1));
}

std::optional<TextSnippet> SnippetMenuModel::selected() const {
    const QList<TextSnippet> list = results();
    if (m_selection < 0 || m_selection >= list.size()) return std::nullopt;
    return list[m_selection];
}

// ---- small views ------------------------------------------------------------------

TriggerCap::TriggerCap(const QString& trigger, double minWidth, QWidget* parent)
    : QWidget(parent), m_trigger(trigger), m_minWidth(minWidth) {
    setObjectName(QStringLiteral("triggerCap"));
    QFont font = Theme::font(11, QFont::DemiBold);
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(shownText());
}

QString TriggerCap::shownText() const { return m_trigger.isEmpty() ? QStringLiteral("—") : m_trigger; }

QSize TriggerCap::sizeHint() const {
    const double text = QFontMetricsF(font()).horizontalAdvance(shownText()) + 14;
    return QSize(int(std::ceil(std::clamp(text, m_minWidth, 110.0))), 22);
}

void TriggerCap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = Theme::continuousRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 6);
    p.fillPath(shape, Theme::primary(0.07));
    p.setPen(QPen(Theme::primary(0.08), 0.5));
    p.drawPath(shape);
    p.setPen(Theme::label());
    p.setFont(font());
    const QRectF textRect = QRectF(rect()).adjusted(7, 0, -7, 0);
    p.drawText(textRect, Qt::AlignCenter,
               QFontMetricsF(font()).elidedText(shownText(), Qt::ElideMiddle, textRect.width()));
}

PickerHint::PickerHint(const QString& key, const QString& label, QWidget* parent)
    : QWidget(parent), m_text(key + QLatin1Char(' ') + label) {
    setObjectName(QStringLiteral("pickerHint"));
    setProperty("hintText", m_text);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    h->addWidget(
        new TextLabel(key, Theme::font(11, QFont::DemiBold, Theme::Design::rounded), TextStyle::secondary));
    h->addWidget(new TextLabel(label, Theme::rowSubtitle(), TextStyle::secondary));
}

SnippetRow::SnippetRow(const TextSnippet& snippet, bool selected, std::optional<int> index, QWidget* parent)
    : QWidget(parent), m_snippet(snippet), m_selected(selected) {
    setObjectName(QStringLiteral("snippetRow"));
    setMinimumHeight(34);
    setAttribute(Qt::WA_Hover);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(8, 6, 8, 6);
    h->setSpacing(12);
    h->addWidget(new TriggerCap(snippet.trigger, 54));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = new TextLabel(snippet.displayName(), Theme::rowTitle());
    title->setMaxLines(1);
    texts->addWidget(title);
    const QString preview = Snippets::expansion(snippet.firstLine()).text;
    if (!preview.isEmpty() && preview != snippet.displayName()) {
        m_preview = preview;
        auto* line = new TextLabel(preview, Theme::rowSubtitle(), TextStyle::secondary);
        line->setObjectName(QStringLiteral("snippetPreviewLine"));
        line->setMaxLines(1);
        texts->addWidget(line);
    }
    h->addLayout(texts, 1);
    if (index && *index < 9) {
        auto* number =
            new TextLabel(QStringLiteral("Ctrl+%1").arg(*index + 1),
                          Theme::font(10.5, QFont::Medium, Theme::Design::rounded), TextStyle::tertiary);
        number->setObjectName(QStringLiteral("snippetRowNumber"));
        h->addWidget(number);
    }
}

void SnippetRow::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

void SnippetRow::paintEvent(QPaintEvent*) {
    if (!m_selected) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::accent();
    fill.setAlphaF(0.16);
    p.fillPath(Theme::continuousRect(QRectF(rect()), 10), fill);
}

void SnippetRow::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // Only the primary button chooses: a right or middle click never sends text anywhere.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
        onClick();
}

void SnippetRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (onHover) onHover();
}

SnippetResultsList::SnippetResultsList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("snippetResults"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_host = new QWidget;
    m_host->setAutoFillBackground(false);
    m_layout = new QVBoxLayout(m_host);
    m_layout->setContentsMargins(8, 8, 8, 8);
    m_layout->setSpacing(2);
    m_scroll->setWidget(m_host);
    // The scroll area fills its widget by default; the rows sit on the picker's glass.
    m_host->setAutoFillBackground(false);
    v->addWidget(m_scroll);
}

void SnippetResultsList::setResults(const QList<TextSnippet>& results, int selection) {
    while (QLayoutItem* it = m_layout->takeAt(0)) {
        // A row may be rebuilding the list from its own click: let it go later.
        if (QWidget* w = it->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete it;
    }
    m_rows.clear();
    m_results = results;
    for (int i = 0; i < results.size(); ++i) {
        const TextSnippet& s = results[i];
        if (i == 0 || s.group != results[i - 1].group) {
            auto* header = new TextLabel(s.group.isEmpty() ? QStringLiteral("Snippets") : s.group,
                                         Theme::sectionTitle(), TextStyle::secondary);
            header->setObjectName(QStringLiteral("snippetGroupHeader"));
            header->setContentsMargins(8, i == 0 ? 2 : 8, 8, 2);
            m_layout->addWidget(header);
        }
        auto* row = new SnippetRow(s, i == selection, i);
        row->onClick = [this, s] {
            if (choose) choose(s);
        };
        row->onHover = [this, i] {
            // A row sliding under a pointer that has not moved is not chosen by it.
            const QPoint pointer = QCursor::pos();
            if (pointer == m_restingPointer) return;
            m_restingPointer = pointer;
            if (select) select(i);
        };
        m_rows.append(row);
        m_layout->addWidget(row);
    }
    m_layout->addStretch(1);
    setSelection(selection);
}

void SnippetResultsList::setSelection(int selection) {
    for (int i = 0; i < m_rows.size(); ++i) m_rows[i]->setSelected(i == selection);
    if (selection >= 0 && selection < m_rows.size()) m_scroll->ensureWidgetVisible(m_rows[selection], 0, 8);
}

QStringList SnippetResultsList::headers() const {
    QStringList out;
    for (int i = 0; i < m_layout->count(); ++i)
        if (auto* label = qobject_cast<TextLabel*>(m_layout->itemAt(i)->widget()))
            if (label->objectName() == QLatin1String("snippetGroupHeader")) out.append(label->text());
    return out;
}

void SnippetResultsList::restPointer() { m_restingPointer = QCursor::pos(); }

// ---- the picker's view --------------------------------------------------------------

SnippetMenuView::SnippetMenuView(SnippetMenuModel& model,
                                 std::function<void(const TextSnippet&, bool)> choose,
                                 std::function<void()> edit, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("snippetMenuView"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(int(SnippetMenuPlacement::kWidth), int(SnippetMenuPlacement::kHeight));
    auto* glass = new WindowGlass(22, false, WindowGlass::Material::regular, this);
    glass->lower();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* search = new QHBoxLayout;
    search->setContentsMargins(16, 12, 16, 12);
    search->setSpacing(8);
    search->addWidget(new SymbolView(QStringLiteral("text.cursor"), 14, TextStyle::secondary));
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("snippetMenuSearch"));
    m_search->setFrame(false);
    m_search->setFont(Theme::font(15));
    // Its colours are the application's palette's, which follows light and dark: the menu is
    // made once and kept.
    m_search->setPlaceholderText(QStringLiteral("Search snippets"));
    search->addWidget(m_search, 1);
    v->addLayout(search);
    v->addWidget(new Hairline(0));

    auto* contentHost = new QWidget;
    m_content = new QStackedLayout(contentHost);
    m_list = new SnippetResultsList;
    m_list->choose = [choose](const TextSnippet& s) { choose(s, false); };
    m_list->select = [this](int i) { m_model.setSelection(i); };
    m_content->addWidget(m_list);
    m_emptyHost = new QWidget;
    auto* emptyColumn = new QVBoxLayout(m_emptyHost);
    emptyColumn->setSpacing(12);
    emptyColumn->addStretch(1);
    m_empty = new EmptyState(QStringLiteral("text.cursor"), QStringLiteral("No snippets yet"));
    m_empty->setObjectName(QStringLiteral("snippetMenuEmpty"));
    emptyColumn->addWidget(m_empty);
    auto* add = new QPushButton(QStringLiteral("Add snippets…"));
    add->setObjectName(QStringLiteral("snippetMenuAdd"));
    connect(add, &QPushButton::clicked, this, [edit] { edit(); });
    m_add = add;
    emptyColumn->addWidget(add, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    m_content->addWidget(m_emptyHost);
    v->addWidget(contentHost, 1);
    v->addWidget(new Hairline(0));

    m_footer = new QWidget;
    m_footer->setObjectName(QStringLiteral("snippetMenuFooter"));
    auto* footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(16, 7, 16, 7);
    footer->setSpacing(12);
    footer->addWidget(new PickerHint(KeyNames::word(QStringLiteral("↩")), QStringLiteral("Insert")));
    footer->addWidget(new PickerHint(KeyNames::combination({QStringLiteral("⌃"), QStringLiteral("↩")}),
                                     QStringLiteral("Copy")));
    footer->addWidget(new PickerHint(QStringLiteral("Esc"), QStringLiteral("Close")));
    footer->addStretch(1);
    auto* settings = new PressableButton(0.9, true, 11);
    settings->setObjectName(QStringLiteral("snippetMenuEdit"));
    settings->setSymbol(QStringLiteral("slider.horizontal.3"));
    settings->setFixedSize(22, 22);
    settings->setToolTip(QStringLiteral("Edit snippets  Ctrl+,"));
    settings->setAction([edit] { edit(); });
    footer->addWidget(settings);
    v->addWidget(m_footer);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { m_model.setQuery(text); });
    connect(&m_model, &SnippetMenuModel::queryChanged, this, [this] {
        if (m_search->text() != m_model.query()) m_search->setText(m_model.query());
        refresh();
    });
    connect(&m_model, &SnippetMenuModel::selectionChanged, this,
            [this] { m_list->setSelection(m_model.selection()); });
    refresh();
}

void SnippetMenuView::resizeEvent(QResizeEvent*) {
    if (auto* glass = findChild<WindowGlass*>(QString(), Qt::FindDirectChildrenOnly))
        glass->setGeometry(rect());
}

void SnippetMenuView::refresh() {
    const QList<TextSnippet> results = m_model.results();
    if (!results.isEmpty()) {
        m_list->setResults(results, m_model.selection());
        m_content->setCurrentWidget(m_list);
        return;
    }
    const bool searching = !m_model.query().isEmpty();
    m_empty->setTitle(searching ? QStringLiteral("No matches") : QStringLiteral("No snippets yet"));
    m_empty->setMessage(searching ? std::nullopt
                                  : std::optional<QString>(QStringLiteral(
                                        "Save text you type often, then insert it from here.")));
    if (auto* symbol = m_empty->findChild<SymbolView*>())
        symbol->setSymbol(searching ? QStringLiteral("magnifyingglass") : QStringLiteral("text.cursor"));
    m_add->setVisible(!searching);
    m_content->setCurrentWidget(m_emptyHost);
}

QStringList SnippetMenuView::footerHints() const {
    QStringList out;
    for (auto* hint : m_footer->findChildren<PickerHint*>()) out.append(hint->hintText());
    return out;
}

// ---- the snippet preview ------------------------------------------------------------

std::optional<std::pair<QString, QString>> SnippetPreviewPane::caretSplit(const QString& text,
                                                                          std::optional<int> after) {
    if (!after) return std::nullopt;
    // Count back `after` user-perceived characters from the end; a count past the
    // start (an inserted value merged with its neighbour) stops at the start.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype at = text.size();
    for (int i = 0; i < *after && at > 0; ++i) {
        const qsizetype previous = finder.toPreviousBoundary();
        at = previous < 0 ? 0 : previous;
    }
    return std::make_pair(text.left(at), text.mid(at));
}

QString SnippetPreviewPane::hint(const TextSnippet& snippet) {
    return QStringLiteral("Type ") + snippet.trigger +
           (snippet.expandsImmediately ? QStringLiteral(" anywhere to expand it.")
                                       : QStringLiteral(" and a space to expand it."));
}

SnippetPreviewPane::SnippetPreviewPane(const TextSnippet& snippet, QWidget* parent)
    : QWidget(parent), m_snippet(snippet) {
    setObjectName(QStringLiteral("snippetPreviewPane"));
    const SnippetVariables::Expansion expansion = Snippets::expansion(snippet.text);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new TriggerCap(snippet.trigger, 54));
    auto* name = new TextLabel(snippet.displayName(), Theme::rowTitle());
    name->setMaxLines(1);
    header->addWidget(name, 1);
    if (!snippet.group.isEmpty())
        header->addWidget(new TextLabel(snippet.group, Theme::rowSubtitle(), TextStyle::tertiary));
    v->addLayout(header);
    auto* body = new QTextBrowser;
    body->setObjectName(QStringLiteral("snippetPreviewText"));
    body->setFrameShape(QFrame::NoFrame);
    body->setOpenLinks(false);
    body->setFont(Theme::font(13));
    body->viewport()->setAutoFillBackground(false);
    body->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; color: %1; }")
                            .arg(Theme::label().name(QColor::HexArgb)));
    if (const auto split = caretSplit(expansion.text, expansion.charactersAfterCursor)) {
        QTextCursor cursor(body->document());
        cursor.insertText(split->first);
        QTextCharFormat marker;
        marker.setForeground(Theme::accent());
        marker.setFont(Theme::font(13, QFont::Bold));
        cursor.insertText(QStringLiteral("|"), marker);
        cursor.insertText(split->second, QTextCharFormat());
    } else {
        body->setPlainText(expansion.text);
    }
    v->addWidget(body, 1);
    if (!Snippets::typedTriggersExpand()) return;
    auto* hintLabel = new TextLabel(hint(snippet), Theme::rowSubtitle(), TextStyle::tertiary);
    hintLabel->setObjectName(QStringLiteral("snippetPreviewHint"));
    hintLabel->setMaxLines(0);
    v->addWidget(hintLabel);
}

// ---- the controller -------------------------------------------------------------------

void copySnippet(const TextSnippet& snippet) {
    // The clipboard text is read before the copy replaces it.
    Paster::copyText(Snippets::expansion(snippet.text).text);
    HUD::show(QStringLiteral("Copied"), QStringLiteral("doc.on.doc"), snippet.displayName());
}

void insertSnippetLater(const TextSnippet& snippet, int delayMs) {
    QTimer::singleShot(delayMs, qApp, [text = snippet.text] {
        // The date, time and clipboard are those of the moment the text goes in.
        SnippetTyper::insert(Paster::lastTarget(), Snippets::expansion(text));
    });
}

SnippetMenuController::SnippetMenuController(QObject* parent) : QObject(parent) {
    caretRect = [](std::function<void(std::optional<QRectF>)> done) {
        SnippetTyper::caretRect(std::move(done));
    };
    insert = [](const TextSnippet& s) { insertSnippetLater(s, kInsertDelayMs); };
}

SnippetMenuController::~SnippetMenuController() { delete m_panel.data(); }

SnippetMenuController& SnippetMenuController::shared() {
    static SnippetMenuController* controller = new SnippetMenuController;
    return *controller;
}

void SnippetMenuController::attach(Snippets* snippets, FeatureStore* features) {
    m_snippets = snippets;
    m_features = features;
    m_model.setSnippets(snippets);
    if (m_view) m_view->refresh();
}

bool SnippetMenuController::isOpen() const { return m_panel && m_panel->isVisible() && m_monitoring; }

void SnippetMenuController::show() {
    if (!m_features || !m_features->isEnabled(FeatureID::snippets)) return;
    m_model.setQuery(QString());
    m_model.setSelection(0);
    ++m_generation;
    const quint64 generation = m_generation;
    // The caret lookup asks another program; the panel appears once it answers, unless
    // the picker was opened again or closed meanwhile.
    QPointer<SnippetMenuController> self = this;
    QTimer::singleShot(0, this, [self, generation] {
        if (!self || generation != self->m_generation) return;
        auto answer = [self, generation](std::optional<QRectF> caret) {
            if (self && generation == self->m_generation) self->present(caret);
        };
        if (self->caretRect)
            self->caretRect(answer);
        else
            answer(std::nullopt);
    });
}

void SnippetMenuController::present(const std::optional<QRectF>& caret) {
    if (!m_panel) makePanel();
    m_view->refresh();
    QList<SnippetMenuPlacement::Screen> screens;
    for (QScreen* s : QGuiApplication::screens())
        screens.append({Platform::flipped(s->geometry()), Platform::flipped(s->availableGeometry())});
    std::optional<QRectF> main;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        main = Platform::flipped(primary->availableGeometry());
    const QPointF pointer = Platform::flipped(QRectF(QCursor::pos(), QSizeF(0, 0))).topLeft();
    const QPointF origin = SnippetMenuPlacement::origin(caret, pointer, screens, main);
    const QRectF frame = Platform::flipped(
        QRectF(origin, QSizeF(SnippetMenuPlacement::kWidth, SnippetMenuPlacement::kHeight)));
    m_panel->setGeometry(frame.toRect());
    m_panel->fadeIn(kFadeInMs);
    m_view->searchField()->setFocus();
    m_view->list()->restPointer();
    m_monitoring = true;
}

void SnippetMenuController::makePanel() {
    m_panel =
        new FloatingPanel(QRect(0, 0, int(SnippetMenuPlacement::kWidth), int(SnippetMenuPlacement::kHeight)));
    m_panel->setObjectName(QStringLiteral("snippetMenu"));
    QPointer<SnippetMenuController> self = this;
    m_view = new SnippetMenuView(
        m_model,
        [self](const TextSnippet& s, bool copyOnly) {
            if (self) self->choose(s, copyOnly);
        },
        [self] {
            if (self) self->edit();
        },
        m_panel);
    m_panel->setContent(m_view);
    m_panel->onResignKey = [self] {
        if (self) self->close();
    };
    m_panel->routeKeysFrom(m_view->searchField());
    m_panel->routeKeysFrom(m_panel);
    m_panel->onKey = [this](QKeyEvent* event) { return m_monitoring && handle(event); };
    if (m_snippets) connect(m_snippets, &Snippets::snippetsChanged, m_view, &SnippetMenuView::refresh);
}

void SnippetMenuController::close() {
    ++m_generation;  // a caret answer still on its way opens nothing
    m_monitoring = false;
    if (m_panel) m_panel->fadeOut(kFadeOutMs);
}

void SnippetMenuController::choose(const TextSnippet& snippet, bool copyOnly) {
    if (copyOnly) {
        close();
        copySnippet(snippet);
        return;
    }
    // On X11 the panel holds the keyboard while shown: it goes at once, so the
    // typed text reaches the program underneath.
    m_monitoring = false;
    if (m_panel) m_panel->hideNow();
    if (insert) insert(snippet);
}

void openSnippetSettings() {
    SettingsEnvironment::current().openModulePage(QStringLiteral("files.snippets"));
}

void SnippetMenuController::edit() {
    close();
    openSnippetSettings();
}

bool SnippetMenuController::handle(QKeyEvent* event) {
    const bool command = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (const auto selected = m_model.selected()) choose(*selected, command);
            return true;
        case Qt::Key_Escape: close(); return true;
        case Qt::Key_Down: m_model.move(1); return true;
        case Qt::Key_Up: m_model.move(-1); return true;
        default: break;
    }
    if (!command) return false;
    const int key = event->key();
    if (key >= Qt::Key_1 && key <= Qt::Key_9) {
        const int n = key - Qt::Key_0;
        const QList<TextSnippet> results = m_model.results();
        if (n <= results.size()) choose(results[n - 1], false);
        return true;
    }
    if (key == Qt::Key_Comma) {
        edit();
        return true;
    }
    return false;
}

}  // namespace quillmar
