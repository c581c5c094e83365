#include "Features/Capture/Media/MediaToolsWindow.h"

#include "Core/HUD.h"
#include "Design/ColumnRow.h"
#include "Design/ColumnWindow.h"
#include "Design/PopUpButton.h"
#include "Design/PressableButton.h"
#include "Design/SymbolIcons.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/CaptureSettingsPages.h"
#include "Features/Capture/CaptureWindows.h"
#include "Features/Capture/Media/ToolOptions.h"
#include "Features/Capture/Media/WatermarkViews.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSlider>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {
using namespace ToolOptions;

constexpr int kToolsGifLimit = 400;
const int kToolsGifRates[] = {8, 12, 15, 20, 24};
const int kToolsGifWidths[] = {320, 480, 640, 800, 1024};
const int kToolsSides[] = {4096, 2560, 1920, 1280, 800, 512};

/// A sidebar row as the design's list columns draw them: the tool's symbol in the accent, its
/// title and, when it has one, a second line in secondary text; the selection a raised rounded
/// tile inset from the column's sides.
class ToolRowDelegate : public QStyledItemDelegate {
public:
    static constexpr int kRowHeight = 40;
    static constexpr int kInset = 8;
    using QStyledItemDelegate::QStyledItemDelegate;

    // No width of its own: the list gives every row the column's width, so nothing runs past
    // its edge and asks for a sideways scroll bar.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {0, kRowHeight + 2};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool dark = Theme::isDark();
        const QRectF tile = QRectF(option.rect).adjusted(kInset, 1, -kInset, -1);
        ColumnRowBackground::paint(*painter, tile, option.state & QStyle::State_Selected,
                                   option.state & QStyle::State_MouseOver ? 1.0 : 0.0, dark);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF symbol(tile.left() + 8, tile.center().y() - 11, 22, 22);
        Symbols::paint(*painter, symbol, index.data(Qt::UserRole + 1).toString(), Theme::accent(), 15);
        const QStringList lines = index.data(Qt::DisplayRole).toString().split(u'\n');
        const QFont title = Theme::rowTitle();
        const QFont second = Theme::rowSubtitle();
        const QFontMetricsF top(title), bottom(second);
        const double textLeft = symbol.right() + 8;
        const double width = tile.right() - 8 - textLeft;
        const double height = top.height() + (lines.size() > 1 ? 1 + bottom.height() : 0);
        double y = tile.center().y() - height / 2;
        painter->setFont(title);
        painter->setPen(Theme::label());
        painter->drawText(QRectF(textLeft, y, width, top.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          top.elidedText(lines.value(0), Qt::ElideRight, width));
        if (lines.size() > 1) {
            y += top.height() + 1;
            painter->setFont(second);
            painter->setPen(Theme::secondaryLabel());
            painter->drawText(QRectF(textLeft, y, width, bottom.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              bottom.elidedText(lines.value(1), Qt::ElideRight, width));
        }
        painter->restore();
    }
};

/// The window: the tools on the left, the selected tool's page on the right.
class MediaToolsWindow : public QWidget {
public:
    MediaToolsWindow() {
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(u"mediaTools"_s);
        setWindowTitle(tr("Media tools"));
        resize(860, 600);
        setMinimumSize(720, 480);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        m_sidebar = new QListWidget;
        m_sidebar->setObjectName(u"tools"_s);
        m_sidebar->setMinimumWidth(190);
        m_sidebar->setMaximumWidth(260);
        m_sidebar->setFixedWidth(210);
        m_sidebar->setFrameShape(QFrame::NoFrame);
        m_sidebar->setItemDelegate(new ToolRowDelegate(m_sidebar));
        m_sidebar->setMouseTracking(true);
        m_sidebar->setSpacing(0);
        m_sidebar->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        m_sidebar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_sidebar->viewport()->setAutoFillBackground(false);
        followAppearance(this, [this] { paintSidebar(); });
        for (MediaTool tool : allMediaTools) {
            auto* item = new QListWidgetItem(MediaTools::title(tool));
            item->setData(Qt::UserRole, rawValue(tool));
            item->setData(Qt::UserRole + 1, MediaTools::symbol(tool));
            m_sidebar->addItem(item);
        }
        row->addWidget(m_sidebar);
        m_page = new QWidget;
        m_pageLayout = new QVBoxLayout(m_page);
        m_pageLayout->setContentsMargins(0, 0, 0, 0);
        row->addWidget(m_page, 1);
        connect(m_sidebar, &QListWidget::currentRowChanged, this, [this](int row) {
            // A cleared selection is ignored: one tool is always selected.
            if (row >= 0 && row < int(allMediaTools.size())) m_model.setTool(allMediaTools[size_t(row)]);
        });
        connect(&m_model, &MediaToolsModel::changed, this, [this] { refresh(); });
        refresh();
        // The window keeps where the user put it, as other windows do.
        QSettings place;
        if (const QByteArray saved = place.value(u"Quillmar.mediaTools"_s).toByteArray(); !saved.isEmpty())
            restoreGeometry(saved);
    }
    ~MediaToolsWindow() override { m_model.cancel(); }

