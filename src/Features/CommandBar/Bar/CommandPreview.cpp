#include "Features/CommandBar/Bar/CommandPreview.h"

#include "Base/Shortcut.h"
#include "Base/WaitingWork.h"
#include "Core/FeatureID.h"
#include "Core/Format.h"
#include "Core/ShortcutStore.h"
#include "Design/Motion.h"
#include "Design/Theme.h"
#include "Features/AppUpdates/Shared/AppInventory.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Features/CommandBar/Bar/CommandBarModel.h"
#include "Features/CommandBar/Bar/CommandBarText.h"
#include "Features/CommandBar/Bar/CommandBarView.h"
#include "Features/CommandBar/CommandPreferences.h"
#include "Features/CommandBar/Shared/CommandKeyHint.h"
#include "Features/CommandBar/Sources/MenuIndex.h"
#include "Features/CommandBar/Sources/ToolCatalog.h"
#include "Features/CommandBar/Sources/WindowIndex.h"
#include "Features/Snippets/Snippets.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace quillmar {

using namespace Qt::StringLiterals;

namespace {

QLabel* text(const QString& content, const QFont& font, const QColor& color, int maxLines = 0) {
    auto* l = new QLabel(content);
    l->setFont(font);
    l->setWordWrap(true);
    l->setStyleSheet(u"color: %1; background: transparent;"_s.arg(color.name(QColor::HexArgb)));
    if (maxLines > 0) l->setMaximumHeight(QFontMetrics(font).lineSpacing() * maxLines + 2);
    return l;
}

/// A 6-point dot and a word beside it, as the running and on states show.
QWidget* stateRow(bool on, const QString& onText, const QString& offText, bool dotWhenOff) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    const QColor color = on ? Theme::accent() : Theme::secondaryLabel();
    if (on || dotWhenOff) {
        QPixmap dot(12, 12);
        dot.setDevicePixelRatio(2);
        dot.fill(Qt::transparent);
        QPainter p(&dot);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = color;
        if (!on) fill.setAlphaF(0.5);
        p.setBrush(fill);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(0, 0, 6, 6));
        auto* d = new QLabel;
        d->setPixmap(dot);
        h->addWidget(d);
    }
    h->addWidget(text(on ? onText : offText,
                      Theme::font(12, on || dotWhenOff ? QFont::Medium : QFont::Normal), color));
    h->addStretch(1);
    return row;
}

QPixmap rounded(const QImage& image, QSize box, double radius) {
    const qreal ratio = 2;
    const QSize fitted = image.size().scaled(box * ratio, Qt::KeepAspectRatio);
    QPixmap out(fitted);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(fitted)), radius * ratio, radius * ratio);
    p.setClipPath(clip);
    p.drawImage(QRect(QPoint(0, 0), fitted), image);
    out.setDevicePixelRatio(ratio);
    return out;
}

/// Runs `work` off the main thread and hands its result to `done` on the main thread,
/// while `owner` (the preview content it belongs to) still exists.
template <typename T>
void later(QObject* owner, std::function<T()> work, std::function<void(T)> done) {
    auto* watcher = new QFutureWatcher<T>(owner);
    QObject::connect(watcher, &QFutureWatcher<T>::finished, owner, [watcher, done] {
        done(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(&waitingWork(), std::move(work)));
}

QWidget* shortcutRow(const QString& display) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    h->addWidget(text(u"Shortcut"_s, Theme::rowSubtitle(), Theme::tertiaryLabel()));
    h->addWidget(new CommandKeyHint(display, QString()));
    h->addStretch(1);
    return row;
}

QString folderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

bool isComputedAnswer(const CommandCandidate& c) {
    return c.source == CommandSource::answer &&
           (c.id == u"answer:calc" || c.id == u"answer:unit" || c.id == u"answer:time");
}

}  // namespace

