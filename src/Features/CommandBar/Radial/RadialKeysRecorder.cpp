#include "Features/CommandBar/Radial/RadialKeysRecorder.h"

#include "Base/KeyRecording.h"
#include "Design/ShortcutRecorder.h"
#include "Design/Theme.h"
#include "Platform/Events/KeyCodes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {}

RadialKeysRecorder::RadialKeysRecorder(std::optional<Shortcut> keys, QWidget* parent)
    : QAbstractButton(parent), m_keys(std::move(keys)) {
    setObjectName(u"radialKeysRecorder"_s);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(displayText());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_recording)
            stop();
        else
            start();
    });
}

RadialKeysRecorder::~RadialKeysRecorder() { stop(); }

QString RadialKeysRecorder::displayText() const {
    if (m_recording) return u"Press keys"_s;
    return m_keys ? m_keys->display() : u"Record"_s;
}

std::optional<Shortcut> RadialKeysRecorder::record(uint32_t keyCode, KeyEventModifiers flags, bool anyFlag,
                                                   const std::optional<QString>& characters) {
    if (keyCode == Platform::KeyCodes::Keys::escape && !anyFlag) return std::nullopt;
    uint32_t modifiers = 0;
    if (flags.control) modifiers |= ShortcutModifier::control;
    if (flags.option) modifiers |= ShortcutModifier::option;
    if (flags.shift) modifiers |= ShortcutModifier::shift;
    if (flags.command) modifiers |= ShortcutModifier::command;
    return Shortcut{keyCode, modifiers, Shortcut::label(keyCode, characters)};
}

void RadialKeysRecorder::start() {
    if (m_recording) return;
    m_recording = true;
    m_session = std::make_unique<KeyRecording::Session>();
    qApp->installEventFilter(this);
    setFocus(Qt::OtherFocusReason);
    setAccessibleName(displayText());
    update();
}

void RadialKeysRecorder::stop() {
    if (!m_recording && !m_session) return;
    m_recording = false;
    qApp->removeEventFilter(this);
    m_session.reset();  // the hot keys are registered again
    setAccessibleName(displayText());
    update();
}

bool RadialKeysRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (!m_recording) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != window()) return false;
    const auto key = ShortcutRecorder::storedKey(*static_cast<QKeyEvent*>(event));
    if (!key) return false;  // modifier keys alone do not end the recording
    event->accept();
    if (type == QEvent::ShortcutOverride) return true;  // the dialog's own Esc and Return stay quiet
    if (auto recorded = record(key->keyCode, key->flags, key->anyFlag, key->characters)) {
        m_keys = recorded;
        Q_EMIT keysChanged(m_keys);
    }
    stop();
    return true;
}

void RadialKeysRecorder::hideEvent(QHideEvent* event) {
    stop();
    QAbstractButton::hideEvent(event);
}

QSize RadialKeysRecorder::sizeHint() const {
    const QFontMetrics fm(Theme::font(12, QFont::Medium, Theme::Design::rounded));
    const int text = std::max(fm.horizontalAdvance(displayText()), fm.horizontalAdvance(u"Press keys"_s));
    return {std::max(96, text + 16), fm.height() + 8};
}

void RadialKeysRecorder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(m_recording ? Theme::accent() : Theme::primary(0.12), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Theme::continuousRect(r, 6));
    p.setFont(Theme::font(12, QFont::Medium, Theme::Design::rounded));
    p.setPen(m_recording ? Theme::accent() : m_keys ? Theme::label() : Theme::secondaryLabel());
    p.drawText(rect().adjusted(8, 4, -8, -4), Qt::AlignCenter, displayText());
}

}  // namespace quillmar