    /// The sidebar on the list column's tone, a hairline between it and the page.
    void paintSidebar() {
        const QColor tone = WindowTone::column();
        const QColor line = Theme::separator();
        m_sidebar->setStyleSheet(
            u"QListWidget#tools{background:rgb(%1,%2,%3);border:none;"
            "border-right:1px solid rgba(%4,%5,%6,%7);padding-top:8px;outline:0;}"_s.arg(tone.red())
                .arg(tone.green())
                .arg(tone.blue())
                .arg(line.red())
                .arg(line.green())
                .arg(line.blue())
                .arg(line.alpha()));
    }

    MediaToolsModel& model() { return m_model; }

protected:
    void closeEvent(QCloseEvent* event) override {
        QSettings().setValue(u"Quillmar.mediaTools"_s, saveGeometry());
        m_model.cancel();  // a closed window ends its batch
        QWidget::closeEvent(event);
    }

private:
    void refresh() {
        const int index = int(std::find(allMediaTools.begin(), allMediaTools.end(), m_model.tool()) -
                              allMediaTools.begin());
        if (m_sidebar->currentRow() != index) m_sidebar->setCurrentRow(index);
        for (int i = 0; i < m_sidebar->count(); ++i) {
            const MediaTool tool = allMediaTools[size_t(i)];
            const auto badge = MediaTools::countBadge(m_model, tool);
            m_sidebar->item(i)->setText(MediaTools::title(tool) + (badge ? u"\n"_s + *badge : QString()));
        }
        if (m_shownTool != m_model.tool() || !m_pageWidget) {
            if (m_pageWidget) {
                // Out of the layout at once: the old page must not share the space until it is deleted.
                m_pageLayout->removeWidget(m_pageWidget);
                m_pageWidget->hide();
                m_pageWidget->deleteLater();
            }
            m_pageWidget = new ToolPage(m_model);
            m_pageLayout->addWidget(m_pageWidget);
            m_shownTool = m_model.tool();
        }
    }

    MediaToolsModel m_model;
    QListWidget* m_sidebar;
    QWidget* m_page;
    QVBoxLayout* m_pageLayout;
    QPointer<QWidget> m_pageWidget;
    std::optional<MediaTool> m_shownTool;
};

QPointer<MediaToolsWindow>& openWindow() {
    static QPointer<MediaToolsWindow> window;
    return window;
}

QToolButton* smallButton(const QString& symbol, const QString& help) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    Symbols::setIcon(button, symbol, 15, TextStyle::secondary);
    button->setToolTip(help);
    return button;
}

}  // namespace

// --- opening and closing ---

void MediaTools::open(std::optional<MediaTool> tool) {
    if (MediaToolsWindow* existing = openWindow()) {
        if (tool && *tool != existing->model().tool()) existing->model().setTool(*tool);
        CaptureWindows::shared().present(existing, false);
        return;
    }
    auto* window = new MediaToolsWindow;
    if (tool) window->model().setTool(*tool);
    openWindow() = window;
    CaptureWindows::shared().present(window, true);
}

void MediaTools::close() {
    if (MediaToolsWindow* window = openWindow()) {
        window->model().cancel();
        window->close();
    }
}

QWidget* MediaTools::window() { return openWindow(); }

MediaToolsModel* MediaTools::model() { return openWindow() ? &openWindow()->model() : nullptr; }

std::optional<QString> MediaTools::countBadge(const MediaToolsModel& model, MediaTool tool) {
    if (model.runningTool() == tool) return u"Working…"_s;
    const size_t n = model.jobs(tool).size();
    if (n == 0) return std::nullopt;
    return QString::number(n) + (n == 1 ? u" file"_s : u" files"_s);
}