CommandPreview::CommandPreview(CommandBarModel& model, Sources sources, QWidget* parent)
    : QWidget(parent), m_model(model), m_sources(std::move(sources)) {
    setObjectName(u"commandBarPreview"_s);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(20, 20, 20, 20);
    m_layout->setSpacing(0);
    refresh();
    // Its texts hold the colours of the appearance they were made in: made again in the new one.
    connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, [this] {
        m_shown.reset();
        m_showsTips = false;
        refresh();
    });
}

void CommandPreview::refresh() {
    const auto selected = m_model.selected();
    if (selected ? m_shown == selected->candidate : (m_showsTips && m_content)) return;
    // The new content fades in over the old one fading out; hidden, it simply replaces it.
    const bool animated = isVisible();
    if (m_content) {
        m_layout->removeWidget(m_content);
        if (animated)
            Motion::disappear(m_content, Motion::quick());
        else
            delete m_content;
    }
    m_content = new QWidget(this);
    auto* v = new QVBoxLayout(m_content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    m_layout->addWidget(m_content);
    m_shown.reset();
    m_showsTips = !selected;
    if (selected) {
        m_shown = selected->candidate;
        build(selected->candidate);
    } else {
        showTips();
    }
    v->addStretch(1);
    if (animated) {
        m_content->show();
        Motion::appear(m_content, Appearance{}, Motion::quick());
    }
}

void CommandPreview::add(QWidget* widget, int spaceAbove) {
    auto* v = static_cast<QVBoxLayout*>(m_content->layout());
    if (spaceAbove > 0 && v->count() > 0) v->addSpacing(spaceAbove);
    v->addWidget(widget);
}

void CommandPreview::showTips() {
    add(text(u"Tips"_s, Theme::sectionTitle(), Theme::secondaryLabel()));
    const std::pair<QString, QString> tips[] = {
        {u"="_s, u"Start with = or type a sum: 12% of 80"_s},
        {u":"_s, u"Type : to search emoji"_s},
        {KeyNames::word(u"⇥"_s), u"Tab switches what you search"_s},
        {KeyNames::combination({u"⌃"_s, u"↩"_s}), u"Reveal files and apps in the file manager"_s},
        {u"Ctrl 1"_s, u"Hold Ctrl to run a row by number"_s},
    };
    // Each cap centred in a slot as wide as the widest cap, so the sentences start in one column.
    int slotWidth = 30;
    for (const auto& tip : tips)
        slotWidth = std::max(slotWidth, CommandKeyHint(tip.first, QString()).sizeHint().width());
    for (const auto& [key, sentence] : tips) {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto* slot = new QWidget;
        slot->setFixedWidth(slotWidth);
        auto* centred = new QHBoxLayout(slot);
        centred->setContentsMargins(0, 0, 0, 0);
        centred->addWidget(new CommandKeyHint(key, QString()), 0, Qt::AlignCenter);
        h->addWidget(slot);
        h->addWidget(text(sentence, Theme::font(12), Theme::secondaryLabel()), 1);
        add(row, 12);
    }
}

void CommandPreview::header(const CommandIcon& icon, const QString& title, const QString& subtitle) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    auto* picture = new QLabel;
    picture->setPixmap(CommandResultsList::iconFor(icon, 56));
    v->addWidget(picture);
    QLabel* heading = text(title, Theme::font(17, QFont::DemiBold), Theme::label(), 3);
    heading->setObjectName(u"commandPreviewTitle"_s);
    v->addWidget(heading);
    if (!subtitle.isEmpty()) {
        QLabel* sub = text(subtitle, Theme::font(12), Theme::secondaryLabel(), 2);
        sub->setObjectName(u"commandPreviewSubtitle"_s);
        v->addWidget(sub);
    }
    add(box);
}

void CommandPreview::note(const QString& content) {
    add(text(content, Theme::font(12), Theme::secondaryLabel()), 12);
}

