#include "Features/Scratchpad/IslandScratchpadPage.h"

#include "Core/Format.h"
#include "Design/BoxLayout.h"
#include "Design/Symbols.h"
#include "Features/Island/IslandComponents.h"
#include "Features/Scratchpad/MarkdownStyle.h"
#include "Features/Scratchpad/ScratchpadViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

constexpr int kPreviewHeight = 112;

/// Fades the preview's last lines into the island's black.
class FadeOut : public QWidget {
public:
    explicit FadeOut(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient fade(0, 0, 0, height());
        fade.setColorAt(0, QColor(0, 0, 0, 0));
        fade.setColorAt(1, Qt::black);
        p.fillRect(rect(), fade);
    }
};

/// The preview with its fade, which follows the preview's size.
class FadingPreview : public QWidget {
public:
    FadingPreview(MarkdownPreviewView* preview, QWidget* parent)
        : QWidget(parent), m_fade(new FadeOut(this)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(preview);
        m_fade->raise();
        setFixedHeight(kPreviewHeight);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        // Opaque down to 82 % of the height, clear at the bottom.
        const int top = int(height() * 0.82);
        m_fade->setGeometry(0, top, width(), height() - top);
    }

private:
    FadeOut* m_fade;
};

}  // namespace

/// The task ring: done of total, with the count inside.
class IslandTaskRing : public QWidget {
public:
    explicit IslandTaskRing(QWidget* parent) : QWidget(parent) {
        setObjectName(u"islandScratchpadTasks"_s);
        setFixedSize(46, 46);
    }
    void setTasks(const Markdown::TaskProgress& tasks) {
        m_tasks = tasks;
        setAccessibleName(IslandScratchpadSection::taskLabel(tasks));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double progress = m_tasks.total > 0 ? double(m_tasks.done) / m_tasks.total : 0;
        IslandRing::paint(p, QRectF(rect()), progress, IslandColors::accent(), 4);
        QFont digits = islandFont(12, QFont::DemiBold, true);
        digits.setStyleHint(QFont::TypeWriter);
        p.setFont(digits);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, u"%1/%2"_s.arg(m_tasks.done).arg(m_tasks.total));
    }

private:
    Markdown::TaskProgress m_tasks;
};

IslandScratchpadPage::IslandScratchpadPage(ScratchpadStore& store, IslandScratchpadSection::Actions actions,
                                           QWidget* parent)
    : QWidget(parent), m_model(store, std::move(actions)) {
    setObjectName(u"islandScratchpadSection"_s);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);

    auto* buttons = new QWidget;
    auto* row = boxLayout<QHBoxLayout>(buttons, {}, 8);
    row->addWidget(new IslandPillButton(u"Quick note"_s, u"macwindow.on.rectangle"_s, true,
                                        [this] { m_model.quickNote(); }));
    row->addWidget(
        new IslandPillButton(u"Open Scratchpad"_s, QString(), false, [this] { m_model.openScratchpad(); }));
    m_empty = new IslandMessage(u"note.text"_s, u"Your scratchpad is empty"_s,
                                u"Jot something down and it shows up here."_s, {buttons}, this);
    m_empty->setObjectName(u"islandScratchpadEmpty"_s);
    stack->addWidget(m_empty);

    m_note = new QWidget(this);
    m_note->setObjectName(u"islandScratchpadNote"_s);
    auto* columns = boxLayout<QHBoxLayout>(m_note, {}, 18);

    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    m_pin = new QLabel(m_note);
    m_pin->setObjectName(u"islandScratchpadPin"_s);
    m_pin->setPixmap(Symbols::pixmap(u"pin.fill"_s, 9, IslandColors::tertiary(), devicePixelRatioF()));
    titleLine->addWidget(m_pin);
    m_title = islandLabel(QString(), 15, QFont::DemiBold, Qt::white, m_note);
    m_title->setObjectName(u"islandScratchpadTitle"_s);
    m_title->setMinimumWidth(10);
    titleLine->addWidget(m_title, 1);
    left->addLayout(titleLine);
    m_preview = new MarkdownPreviewView;
    m_preview->setInset(0, 0);
    m_preview->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    m_preview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_preview, &MarkdownPreviewView::taskToggled, this,
            [this](int line) { m_model.toggleTask(line); });
    left->addWidget(new FadingPreview(m_preview, m_note));
    columns->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    m_ring = new IslandTaskRing(m_note);
    right->addWidget(m_ring, 0, Qt::AlignRight);
    m_updated = islandLabel(QString(), 11, QFont::Normal, IslandColors::tertiary(), m_note);
    m_updated->setObjectName(u"islandScratchpadUpdated"_s);
    right->addWidget(m_updated, 0, Qt::AlignRight);
    right->addStretch();
    right->addWidget(new IslandPillButton(u"Quick note"_s, u"macwindow.on.rectangle"_s, false,
                                          [this] { m_model.quickNoteForShownNote(); }),
                     0, Qt::AlignRight);
    right->addWidget(
        new IslandPillButton(u"Open"_s, u"arrow.up.right"_s, true, [this] { m_model.openScratchpad(); }), 0,
        Qt::AlignRight);
    auto* rightColumn = new QWidget(m_note);
    rightColumn->setFixedWidth(130);
    rightColumn->setLayout(right);
    right->setContentsMargins(0, 0, 0, 0);
    columns->addWidget(rightColumn);
    stack->addWidget(m_note);

    connect(&m_model, &IslandScratchpadSection::changed, this, &IslandScratchpadPage::refresh);
    refresh();
}

bool IslandScratchpadPage::showsNote() const { return !m_note->isHidden(); }

void IslandScratchpadPage::refresh() {
    const IslandScratchpadSection::Content content = m_model.content();
    m_empty->setVisible(content.empty);
    m_note->setVisible(!content.empty);
    if (content.empty) return;
    m_pin->setVisible(content.pinned);
    m_title->setText(content.title);
    m_preview->show(content.preview, MarkdownStyle::island(), true);
    m_ring->setVisible(content.tasks.total > 0);
    m_ring->setTasks(content.tasks);
    m_updated->setText(Format::relative(content.updated));
}

}  // namespace quillmar