QString MediaTools::gifHint(int fps) {
    const int r = std::max(1, fps);
    return u"Up to "_s + QString::number(r > kToolsGifLimit ? 0 : kToolsGifLimit / r) +
           u" seconds at this frame rate."_s;
}

// --- a job's row ---

JobRow::JobRow(MediaJob& job, MediaTool tool, bool canRemove, std::function<void()> remove, QWidget* parent)
    : QWidget(parent), m_job(&job), m_tool(tool), m_canRemove(canRemove) {
    setObjectName(u"jobRow"_s);
    setAttribute(Qt::WA_Hover);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 8, 4, 8);
    column->setSpacing(8);
    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    m_thumb = new QLabel;
    m_thumb->setFixedSize(52, 52);
    line->addWidget(m_thumb);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_name = new TextLabel(QFileInfo(job.url()).fileName(), Theme::rowTitle());
    m_name->setObjectName(u"jobName"_s);
    texts->addWidget(m_name);
    m_status = new TextLabel(QString(), Theme::rowSubtitle(), TextStyle::secondary);
    m_status->setObjectName(u"jobStatus"_s);
    m_status->setMaxLines(2);
    m_progressBox = new QWidget;
    auto* progress = new QHBoxLayout(m_progressBox);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    m_progress = new QProgressBar;
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(220);
    m_percent = new TextLabel(QString(), Theme::caption(), TextStyle::secondary);
    progress->addWidget(m_progress);
    progress->addWidget(m_percent);
    progress->addStretch(1);
    texts->addWidget(m_status);
    texts->addWidget(m_progressBox);
    line->addLayout(texts, 1);
    line->addSpacing(8);
    m_toggleText = new QPushButton;
    m_toggleText->setFlat(true);
    connect(m_toggleText, &QPushButton::clicked, this, [this] {
        m_showText = !m_showText;
        refresh();
    });
    m_copy = smallButton(u"doc.on.doc"_s, tr("Copy text"));
    connect(m_copy, &QToolButton::clicked, this, [this] {
        if (!m_job || !m_job->text()) return;
        Platform::Pasteboard& pasteboard = *Platform::services().pasteboard;
        pasteboard.clearContents();
        pasteboard.writeItems({{{Platform::Pasteboard::stringType, m_job->text()->toUtf8()}}});
        HUD::show(u"Copied"_s, u"doc.on.doc"_s);
    });
    m_reveal = smallButton(u"magnifyingglass.circle"_s, tr("Show in Files"));
    connect(m_reveal, &QToolButton::clicked, this, [this] {
        if (!m_job) return;
        if (const auto* done = std::get_if<MediaJob::Done>(&m_job->status()); done && done->output)
            Platform::services().workspace->revealFile(*done->output);
    });
    m_remove = smallButton(u"xmark.circle.fill"_s, tr("Remove from the list"));
    m_remove->setObjectName(u"removeJob"_s);
    connect(m_remove, &QToolButton::clicked, this, [remove] {
        if (remove) remove();
    });
    for (QWidget* w : {static_cast<QWidget*>(m_toggleText), static_cast<QWidget*>(m_copy),
                       static_cast<QWidget*>(m_reveal), static_cast<QWidget*>(m_remove)})
        line->addWidget(w);
    column->addLayout(line);
    m_text = new QLabel;
    m_text->setObjectName(u"recognisedText"_s);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setContentsMargins(12, 12, 12, 12);
    auto* indented = new QHBoxLayout;
    indented->setContentsMargins(64, 0, 0, 0);
    indented->addWidget(m_text);
    column->addLayout(indented);
    connect(&job, &MediaJob::changed, this, [this] {
        // Newly read text opens the panel by itself.
        if (m_job && m_job->text() && !m_job->text()->isEmpty() && m_job->text() != m_lastText)
            m_showText = true;
        if (m_job) m_lastText = m_job->text();
        refresh();
    });
    m_lastText = job.text();
    refresh();
}