void CommandPreview::textBlock(const QString& content, bool monospaced) {
    QLabel* body =
        text(content.left(kTextLimit), monospaced ? Theme::font(11.5, QFont::Normal) : Theme::font(12.5),
             Theme::primary(0.85));
    if (monospaced) {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(11.5);
        body->setFont(mono);
    }
    body->setObjectName(u"commandPreviewText"_s);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    body->setContentsMargins(12, 12, 12, 12);
    auto* scroll = new QScrollArea;
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(u"QScrollArea { background: %1; border-radius: 10px; }"_s.arg(
        Theme::primary(0.045).name(QColor::HexArgb)));
    body->setAutoFillBackground(false);
    add(scroll, 12);
}

QWidget* CommandPreview::facts(const Facts& pairs) {
    auto* grid = new QWidget;
    grid->setObjectName(u"commandPreviewFacts"_s);
    auto* g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(12);
    g->setVerticalSpacing(6);
    int row = 0;
    for (const auto& [label, value] : pairs) {
        if (value.isEmpty()) continue;
        g->addWidget(text(label, Theme::rowSubtitle(), Theme::tertiaryLabel()), row, 0, Qt::AlignTop);
        QLabel* shown = text(value, Theme::font(12), Theme::secondaryLabel(), 2);
        g->addWidget(shown, row, 1);
        ++row;
    }
    g->setColumnStretch(1, 1);
    return grid;
}

void CommandPreview::build(const CommandCandidate& c) {
    const CommandPayload& payload = c.payload;
    const QString subtitle = c.subtitle.value_or(QString());
    using K = CommandPayload::Kind;
    switch (payload.kind) {
        case K::app: appPreview(c); return;
        case K::settingsPane:
            header(c.icon, c.title, u"Settings"_s);
            note(u"Opens this pane in Settings."_s);
            return;
        case K::window: {
            const auto window = m_sources.window ? m_sources.window(payload.text) : std::nullopt;
            header(c.icon, c.title, window ? window->appName : subtitle);
            add(facts({{u"App"_s, window ? window->appName : QString()},
                       {u"State"_s, window && window->isMinimized ? u"Minimized"_s : u"Open"_s}}),
                16);
            return;
        }
        case K::file: filePreview(payload.text); return;
        case K::clip:
            if (m_sources.clipboard)
                if (const auto item = m_sources.clipboard->item(payload.uuid)) clipPreview(*item);
            return;
        case K::snippet: {
            if (!m_sources.snippets) return;
            for (const TextSnippet& s : m_sources.snippets->snippets())
                if (s.id == payload.uuid) {
                    header(CommandIcon::symbol(u"text.cursor"_s), u"Snippet"_s,
                           Snippets::typedTriggersExpand() ? u"Type "_s + s.trigger + u" anywhere"_s
                                                           : s.trigger);
                    textBlock(Snippets::expansion(s.text).text, false);
                    return;
                }
            return;
        }
        case K::menu: menuPreview(c); return;
        case K::tool: toolPreview(c); return;
        case K::answer:
            if (isComputedAnswer(c)) return answerPreview(c);
            header(c.icon, c.title, subtitle);
            if (c.kind == u"Selection") textBlock(payload.text, false);
            return;
        case K::emoji: {
            // The colour face first: the text face has one-colour glyphs of some emoji (the red heart).
            add(text(payload.text, Theme::emojiFor(payload.text, 72), Theme::label()));
            add(text(c.title, Theme::font(17, QFont::DemiBold), Theme::label()), 8);
            if (!subtitle.isEmpty()) add(text(subtitle, Theme::rowSubtitle(), Theme::secondaryLabel()), 8);
            return;
        }
        case K::script: {
            if (!m_sources.prefs) return;
            for (const CommandScript& s : m_sources.prefs->scripts())
                if (s.id == payload.uuid) {
                    header(CommandIcon::symbol(s.symbol), s.title,
                           CommandScript::label(s.language) + u" · "_s + CommandScript::label(s.output));
                    textBlock(s.source, true);
                    return;
                }
            return;
        }
        case K::web:
            header(
                CommandIcon::symbol(u"magnifyingglass"_s), u"Search the web"_s,
                m_sources.prefs ? CommandSearchEngines::title(m_sources.prefs->searchEngine()) : QString());
            textBlock(payload.text, false);
            return;
        case K::url:
            header(CommandIcon::symbol(u"safari"_s), c.title, u"Opens in your browser"_s);
            note(payload.text);
            return;
        case K::typeText:
            header(c.icon, c.title, u"Replaces the selection"_s);
            textBlock(payload.text, false);
            return;
        case K::setQuery: {
            // The count and the text are the selection's, as the selection's own row counts
            // them; the search itself takes only its first line's start.
            const std::optional<QString> selected =
                m_sources.selectedText ? m_sources.selectedText() : std::nullopt;
            const QString text = selected ? *selected : payload.text;
            const int characters = CommandBarText::graphemeCount(text);
            header(c.icon, u"Selected text"_s,
                   QString::number(characters) + (characters == 1 ? u" character"_s : u" characters"_s));
            textBlock(text, false);
            return;
        }
        case K::requestAccessibility:
            header(CommandIcon::symbol(u"accessibility"_s), u"Window control"_s, u"Permission"_s);
            note(
                u"Quillmar reads window titles and menu commands, and types text for you, with "
                u"window control. Nothing leaves your computer."_s);
            return;
    }
}

