#include "Features/Clipboard/ClipPreviewPane.h"

#include "Core/Format.h"
#include "Core/HUD.h"
#include "Design/ModuleButtons.h"
#include "Design/PressableButton.h"
#include "Design/SectionHeader.h"
#include "Design/SymbolIcons.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Clipboard/ClipThumbnails.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Features/Clipboard/ClipboardViews.h"
#include "Features/Clipboard/LinkPreviews.h"
#include "Features/Clipboard/URLCleaner.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace quillmar {
namespace {

QString tildePath(const QString& path) {
    const QString home = QDir::homePath();
    if (path == home) return QStringLiteral("~");
    if (path.startsWith(home + QLatin1Char('/'))) return QStringLiteral("~") + path.mid(home.size());
    return path;
}

QString plural(int n, const char* noun) {
    return QStringLiteral("%1 %2%3")
        .arg(n)
        .arg(QLatin1String(noun))
        .arg(n == 1 ? QString() : QStringLiteral("s"));
}

QPushButton* smallButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFont(Theme::font(11));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

/// A rounded swatch of a colour with its hex text over the corner.
class BigSwatch : public QWidget {
public:
    BigSwatch(const ClipColor& color, QWidget* parent) : QWidget(parent), m_color(color) {
        setFixedHeight(150);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ColorSwatch::paintChip(p, rect(), 14, m_color, 0.1);
        p.setFont(Theme::font(20, QFont::DemiBold, Theme::Design::rounded));
        p.setPen(m_color.luminance() > 0.45 ? QColor(0, 0, 0, 191) : QColor(Qt::white));
        p.drawText(rect().adjusted(14, 14, -14, -14), Qt::AlignLeft | Qt::AlignBottom, m_color.hex());
    }

private:
    ClipColor m_color;
};

}  // namespace

QWidget* makeFacts(const std::vector<std::pair<QString, std::optional<QString>>>& facts, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("clipFacts"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    for (const auto& [label, value] : facts) {
        if (!value) continue;
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* l = new TextLabel(label, Theme::rowSubtitle(), TextStyle::secondary);
        l->setFixedWidth(52);
        row->addWidget(l, 0, Qt::AlignTop);
        auto* valueLabel = new TextLabel(*value, Theme::font(12));
        valueLabel->setMaxLines(2);
        row->addWidget(valueLabel, 1);
        v->addLayout(row);
    }
    return box;
}

// --- pane --------------------------------------------------------------------------------

QString ClipPreviewPane::kindTitle(const ClipItem& item, const ClipInfo& info) {
    switch (item.kind) {
        case ClipItem::Kind::text:
            if (info.color) return QStringLiteral("Color");
            if (info.code) return ClipAnalysis::rawValue(*info.code);
            return QStringLiteral("Text");
        case ClipItem::Kind::link: return QStringLiteral("Link");
        case ClipItem::Kind::image: return QStringLiteral("Image");
        case ClipItem::Kind::files: {
            const int n = int(item.filePaths.value_or(QStringList()).size());
            return n == 1 ? QStringLiteral("File") : QStringLiteral("%1 files").arg(n);
        }
    }
    return {};
}

ClipPreviewPane::ClipPreviewPane(ClipContext context, const ClipItem& item, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("clipPreviewPane"));
    const ClipInfo info = context.store.info(item);
    m_title = kindTitle(item, info);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 8);
    header->setSpacing(8);
    auto* title = new TextLabel(m_title, Theme::sectionTitle(), TextStyle::secondary);
    title->setObjectName(QStringLiteral("clipPreviewTitle"));
    header->addWidget(title);
    if (item.isPinned) header->addWidget(new SymbolView(QStringLiteral("pin.fill"), 9, TextStyle::accent));
    header->addStretch(1);
    QStringList origin;
    if (item.sourceName) origin.append(*item.sourceName);
    origin.append(Format::relative(item.date.toLocalTime()));
    header->addWidget(
        new TextLabel(origin.join(QStringLiteral(" · ")), Theme::rowSubtitle(), TextStyle::tertiary));
    v->addLayout(header);

    QWidget* content = nullptr;
    switch (item.kind) {
        case ClipItem::Kind::text:
            if (info.color)
                content = new ColorPreview(context, *info.color);
            else
                content = new TextPreview(item.text.value_or(QString()), info.code.has_value());
            break;
        case ClipItem::Kind::link: content = new LinkPreview(context, item.text.value_or(QString())); break;
        case ClipItem::Kind::files: content = new FilesPreview(item.filePaths.value_or(QStringList())); break;
        case ClipItem::Kind::image: {
            content = new QWidget;
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(16, 0, 16, 12);
            column->setSpacing(12);
            if (auto path = context.store.imagePath(item))
                column->addWidget(new LargeImagePreview(*path, 300));
            std::optional<QString> sizeText, fileText;
            if (item.imageSize)
                sizeText = QStringLiteral("%1 × %2 pixels")
                               .arg(qint64(item.imageSize->width()))
                               .arg(qint64(item.imageSize->height()));
            if (item.imageBytes) fileText = clipByteCount(*item.imageBytes) + QStringLiteral(" PNG");
            column->addWidget(makeFacts({{QStringLiteral("Size"), sizeText},
                                         {QStringLiteral("File"), fileText},
                                         {QStringLiteral("From"), item.sourceName}}));
            column->addStretch(1);
            break;
        }
    }
    v->addWidget(content, 1);
}