QString JobRow::statusText() const {
    if (!m_job) return {};
    return std::visit(
        [this](const auto& s) -> QString {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, MediaJob::Working>)
                return s.progress > 0 ? QString::number(int(s.progress * 100)) + u'%' : tr("Working…");
            else if constexpr (std::is_same_v<T, MediaJob::Done>)
                return s.result;
            else if constexpr (std::is_same_v<T, MediaJob::Failed>)
                return s.message;
            else if constexpr (std::is_same_v<T, MediaJob::Ready>)
                return m_job->info().isEmpty() ? u" "_s : m_job->info();
            else
                return tr("Cancelled");
        },
        m_job->status());
}

void JobRow::refresh() {
    if (!m_job) return;
    const QImage thumb = m_job->thumbnail();
    auto* label = static_cast<QLabel*>(m_thumb);
    if (!thumb.isNull()) {
        QPixmap square(104, 104);
        square.fill(Qt::transparent);
        QPainter p(&square);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);  // no speckled dithers
        p.setClipPath(Theme::continuousRect(QRectF(0, 0, 104, 104), 16));
        const QSize filled = thumb.size().scaled(104, 104, Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRect(QPoint((104 - filled.width()) / 2, (104 - filled.height()) / 2), filled), thumb);
        p.end();
        square.setDevicePixelRatio(2);
        label->setPixmap(square);
    } else {
        label->setPixmap(Symbols::icon(MediaTools::acceptsVideo(m_tool) ? u"film"_s : u"photo"_s, 22,
                                       Theme::tertiaryLabel())
                             .pixmap(24, 24));
        label->setAlignment(Qt::AlignCenter);
    }
    const MediaJob::Status& status = m_job->status();
    const auto* working = std::get_if<MediaJob::Working>(&status);
    m_progressBox->setVisible(working != nullptr);
    m_status->setVisible(working == nullptr);
    if (working) {
        m_progress->setValue(int(working->progress * 1000));
        m_percent->setText(statusText());
    } else {
        m_status->setText(statusText());
        if (const auto* done = std::get_if<MediaJob::Done>(&status))
            m_status->setColor(done->result.contains(u"larger"_s) ? Theme::orange() : Theme::accent());
        else if (std::holds_alternative<MediaJob::Failed>(status))
            m_status->setColor(Theme::red());
        else
            m_status->setTextStyle(TextStyle::secondary);
    }
    const bool hasText = m_tool == MediaTool::text && m_job->text() && !m_job->text()->isEmpty();
    m_toggleText->setVisible(hasText);
    m_toggleText->setText(m_showText ? tr("Hide") : tr("Show"));
    m_copy->setVisible(hasText);
    const auto* done = std::get_if<MediaJob::Done>(&status);
    m_reveal->setVisible(done && done->output && !done->output->isEmpty());
    m_remove->setVisible(m_canRemove && m_hovering);
    m_text->setVisible(hasText && m_showText);
    if (hasText) m_text->setText(*m_job->text());
    update();
}

void JobRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovering) p.fillPath(Theme::continuousRect(QRectF(rect()), 10), Theme::primary(0.04));
    if (m_text->isVisible()) {
        const QRectF panel = QRectF(m_text->geometry());
        p.fillPath(Theme::continuousRect(panel, 10), Theme::primary(0.04));
    }
}

void JobRow::enterEvent(QEnterEvent*) {
    m_hovering = true;
    refresh();
}

void JobRow::leaveEvent(QEvent*) {
    m_hovering = false;
    refresh();
}

// --- the tool page ---