void CommandPreview::appPreview(const CommandCandidate& c) {
    auto* picture = new QLabel;
    picture->setPixmap(CommandResultsList::iconFor(c.icon, 72));
    add(picture);
    QLabel* heading = text(c.title, Theme::font(19, QFont::DemiBold), Theme::label());
    heading->setObjectName(u"commandPreviewTitle"_s);
    add(heading, 8);
    add(stateRow(c.isActive, u"Running"_s, u"Application"_s, false), 3);
    const QString path = c.payload.text;
    auto* holder = new QWidget;
    auto* hv = new QVBoxLayout(holder);
    hv->setContentsMargins(0, 0, 0, 0);
    hv->addWidget(facts({{u"Location"_s, folderOf(path)}}));
    add(holder, 16);
    later<std::optional<QString>>(
        m_content, [path] { return packageVersion(path); },
        [this, holder, path](std::optional<QString> version) {
            if (!version) return;
            delete holder->layout()->itemAt(0)->widget();
            holder->layout()->addWidget(facts({{u"Version"_s, *version}, {u"Location"_s, folderOf(path)}}));
        });
}

void CommandPreview::filePreview(const QString& path) {
    auto* picture = new QLabel;
    picture->setObjectName(u"commandPreviewPicture"_s);
    picture->setAlignment(Qt::AlignCenter);
    picture->setMaximumHeight(170);
    picture->setPixmap(CommandResultsList::iconFor(CommandIcon::path(path), 96));
    add(picture);
    QLabel* name = text(QFileInfo(path).fileName(), Theme::font(15, QFont::DemiBold), Theme::label(), 2);
    name->setObjectName(u"commandPreviewTitle"_s);
    add(name, 12);
    auto* holder = new QWidget;
    auto* hv = new QVBoxLayout(holder);
    hv->setContentsMargins(0, 0, 0, 0);
    add(holder, 16);
    // The facts come first, then the thumbnail: the name and facts show while the icon
    // still stands in for the picture.
    QWidget* content = m_content;
    later<Facts>(
        m_content, [path] { return fileFacts(path); },
        [this, content, holder, path, picture](Facts list) {
            holder->layout()->addWidget(facts(list));
            later<QImage>(
                content, [path] { return thumbnail(path, QSize(300, 190) * 2); },
                [picture](QImage image) {
                    if (!image.isNull()) picture->setPixmap(rounded(image, {300, 170}, 6));
                });
        });
}

