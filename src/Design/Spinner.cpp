#include "Design/Spinner.h"

#include "Design/Theme.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace quillmar {

namespace {

class SpinnerClock : public QObject {
public:
    static SpinnerClock& shared() {
        static auto* clock = new SpinnerClock;
        return *clock;
    }
    void add(QWidget* spinner) {
        m_spinners.insert(spinner);
        if (!m_timer.isActive()) m_timer.start();
    }
    void remove(QWidget* spinner) {
        m_spinners.remove(spinner);
        if (m_spinners.isEmpty()) m_timer.stop();
    }
    bool turns(const QWidget* spinner) const {
        return m_timer.isActive() && m_spinners.contains(const_cast<QWidget*>(spinner));
    }
    /// The angle every spinner shows now, so that they turn in step.
    int angle() const { return int(m_elapsed.elapsed() / 80 % 12) * 30; }

private:
    SpinnerClock() {
        m_elapsed.start();
        m_timer.setInterval(80);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* spinner : std::as_const(m_spinners)) spinner->update();
        });
    }
    QSet<QWidget*> m_spinners;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
};

}  // namespace

Spinner::Spinner(double size, QWidget* parent) : QWidget(parent), m_size(size) {
    setFixedSize(int(size), int(size));
}

Spinner::~Spinner() { SpinnerClock::shared().remove(this); }

QSize Spinner::sizeHint() const { return QSize(int(m_size), int(m_size)); }

void Spinner::setTint(QColor color) {
    m_tint = color;
    update();
}

bool Spinner::isTurning() const { return SpinnerClock::shared().turns(this); }

void Spinner::setInSight(bool inSight) {
    m_inSight = inSight;
    follow();
}

void Spinner::follow() {
    if (m_shown && m_inSight)
        SpinnerClock::shared().add(this);
    else
        SpinnerClock::shared().remove(this);
}

void Spinner::showEvent(QShowEvent*) {
    m_shown = true;
    follow();
}

void Spinner::hideEvent(QHideEvent*) {
    m_shown = false;
    follow();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = std::max(1.5, m_size / 9);
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    QColor track = Theme::primary(0.12);
    if (m_tint) {
        track = *m_tint;
        track.setAlphaF(m_tint->alphaF() / 3);
    }
    p.setPen(QPen(track, w));
    p.drawEllipse(r);
    p.setPen(QPen(m_tint.value_or(Theme::secondaryLabel()), w, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r, -SpinnerClock::shared().angle() * 16, 100 * 16);
}

}  // namespace quillmar