ToolPage::ToolPage(MediaToolsModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(u"toolPage"_s);
    setAcceptDrops(true);
    const MediaTool tool = model.tool();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 20, 12);
    header->setSpacing(12);
    auto* badge = new SymbolView(MediaTools::symbol(tool), 20);
    badge->setTextStyle(TextStyle::accent);
    badge->setBoxSize(40);
    header->addWidget(badge);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new TextLabel(MediaTools::title(tool), Theme::windowTitle()));
    titles->addWidget(new TextLabel(MediaTools::summary(tool), Theme::font(12), TextStyle::secondary));
    header->addLayout(titles, 1);
    column->addLayout(header);

    m_optionsRow = options();
    column->addWidget(m_optionsRow);
    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    column->addWidget(rule);

    if (tool == MediaTool::watermark) {
        m_previewBox = new QWidget;
        auto* padded = new QVBoxLayout(m_previewBox);
        padded->setContentsMargins(16, 12, 16, 12);
        m_preview = new WatermarkPreview(m_model);
        padded->addWidget(m_preview);
        column->addWidget(m_previewBox);
        connect(&m_model, &MediaToolsModel::watermarkChanged, this, [this] { refreshFooter(); });
    }
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_content, 1);

    auto* rule2 = new QFrame;
    rule2->setFrameShape(QFrame::HLine);
    column->addWidget(rule2);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 12, 16, 12);
    footer->setSpacing(12);
    m_add = new QPushButton(tr("Add files"));
    Symbols::setIcon(m_add, u"plus"_s, 14);
    m_add->setObjectName(u"addFiles"_s);
    connect(m_add, &QPushButton::clicked, this, [this] { m_model.chooseFiles(); });
    footer->addWidget(m_add);
    m_clear = new QPushButton(tr("Clear"));
    m_clear->setObjectName(u"clear"_s);
    connect(m_clear, &QPushButton::clicked, this, [this] { m_model.clear(); });
    footer->addWidget(m_clear);
    footer->addStretch(1);
    m_output = new PopUpButton;
    m_output->setObjectName(u"outputFolder"_s);
    m_output->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_output->setToolTip(tr("Where finished files go"));
    auto* menu = new QMenu(m_output);
    menu->addAction(tr("Next to the originals"), this,
                    [] { CaptureSettings::shared().mediaOutputPath.set(QString()); });
    menu->addAction(tr("Choose a folder…"), this, [] {
        if (auto chosen = CaptureSettingsRows::folderChooser()(QString()))
            CaptureSettings::shared().mediaOutputPath.set(*chosen);
    });
    m_output->setMenu(menu);
    footer->addWidget(m_output);
    m_copyAll = new QPushButton(tr("Copy all text"));
    m_copyAll->setObjectName(u"copyAllText"_s);
    connect(m_copyAll, &QPushButton::clicked, this, [this] { m_model.copyAllText(); });
    footer->addWidget(m_copyAll);
    m_run = new QPushButton;
    m_run->setObjectName(u"run"_s);
    m_run->setDefault(true);
    connect(m_run, &QPushButton::clicked, this, [this] { m_model.run(); });
    footer->addWidget(m_run);
    m_cancel = new QPushButton(tr("Cancel"));
    m_cancel->setObjectName(u"cancel"_s);
    m_cancel->setShortcut(Qt::Key_Escape);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancel(); });
    footer->addWidget(m_cancel);
    column->addLayout(footer);

    connect(&m_model, &MediaToolsModel::changed, this, [this] { rebuild(); });
    connect(&CaptureSettings::shared().mediaOutputPath, &SettingSignals::changed, this,
            [this] { refreshFooter(); });
    rebuild();
}