void CommandPreview::clipPreview(const ClipItem& item) {
    auto* top = new QWidget;
    auto* h = new QHBoxLayout(top);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* icon = new QLabel;
    icon->setPixmap(CommandResultsList::iconFor(CommandIcon::clipItem(item.id), 22));
    h->addWidget(icon);
    QStringList meta;
    if (item.sourceName && !item.sourceName->isEmpty()) meta << *item.sourceName;
    meta << Format::relative(item.date.toLocalTime());
    if (item.isPinned) meta << u"Pinned"_s;
    h->addWidget(text(meta.join(u" · "_s), Theme::rowSubtitle(), Theme::secondaryLabel()), 1);
    add(top);
    switch (item.kind) {
        case ClipItem::Kind::text:
        case ClipItem::Kind::link: textBlock(item.text.value_or(QString()), looksLikeCode(item)); break;
        case ClipItem::Kind::image: {
            const QImage image = m_sources.clipboard ? m_sources.clipboard->image(item) : QImage();
            if (!image.isNull()) {
                auto* picture = new QLabel;
                picture->setPixmap(rounded(image, {300, 250}, 6));
                add(picture, 12);
            }
            add(text(item.title(), Theme::rowSubtitle(), Theme::secondaryLabel()), 8);
            break;
        }
        case ClipItem::Kind::files: {
            auto* list = new QWidget;
            auto* v = new QVBoxLayout(list);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(6);
            for (const QString& path : item.filePaths.value_or(QStringList())) {
                auto* row = new QWidget;
                auto* r = new QHBoxLayout(row);
                r->setContentsMargins(0, 0, 0, 0);
                r->setSpacing(8);
                auto* pic = new QLabel;
                pic->setPixmap(CommandResultsList::iconFor(CommandIcon::path(path), 20));
                r->addWidget(pic);
                r->addWidget(text(QFileInfo(path).fileName(), Theme::font(12), Theme::label()), 1);
                v->addWidget(row);
            }
            add(list, 12);
            break;
        }
    }
}

void CommandPreview::toolPreview(const CommandCandidate& c) {
    auto* picture = new QLabel;
    picture->setPixmap(CommandResultsList::iconFor(c.icon, 56));
    add(picture);
    QLabel* heading = text(c.title, Theme::font(17, QFont::DemiBold), Theme::label());
    heading->setObjectName(u"commandPreviewTitle"_s);
    add(heading, 8);
    if (c.subtitle && !c.subtitle->isEmpty())
        add(text(*c.subtitle, Theme::font(12), Theme::secondaryLabel()), 2);
    const auto tool = CommandToolCatalog::tool(c.payload.text);
    if (!tool) return;
    if (tool->feature) note(summary(*tool->feature));
    if (tool->isOn) add(stateRow(tool->isOn(), u"On now"_s, u"Off now"_s, true), 12);
    if (tool->shortcut && m_sources.shortcuts)
        if (const auto bound = m_sources.shortcuts->shortcut(*tool->shortcut))
            add(shortcutRow(bound->display()), 12);
}

void CommandPreview::menuPreview(const CommandCandidate& c) {
    header(c.icon, c.title, m_model.frontAppName().value_or(QString()));
    const auto item = m_sources.menuItem ? m_sources.menuItem(c.payload.text) : std::nullopt;
    if (!item) return;
    add(text((item->path + QStringList{item->title}).join(u"  ›  "_s), Theme::font(12),
             Theme::secondaryLabel()),
        8);
    if (item->shortcut) add(shortcutRow(*item->shortcut), 12);
}

