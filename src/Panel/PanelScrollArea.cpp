#include "Panel/PanelScrollArea.h"

#include "Design/Motion.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace quillmar {

namespace {
constexpr int kBottomMargin = 10;
}

QBrush PanelFadeMask::brush(double height, double above, double below) {
    QLinearGradient g(0, 0, 0, std::max(height, 1.0));
    const double h = std::max(height, 1.0);
    const double top = std::min(16.0 / h, 0.5);
    const double bottom = std::max(1.0 - 40.0 / h, top);
    g.setColorAt(0, QColor(0, 0, 0, int(std::round(255 * (1.0 - above)))));
    g.setColorAt(top, Qt::black);
    g.setColorAt(bottom, Qt::black);
    g.setColorAt(1, QColor(0, 0, 0, int(std::round(255 * (1.0 - below)))));
    return QBrush(g);
}

PanelScrollArea::PanelScrollArea(QWidget* parent)
    : QScrollArea(parent),
      m_holder(new QWidget),
      m_effect(new QGraphicsOpacityEffect(this)),
      m_above(new SpringValue(0, Motion::quick(), this)),
      m_below(new SpringValue(0, Motion::quick(), this)) {
    setObjectName(QStringLiteral("panelScrollArea"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    m_holder->setAutoFillBackground(false);
    auto* box = new QVBoxLayout(m_holder);
    box->setContentsMargins(0, 0, 0, kBottomMargin);
    box->setSpacing(0);
    setWidget(m_holder);
    // The glass shows through: neither the viewport nor the page paints a background.
    m_holder->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_effect->setOpacity(1.0);
    viewport()->setGraphicsEffect(m_effect);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &PanelScrollArea::updateOverflow);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &PanelScrollArea::updateOverflow);
    connect(m_above, &SpringValue::valueChanged, this, &PanelScrollArea::updateMask);
    connect(m_below, &SpringValue::valueChanged, this, &PanelScrollArea::updateMask);
    updateMask();
}

void PanelScrollArea::setPage(QWidget* page) {
    if (m_page) {
        m_page->removeEventFilter(this);
        m_page->deleteLater();
        m_page->hide();
    }
    m_page = page;
    if (page) {
        static_cast<QVBoxLayout*>(m_holder->layout())->addWidget(page, 0, Qt::AlignTop);
        page->installEventFilter(this);
    }
    verticalScrollBar()->setValue(0);
    measure();
}

double PanelScrollArea::pageHeight() const {
    if (!m_page) return 0;
    const int width = viewport()->width() > 0 ? viewport()->width() : m_page->sizeHint().width();
    int h = m_page->hasHeightForWidth() ? m_page->heightForWidth(width) : -1;
    if (h < 0 && m_page->layout() && m_page->layout()->hasHeightForWidth()) {
        h = m_page->layout()->totalHeightForWidth(width);
    }
    if (h < 0) h = m_page->sizeHint().height();
    return std::clamp(h, m_page->minimumHeight(), m_page->maximumHeight());
}

QSize PanelScrollArea::sizeHint() const { return QSize(340, int(pageHeight()) + kBottomMargin); }

bool PanelScrollArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_page && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize ||
                              event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        QTimer::singleShot(0, this, &PanelScrollArea::measure);
    }
    return QScrollArea::eventFilter(watched, event);
}

void PanelScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    measure();
    updateMask();
}

void PanelScrollArea::measure() {
    const double h = pageHeight();
    // The scrolled content is exactly the page and its margin: the minimum sizes
    // of wrapping texts would otherwise stretch it below the last card.
    const int holderHeight = int(std::ceil(h)) + kBottomMargin;
    if (m_page && m_holder->minimumHeight() != holderHeight) m_holder->setFixedHeight(holderHeight);
    if (h != m_contentHeight) {
        m_contentHeight = h;
        Q_EMIT contentHeightChanged(h);
    }
    updateOverflow();
}

void PanelScrollArea::updateOverflow() {
    const QScrollBar* bar = verticalScrollBar();
    const double container = viewport()->height();
    const double content = bar->maximum() + container;
    const PanelOverflow o = PanelOverflow::compute(bar->value(), 0, 0, content, container);
    if (o == m_overflow) return;
    m_overflow = o;
    m_above->animateTo(o.above ? 1 : 0);
    m_below->animateTo(o.below ? 1 : 0);
    Q_EMIT overflowChanged(o);
}

void PanelScrollArea::updateMask() {
    m_effect->setOpacityMask(PanelFadeMask::brush(viewport()->height(), m_above->value(), m_below->value()));
}

}  // namespace quillmar