QWidget* ToolPage::options() {
    auto* box = new QWidget;
    box->setObjectName(u"options"_s);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(20, 0, 20, 12);
    row->setSpacing(16);
    switch (m_model.tool()) {
        case MediaTool::compress: {
            auto* quality = picker(u"Quality"_s, 300);
            for (VideoQuality q : allVideoQualities) quality->addItem(title(q), rawValue(q));
            quality->setCurrentIndex(
                int(std::find(allVideoQualities.begin(), allVideoQualities.end(), m_model.videoQuality) -
                    allVideoQualities.begin()));
            auto* detailLabel =
                new TextLabel(detail(m_model.videoQuality), Theme::rowSubtitle(), TextStyle::secondary);
            connect(quality, &QComboBox::activated, this, [this, detailLabel](int i) {
                m_model.videoQuality = allVideoQualities[size_t(i)];
                detailLabel->setText(detail(m_model.videoQuality));
            });
            row->addWidget(labelled(tr("Quality"), quality));
            row->addWidget(detailLabel);
            break;
        }
        case MediaTool::convert: {
            auto* format = picker(u"Format"_s, 150);
            for (ImageFormat f : allImageFormats) format->addItem(title(f));
            format->setCurrentIndex(int(m_model.imageFormat));
            auto* size = picker(u"Size"_s, 190);
            size->addItem(tr("Original"), 0);
            for (int side : kToolsSides) size->addItem(u"Up to "_s + QString::number(side) + u" px"_s, side);
            size->setCurrentIndex(std::max(0, size->findData(m_model.imageMaxPixels)));
            connect(size, &QComboBox::activated, this,
                    [this, size](int i) { m_model.imageMaxPixels = size->itemData(i).toInt(); });
            auto* qualityBox = new QWidget;
            auto* q = new QHBoxLayout(qualityBox);
            q->setContentsMargins(0, 0, 0, 0);
            q->setSpacing(8);
            q->addWidget(new TextLabel(tr("Quality"), Theme::rowTitle()));
            auto* slider = new QSlider(Qt::Horizontal);
            slider->setObjectName(u"imageQuality"_s);
            slider->setRange(300, 1000);
            slider->setFixedWidth(110);
            slider->setValue(int(std::lround(m_model.imageQuality * 1000)));
            auto* value = new TextLabel(QString::number(std::lround(m_model.imageQuality * 100)) + u'%',
                                        Theme::caption(), TextStyle::secondary);
            value->setFixedWidth(34);
            connect(slider, &QSlider::valueChanged, this, [this, value](int v) {
                m_model.imageQuality = v / 1000.0;
                value->setText(QString::number(std::lround(m_model.imageQuality * 100)) + u'%');
            });
            q->addWidget(slider);
            q->addWidget(value);
            qualityBox->setVisible(isLossy(m_model.imageFormat));
            connect(format, &QComboBox::activated, this, [this, qualityBox](int i) {
                m_model.imageFormat = allImageFormats[size_t(i)];
                qualityBox->setVisible(isLossy(m_model.imageFormat));
            });
            auto* metadata = new QCheckBox(tr("Keep metadata"));
            metadata->setToolTip(tr("Camera details and location. Off removes them."));
            metadata->setChecked(m_model.keepMetadata);
            connect(metadata, &QCheckBox::toggled, this, [this](bool on) { m_model.keepMetadata = on; });
            row->addWidget(
                lines({{labelled(tr("Format"), format), labelled(tr("Size"), size)}, {qualityBox, metadata}}),
                1);
            break;
        }
        case MediaTool::watermark: row->addWidget(new WatermarkOptions(m_model)); break;
        case MediaTool::gif: {
            auto* rate = picker(u"Frame rate"_s, 170);
            for (int r : kToolsGifRates) rate->addItem(QString::number(r) + u" fps"_s, r);
            selectValue(rate, m_model.gifFPS, u" fps"_s);
            auto* width = picker(u"Width"_s, 150);
            for (int w : kToolsGifWidths) width->addItem(QString::number(w) + u" px"_s, w);
            selectValue(width, m_model.gifWidth, u" px"_s);
            auto* hint = new TextLabel(MediaTools::gifHint(m_model.gifFPS), Theme::rowSubtitle(),
                                       TextStyle::secondary);
            hint->setObjectName(u"gifHint"_s);
            hint->setMaxLines(0);  // wraps rather than being cut in a narrow window
            connect(rate, &QComboBox::activated, this, [this, rate, hint](int i) {
                m_model.gifFPS = rate->itemData(i).toInt();
                hint->setText(MediaTools::gifHint(m_model.gifFPS));
            });
            connect(width, &QComboBox::activated, this,
                    [this, width](int i) { m_model.gifWidth = width->itemData(i).toInt(); });
            row->addWidget(lines({{labelled(tr("Frame rate"), rate), labelled(tr("Width"), width)}, {hint}}),
                           1);
            break;
        }
        case MediaTool::text: {
            auto* save = new QCheckBox(tr("Also save a text file next to each image"));
            save->setObjectName(u"saveTextFiles"_s);
            save->setChecked(m_model.saveTextFiles);
            connect(save, &QCheckBox::toggled, this, [this](bool on) { m_model.saveTextFiles = on; });
            row->addWidget(save);
            break;
        }
    }
    row->addStretch(1);
    return box;
}

