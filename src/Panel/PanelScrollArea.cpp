#include "Panel/PanelScrollArea.h"

#include "Design/Motion.h"
#include "Design/Theme.h"

#include <QEvent>
#include <QImage>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace quillmar {

namespace {
constexpr int kBottomMargin = 10;
}

/// Fades the page's edges into what lies under the scroll area. Drawing that
/// backdrop over the edges, as thick as the mask is thin, gives the pixels a
/// mask would; unlike an opacity effect over the whole viewport, a small repaint
/// of the page stays small instead of rendering the whole page again. The
/// backdrop under each band is rendered once and kept until the size, the fade
/// or the appearance changes: a card moving under a band repaints each frame.
class PanelEdgeFade : public QWidget {
public:
    explicit PanelEdgeFade(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, [this] {
            forget();
            update();
        });
    }

    void setFade(double above, double below) {
        if (above == m_above && below == m_below) return;
        m_above = above;
        m_below = below;
        forget();
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        const QRect bands[] = {
            m_above > 0 ? QRect(0, 0, width(), PanelFadeMask::kTop) : QRect(),
            m_below > 0 ? QRect(0, height() - PanelFadeMask::kBottom, width(), PanelFadeMask::kBottom)
                        : QRect()};
        // The backdrop belongs to one place in the window.
        if (const QPoint origin = mapTo(window(), QPoint()); origin != m_origin) {
            forget();
            m_origin = origin;
        }
        QPainter painter(this);
        for (int i = 0; i < 2; ++i) {
            const QRect band = bands[i] & event->rect();
            if (band.isEmpty()) continue;
            const qreal dpr = devicePixelRatioF();
            if (m_layers[i].isNull() || m_layers[i].devicePixelRatio() != dpr)
                m_layers[i] = backdrop(bands[i]);
            const QRect source((QPointF(band.topLeft() - bands[i].topLeft()) * dpr).toPoint(),
                               (QSizeF(band.size()) * dpr).toSize());
            painter.drawImage(band.topLeft(), m_layers[i], source);
        }
    }

    void resizeEvent(QResizeEvent* event) override {
        forget();
        QWidget::resizeEvent(event);
    }

    void hideEvent(QHideEvent* event) override {
        forget();
        QWidget::hideEvent(event);
    }

private:
    void forget() {
        m_layers[0] = QImage();
        m_layers[1] = QImage();
    }

    /// What the ancestors paint themselves under `band`, outermost first and
    /// their children left out, seen through the mask's inverse. The inverse is
    /// applied row by row rather than through a gradient brush: the painter keeps
    /// a table for each gradient it fills with, and every step of a scroll is
    /// another gradient.
    QImage backdrop(const QRect& band) const {
        const QGradientStops stops = PanelFadeMask::brush(height(), m_above, m_below).gradient()->stops();
        const qreal dpr = devicePixelRatioF();
        QImage layer((QSizeF(band.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(dpr);
        layer.fill(Qt::transparent);
        std::vector<QWidget*> under;
        for (QWidget* w = parentWidget() ? parentWidget()->parentWidget() : nullptr; w;
             w = w->isWindow() ? nullptr : w->parentWidget())
            under.push_back(w);
        for (auto it = under.rbegin(); it != under.rend(); ++it)
            (*it)->render(&layer, QPoint(), QRegion(QRect(mapTo(*it, band.topLeft()), band.size())),
                          QWidget::IgnoreMask);
        const double span = std::max(height(), 1);
        for (int row = 0; row < layer.height(); ++row) {
            const uint keep = 255 - maskAlpha(stops, (band.top() + (row + 0.5) / dpr) / span);
            auto* pixel = reinterpret_cast<QRgb*>(layer.scanLine(row));
            for (int x = 0; x < layer.width(); ++x) {
                const QRgb c = pixel[x];
                pixel[x] = qRgba(qRed(c) * keep / 255, qGreen(c) * keep / 255, qBlue(c) * keep / 255,
                                 qAlpha(c) * keep / 255);
            }
        }
        return layer;
    }

    /// The mask's alpha at `at` (0 at the top, 1 at the bottom), between its stops.
    static uint maskAlpha(const QGradientStops& stops, double at) {
        if (stops.isEmpty()) return 255;
        if (at <= stops.first().first) return uint(stops.first().second.alpha());
        for (qsizetype i = 1; i < stops.size(); ++i) {
            const QGradientStop& a = stops[i - 1];
            const QGradientStop& b = stops[i];
            if (at > b.first) continue;
            const double t = b.first > a.first ? (at - a.first) / (b.first - a.first) : 1.0;
            return uint(std::lround(a.second.alpha() + t * (b.second.alpha() - a.second.alpha())));
        }
        return uint(stops.last().second.alpha());
    }

    double m_above = 0;
    double m_below = 0;
    QImage m_layers[2];  ///< the top band's backdrop and the bottom one's
    QPoint m_origin;
};

QBrush PanelFadeMask::brush(double height, double above, double below) {
    QLinearGradient g(0, 0, 0, std::max(height, 1.0));
    const double h = std::max(height, 1.0);
    const double top = std::min(kTop / h, 0.5);
    const double bottom = std::max(1.0 - kBottom / h, top);
    g.setColorAt(0, QColor(0, 0, 0, int(std::round(255 * (1.0 - above)))));
    g.setColorAt(top, Qt::black);
    g.setColorAt(bottom, Qt::black);
    g.setColorAt(1, QColor(0, 0, 0, int(std::round(255 * (1.0 - below)))));
    return QBrush(g);
}

PanelScrollArea::PanelScrollArea(QWidget* parent)
    : QScrollArea(parent),
      m_holder(new QWidget),
      m_fade(new PanelEdgeFade(this)),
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
    m_fade->raise();
    // With no frame, no scroll bars and a clear background the area itself paints
    // nothing: it skips the frame drawing the toolkit would do for each repaint of
    // a figure on the page.
    installEventFilter(this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &PanelScrollArea::updateOverflow);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &PanelScrollArea::updateOverflow);
    connect(m_above, &SpringValue::valueChanged, this, &PanelScrollArea::updateFade);
    connect(m_below, &SpringValue::valueChanged, this, &PanelScrollArea::updateFade);
    updateFade();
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
    if (watched == this && event->type() == QEvent::Paint) return true;
    if (watched == m_page && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize ||
                              event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        QTimer::singleShot(0, this, &PanelScrollArea::measure);
    }
    return QScrollArea::eventFilter(watched, event);
}

void PanelScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    m_fade->setGeometry(viewport()->geometry());
    measure();
    updateFade();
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

void PanelScrollArea::updateFade() {
    m_fade->setFade(std::clamp(m_above->value(), 0.0, 1.0), std::clamp(m_below->value(), 0.0, 1.0));
}

}  // namespace quillmar