// --- text -------------------------------------------------------------------------------------

QString TextPreview::countsLine(const ClipAnalysis::TextStats& stats) {
    return plural(stats.words, "word") + QStringLiteral("   ") + plural(stats.lines, "line") +
           QStringLiteral("   ") + plural(stats.characters, "character");
}

TextPreview::TextPreview(const QString& text, bool monospaced, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("textPreview"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* edit = new QPlainTextEdit(this);
    edit->setObjectName(QStringLiteral("textPreviewText"));
    edit->setReadOnly(true);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->viewport()->setAutoFillBackground(false);
    // A style sheet with padding brings back the stock frame unless it says there is none. The
    // text keeps the pane's inset on both sides, clear of the window's edge and its rounded corner.
    followAppearance(edit, [edit] {
        edit->setStyleSheet(
            QStringLiteral("QPlainTextEdit { background: transparent; color: %1; border: none; "
                           "padding-left: 12px; padding-right: 12px; }")
                .arg(Theme::label().name(QColor::HexArgb)));
    });
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : Theme::font(13);
    font.setPointSizeF(monospaced ? 12 : 13);
    edit->setFont(font);
    // Only the start of a very large clip is laid out; the counts cover all of it.
    QString drawn = text;
    if (text.size() > kMaxDrawn) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        int count = 0;
        qsizetype end = 0;
        while (count < kMaxDrawn && (end = graphemes.toNextBoundary()) > 0) ++count;
        drawn = text.left(end > 0 ? end : kMaxDrawn);
    }
    edit->setPlainText(drawn);
    v->addWidget(edit, 1);
    v->addWidget(new Hairline(0));
    auto* status =
        new TextLabel(countsLine(ClipAnalysis::stats(text)), Theme::rowSubtitle(), TextStyle::tertiary);
    status->setObjectName(QStringLiteral("textPreviewCounts"));
    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(16, 7, 16, 7);
    statusRow->addWidget(status);
    v->addLayout(statusRow);
}

// --- link -----------------------------------------------------------------------------------------

LinkPreview::LinkPreview(ClipContext context, const QString& link, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("linkPreview"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(16, 0, 16, 12);
    v->setSpacing(12);
    const auto known = LinkPreviews::shared().title(link);
    const std::optional<QString> title = known && !known->isEmpty() ? known : std::nullopt;
    const auto domain = ClipAnalysis::domain(link);
    const auto cleaned = URLCleaner::clean(link);

    auto* identity = new QHBoxLayout;
    identity->setSpacing(12);
    identity->addWidget(new LinkIcon(link, 52));
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    auto* headline =
        new TextLabel(title.value_or(domain.value_or(QString())), Theme::font(15, QFont::DemiBold));
    headline->setObjectName(QStringLiteral("linkPreviewHeadline"));
    headline->setMaxLines(3);
    names->addWidget(headline);
    names->addWidget(new TextLabel(domain.value_or(QString()), Theme::rowSubtitle(), TextStyle::secondary));
    identity->addLayout(names, 1);
    v->addLayout(identity);

    auto* text =
        new TextLabel(link, QFontDatabase::systemFont(QFontDatabase::FixedFont), TextStyle::secondary);
    text->setMaxLines(8);
    text->setContentsMargins(10, 10, 10, 10);
    text->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                            .arg(Theme::primary(0.05).name(QColor::HexArgb)));
    text->setAttribute(Qt::WA_StyledBackground);
    v->addWidget(text);
    if (cleaned && *cleaned != link) {
        auto* notice = new TextLabel(QStringLiteral("This link has tracking that Clean Link can remove."),
                                     Theme::rowSubtitle(), TextStyle::secondary);
        notice->setObjectName(QStringLiteral("linkPreviewTracking"));
        v->addWidget(notice);
    }
    if (!title && !context.store.filesPreferences().clipboardLinkPreviews.get()) {
        auto* hint = new TextLabel(
            QStringLiteral("Turn on link previews in Clipboard settings to see page titles and site icons."),
            Theme::rowSubtitle(), TextStyle::tertiary);
        hint->setObjectName(QStringLiteral("linkPreviewHint"));
        hint->setMaxLines(0);
        v->addWidget(hint);
    }
    v->addStretch(1);
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Links from outside open only on the web and by mail.
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                          scheme == QLatin1String("mailto"))) {
        QPushButton* open = smallButton(QStringLiteral("Open Link"), this);
        open->setObjectName(QStringLiteral("linkPreviewOpen"));
        connect(open, &QPushButton::clicked, this, [url] { openURL(url); });
        v->addWidget(open, 0, Qt::AlignLeft);
    }
}