void CommandPreview::answerPreview(const CommandCandidate& c) {
    const QString symbol = c.icon.kind == CommandIcon::Kind::symbol ? c.icon.text : u"equal"_s;
    auto* kind = new QWidget;
    auto* k = new QHBoxLayout(kind);
    k->setContentsMargins(0, 0, 0, 0);
    k->setSpacing(6);
    auto* glyph = new QLabel;
    glyph->setPixmap(CommandResultsList::iconFor(CommandIcon::symbol(symbol), 14));
    k->addWidget(glyph);
    k->addWidget(text(c.kind, Theme::sectionTitle(), Theme::secondaryLabel()), 1);
    add(kind);
    if (c.subtitle && !c.subtitle->isEmpty())
        add(text(*c.subtitle, Theme::font(14, QFont::Normal, Theme::Design::rounded), Theme::secondaryLabel(),
                 3),
            8);
    QLabel* hero = text(c.title, Theme::heroNumber(), Theme::accent(), 2);
    hero->setObjectName(u"commandPreviewTitle"_s);
    hero->setTextInteractionFlags(Qt::TextSelectableByMouse);
    add(hero, 8);
    auto* keys = new QWidget;
    auto* h = new QHBoxLayout(keys);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(16);
    h->addWidget(new CommandKeyHint(KeyNames::word(u"↩"_s), u"Copy"_s));
    h->addWidget(new CommandKeyHint(KeyNames::combination({u"⌃"_s, u"↩"_s}), u"Paste"_s));
    h->addStretch(1);
    add(keys, 12);
}

bool CommandPreview::looksLikeCode(const ClipItem& item) {
    if (!item.text) return false;
    const QString& t = *item.text;
    return (t.contains(u'{') && t.contains(u'}')) || t.contains(u";\n"_s) || t.startsWith(u"$ "_s);
}

CommandPreview::Facts CommandPreview::fileFacts(const QString& path) {
    const QFileInfo info(path);
    const QLocale locale;
    Facts out;
    QString kind;
    if (info.exists()) kind = info.isDir() ? u"Folder"_s : QMimeDatabase().mimeTypeForFile(info).comment();
    out.emplace_back(u"Kind"_s, kind);
    if (info.exists() && !info.isDir())
        out.emplace_back(u"Size"_s, Format::bytes(uint64_t(info.size()), Format::ByteStyle::file));
    if (info.exists()) {
        const QDateTime modified = info.lastModified();
        out.emplace_back(u"Modified"_s, locale.toString(modified.date(), u"d MMM yyyy"_s) + u", "_s +
                                            locale.toString(modified.time(), QLocale::ShortFormat));
    }
    QString folder = QDir::cleanPath(info.absolutePath());
    const QString home = QDir::cleanPath(QDir::homePath());
    if (folder == home || folder.startsWith(home + u'/')) folder = u"~"_s + folder.mid(home.size());
    out.emplace_back(u"Where"_s, folder);
    return out;
}

std::optional<QString> CommandPreview::packageVersion(const QString& entryPath) {
    const QString version = AppInventory::packageOwners({entryPath}).value(entryPath).version;
    if (version.isEmpty()) return std::nullopt;
    return version;
}

QImage CommandPreview::thumbnail(const QString& path, QSize size) {
    const QFileInfo info(path);
    if (!info.isFile()) return {};
    const QString type = QMimeDatabase().mimeTypeForFile(info).name();
    if (type == u"application/pdf") {
        // The first page, drawn by the system's PDF tools.
        QTemporaryDir dir;
        if (!dir.isValid()) return {};
        QProcess p;
        p.start(u"pdftoppm"_s,
                {u"-png"_s, u"-singlefile"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, u"-scale-to"_s,
                 QString::number(std::max(size.width(), size.height())), path, dir.filePath(u"page"_s)});
        if (!p.waitForFinished(5000) || p.exitCode() != 0) return {};
        return QImage(dir.filePath(u"page.png"_s));
    }
    if (!type.startsWith(u"image/"_s)) return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && (full.width() > size.width() || full.height() > size.height()))
        reader.setScaledSize(full.scaled(size, Qt::KeepAspectRatio));
    return reader.read();
}

}  // namespace quillmar
