#include "Design/ShortcutRecorder.h"

#include "Base/KeyRecording.h"
#include "Design/Motion.h"
#include "Design/Theme.h"
#include "Platform/Events/KeyCodes.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

// Pressing a modifier alone changes flags; it is not a key-down a recorder sees.
bool isModifierKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_Mode_switch: return true;
        default: return false;
    }
}

}  // namespace

std::optional<ShortcutRecorder::StoredKey> ShortcutRecorder::storedKey(const QKeyEvent& event) {
    if (isModifierKey(event.key())) return std::nullopt;
    const Qt::KeyboardModifiers m = event.modifiers();
    const auto keyCode = Platform::KeyCodes::fromQtKey(event.key(), m);
    if (!keyCode) return std::nullopt;
    const uint32_t masks = Platform::KeyCodes::modifiersFromQt(m);
    StoredKey out;
    out.keyCode = *keyCode;
    out.flags.control = masks & ShortcutModifier::control;
    out.flags.option = masks & ShortcutModifier::option;
    out.flags.shift = masks & ShortcutModifier::shift;
    out.flags.command = masks & ShortcutModifier::command;
    out.anyFlag = (m & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier |
                        Qt::KeypadModifier)) != Qt::NoModifier;
    out.characters = Platform::KeyCodes::characters(*keyCode);
    return out;
}

ShortcutRecorder::ShortcutRecorder(ShortcutAction action, ShortcutBindingAccess binding, QWidget* parent)
    : QAbstractButton(parent), m_action(action), m_binding(std::move(binding)) {
    setFont(Theme::font(12, QFont::Medium, Theme::Design::rounded));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_recordingFace = new SpringValue(0, Motion::quick(), this);
    connect(m_recordingFace, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_recording)
            stop();
        else
            start();
    });
    refresh();
}

ShortcutRecorder::~ShortcutRecorder() {
    // A recorder that goes away mid-recording still gives the hot keys back.
    if (m_monitoring) qApp->removeEventFilter(this);
    m_session.reset();
}

QString ShortcutRecorder::displayText() const {
    if (m_recording) return u"Type shortcut"_s;
    return m_current ? m_current->display() : u"Record"_s;
}

void ShortcutRecorder::refresh() {
    m_current = m_binding.get ? m_binding.get(m_action) : std::nullopt;
    setText(displayText());
    setAccessibleName(displayText());
    updateGeometry();
    update();
}

void ShortcutRecorder::start() {
    if (m_recording) return;
    m_recording = true;
    m_session = std::make_unique<KeyRecording::Session>();
    // The window the field sits in is where the user clicked, so it is the
    // window whose keys are recorded.
    m_window = window();
    qApp->installEventFilter(this);
    m_monitoring = true;
    setFocus(Qt::OtherFocusReason);
    m_recordingFace->animateTo(1);
    refresh();
    Q_EMIT recordingChanged(true);
}

void ShortcutRecorder::stop() {
    if (!m_recording && !m_monitoring) return;
    m_recording = false;
    if (m_monitoring) qApp->removeEventFilter(this);
    m_monitoring = false;
    m_window = nullptr;
    m_session.reset();
    m_recordingFace->animateTo(0);
    refresh();
    Q_EMIT recordingChanged(false);
}

void ShortcutRecorder::write(const std::optional<Shortcut>& shortcut) {
    if (m_binding.set) m_binding.set(m_action, shortcut);
    refresh();
    Q_EMIT bindingChanged();
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (!m_recording) return false;
    const QEvent::Type type = event->type();
    // The recording window closing or losing key status ends the recording.
    if (m_window && watched == m_window &&
        (type == QEvent::Close || type == QEvent::WindowDeactivate || type == QEvent::Hide)) {
        QMetaObject::invokeMethod(this, &ShortcutRecorder::stop, Qt::QueuedConnection);
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != m_window) return false;  // another window's keys pass on
    auto* key = static_cast<QKeyEvent*>(event);
    if (!storedKey(*key)) return false;  // modifier keys alone are not key-downs here
    if (type == QEvent::ShortcutOverride) {
        // Keep the window's own shortcuts from firing while recording.
        event->accept();
        return true;
    }
    return handleKey(watched, key);
}

bool ShortcutRecorder::handleKey(QObject*, QKeyEvent* event) {
    const auto key = storedKey(*event);
    if (!key) return false;
    if (key->keyCode == Platform::KeyCodes::Keys::escape) {
        stop();
        return true;
    }
    // Backspace (the stored Delete) clears when pressed alone; so does the
    // Delete key of this platform's keyboards.
    if ((key->keyCode == Platform::KeyCodes::Keys::deleteKey ||
         key->keyCode == Platform::KeyCodes::Keys::forwardDelete) &&
        !key->anyFlag) {
        write(std::nullopt);
        stop();
        return true;
    }
    const auto shortcut = Shortcut::fromEvent(key->keyCode, key->flags, key->characters);
    if (!shortcut) {
        QApplication::beep();
        Q_EMIT rejected();
        return true;
    }
    write(*shortcut);
    if (m_feedback) m_feedback();
    stop();
    return true;
}

QMenu* ShortcutRecorder::createContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* clear = menu->addAction(u"Clear"_s);
    clear->setObjectName(u"clear"_s);
    connect(clear, &QAction::triggered, this, [this] { write(std::nullopt); });
    if (const auto fallback = m_binding.resetValue ? m_binding.resetValue() : defaultShortcut(m_action)) {
        QAction* reset = menu->addAction(u"Reset to "_s + fallback->display());
        reset->setObjectName(u"reset"_s);
        connect(reset, &QAction::triggered, this, [this, fallback] { write(*fallback); });
    }
    return menu;
}

void ShortcutRecorder::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ShortcutRecorder::hideEvent(QHideEvent* event) {
    stop();
    QAbstractButton::hideEvent(event);
}

QSize ShortcutRecorder::sizeHint() const {
    QFontMetricsF fm(font());
    // Wide enough for either face, so the field does not jump when it toggles.
    const double text =
        std::max(fm.horizontalAdvance(displayText()), fm.horizontalAdvance(u"Type shortcut"_s));
    return QSize(std::max(96, int(std::ceil(text)) + 16), int(std::ceil(fm.height())) + 8);
}

void ShortcutRecorder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = m_recordingFace->value();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = Theme::continuousRect(box, 6);
    p.fillPath(shape, Theme::primary(0.04));
    auto mix = [](const QColor& a, const QColor& b, double k) {
        return QColor::fromRgbF(
            a.redF() + (b.redF() - a.redF()) * k, a.greenF() + (b.greenF() - a.greenF()) * k,
            a.blueF() + (b.blueF() - a.blueF()) * k, a.alphaF() + (b.alphaF() - a.alphaF()) * k);
    };
    p.setPen(QPen(mix(Theme::primary(0.12), Theme::accent(), t), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    QColor textColor = m_recording ? Theme::accent() : (m_current ? Theme::label() : Theme::secondaryLabel());
    p.setPen(textColor);
    p.setFont(font());
    p.drawText(QRectF(rect()).adjusted(8, 4, -8, -4), Qt::AlignCenter, displayText());
}

}  // namespace quillmar