// --- colour ---------------------------------------------------------------------------------------------

std::vector<std::pair<QString, QString>> ColorPreview::formats(const ClipColor& c) {
    return {{QStringLiteral("HEX"), c.hex()},
            {QStringLiteral("RGB"), c.rgb()},
            {QStringLiteral("HSL"), c.hsl()},
            {QStringLiteral("Qt"), QStringLiteral("QColor::fromRgbF(%1, %2, %3)")
                                       .arg(c.red, 0, 'f', 3)
                                       .arg(c.green, 0, 'f', 3)
                                       .arg(c.blue, 0, 'f', 3)}};
}

ColorPreview::ColorPreview(ClipContext context, const ClipColor& color, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("colorPreview"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(16, 0, 16, 12);
    v->setSpacing(12);
    v->addWidget(new BigSwatch(color, this));
    auto* list = new QVBoxLayout;
    list->setSpacing(0);
    const auto rows = formats(color);
    ClipboardStore* store = &context.store;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto [label, value] = rows[i];
        auto* row = new QWidget;
        row->setFixedHeight(30);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* l = new TextLabel(label, Theme::rowSubtitle(), TextStyle::secondary);
        l->setFixedWidth(56);
        h->addWidget(l);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(12);
        h->addWidget(new TextLabel(value, mono), 1);
        auto* copy = new CircleIconButton(
            QStringLiteral("doc.on.doc"), QStringLiteral("Copy ") + label, false, 22, [store, value = value] {
                store->pasteboard().setString(value);
                store->lastChangeCount = store->pasteboard().changeCount();
                HUD::show(QStringLiteral("Copied ") + value, QStringLiteral("eyedropper"));
            });
        copy->setObjectName(QStringLiteral("copy") + label);
        h->addWidget(copy);
        list->addWidget(row);
        if (i + 1 < rows.size()) list->addWidget(new Hairline(0));
    }
    v->addLayout(list);
    v->addStretch(1);
}

// --- files
// ---------------------------------------------------------------------------------------------------

FilesPreview::FilesPreview(const QStringList& paths, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("filesPreview"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(16, 0, 16, 12);
    v->setSpacing(12);
    if (paths.size() == 1) {
        const QString path = paths.first();
        auto* centre = new QHBoxLayout;
        centre->setContentsMargins(0, 8, 0, 8);
        centre->addStretch(1);
        centre->addWidget(new ClipFileThumbnail(path, 160, 12, false));
        centre->addStretch(1);
        v->addLayout(centre);
        const QFileInfo info(path);
        v->addWidget(
            makeFacts({{QStringLiteral("Name"), info.fileName()},
                       {QStringLiteral("Where"), tildePath(info.absolutePath())},
                       {QStringLiteral("Status"),
                        info.exists() ? std::nullopt : std::optional(QStringLiteral("Moved or deleted"))}}));
        v->addStretch(1);
    } else {
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto* list = new QWidget;
        list->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        auto* rows = new QVBoxLayout(list);
        rows->setSpacing(6);
        rows->setContentsMargins(0, 0, 0, 0);
        for (const QString& path : paths) {
            auto* h = new QHBoxLayout;
            h->setSpacing(8);
            h->addWidget(new ClipFileThumbnail(path, 28, 5, ClipThumbnails::isImageFile(path)));
            auto* names = new QVBoxLayout;
            names->setSpacing(0);
            const QFileInfo info(path);
            names->addWidget(new TextLabel(info.fileName(), Theme::font(12, QFont::Medium)));
            names->addWidget(
                new TextLabel(tildePath(info.absolutePath()), Theme::rowSubtitle(), TextStyle::tertiary));
            h->addLayout(names, 1);
            rows->addLayout(h);
        }
        rows->addStretch(1);
        scroll->setWidget(list);
        v->addWidget(scroll, 1);
    }
    QPushButton* show = smallButton(QStringLiteral("Show in Files"), this);
    connect(show, &QPushButton::clicked, this, [paths] { showInFileManager(paths); });
    v->addWidget(show, 0, Qt::AlignLeft);
}

}  // namespace quillmar