QWidget* ToolPage::dropZone() {
    auto* zone = new QWidget;
    zone->setObjectName(u"dropZone"_s);
    auto* outer = new QVBoxLayout(zone);
    outer->setContentsMargins(20, 20, 20, 20);
    auto* frame = new QFrame;
    frame->setObjectName(u"dropFrame"_s);
    followAppearance(frame, [frame, targeted = m_targeted] {
        const QColor edge = targeted ? Theme::accent() : Theme::primary(0.18);
        QColor fill = Theme::accent();
        fill.setAlphaF(targeted ? 0.06 : 0);
        frame->setStyleSheet(
            u"#dropFrame { border: 1.5px dashed %1; border-radius: 22px; background: %2; }"_s.arg(
                edge.name(QColor::HexArgb), fill.name(QColor::HexArgb)));
    });
    auto* column = new QVBoxLayout(frame);
    column->setSpacing(12);
    column->addStretch(1);
    const bool video = MediaTools::acceptsVideo(m_model.tool());
    auto* symbol = new SymbolView(video ? u"film"_s : u"photo.on.rectangle"_s, 40,
                                  m_targeted ? TextStyle::primary : TextStyle::secondary);
    if (m_targeted) symbol->setTextStyle(TextStyle::accent);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    column->addWidget(new TextLabel(video ? tr("Drop videos here") : tr("Drop images here"),
                                    Theme::font(15, QFont::DemiBold)),
                      0, Qt::AlignHCenter);
    column->addWidget(new TextLabel(tr("Everything happens on your computer. Nothing is uploaded."),
                                    Theme::rowSubtitle(), TextStyle::secondary),
                      0, Qt::AlignHCenter);
    auto* choose = new QPushButton(tr("Choose files…"));
    choose->setObjectName(u"chooseFiles"_s);
    connect(choose, &QPushButton::clicked, this, [this] { m_model.chooseFiles(); });
    column->addSpacing(4);
    column->addWidget(choose, 0, Qt::AlignHCenter);
    column->addStretch(1);
    outer->addWidget(frame);
    return zone;
}

QWidget* ToolPage::jobList() {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(u"jobs"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(0);
    const bool canRemove = !m_model.runningTool();
    for (MediaJob* job : m_model.current()) {
        QPointer<MediaJob> guard(job);
        auto* row = new JobRow(*job, m_model.tool(), canRemove, [this, guard] {
            if (guard) m_model.remove(guard);
        });
        column->addWidget(row);
        connect(job, &MediaJob::changed, this, [this] { refreshFooter(); });
        auto* hairline = new QFrame;
        hairline->setFrameShape(QFrame::HLine);
        hairline->setContentsMargins(68, 0, 0, 0);
        column->addWidget(hairline);
    }
    column->addStretch(1);
    scroll->setWidget(list);
    if (m_targeted)
        followAppearance(scroll, [scroll] {
            scroll->setStyleSheet(u"QScrollArea#jobs { border: 2px solid %1; border-radius: 14px; }"_s.arg(
                Theme::accent().name()));
        });
    return scroll;
}

void ToolPage::rebuild() {
    if (m_current) {
        m_content->removeWidget(m_current);
        m_current->hide();
        m_current->deleteLater();
    }
    const std::vector<MediaJob*> jobs = m_model.current();
    m_current = jobs.empty() ? dropZone() : jobList();
    m_content->addWidget(m_current);
    if (m_previewBox) {
        m_previewBox->setVisible(!jobs.empty());
        m_preview->setUrl(jobs.empty() ? QString() : jobs.front()->url());
    }
    m_optionsRow->setEnabled(!m_model.runningTool());
    refreshFooter();
}

void ToolPage::refreshFooter() {
    const bool running = m_model.runningTool().has_value();
    const bool mine = m_model.runningTool() == m_model.tool();
    m_add->setEnabled(!running);
    m_clear->setVisible(!m_model.current().empty() && !running);
    const auto folder = CaptureSettings::shared().mediaOutputFolder();
    Symbols::setIcon(m_output, u"folder"_s, 14, TextStyle::secondary);
    m_output->setText(folder ? u"Save to "_s + QFileInfo(expandTilde(*folder)).fileName()
                             : tr("Save next to originals"));
    bool anyText = false;
    for (MediaJob* job : m_model.current()) anyText |= job->text() && !job->text()->isEmpty();
    m_copyAll->setVisible(m_model.tool() == MediaTool::text && anyText);
    const int pending = int(m_model.pending().size());
    m_run->setText(MediaTools::actionTitle(m_model.tool(), pending));
    m_run->setVisible(!mine);
    m_run->setEnabled(pending > 0 && !running &&
                      (m_model.tool() != MediaTool::watermark || m_model.watermarkReady()));
    m_cancel->setVisible(mine);
}

void ToolPage::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    if (!m_targeted) {
        m_targeted = true;
        rebuild();
    }
}

void ToolPage::dragLeaveEvent(QDragLeaveEvent*) {
    m_targeted = false;
    rebuild();
}

void ToolPage::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    event->acceptProposedAction();
    m_targeted = false;
    m_model.add(paths);  // the model changes: the page is rebuilt
}

}  // namespace quillmar
