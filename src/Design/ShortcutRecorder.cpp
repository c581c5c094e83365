#include "Design/ShortcutRecorder.h"

#include "Core/KeyRecording.h"
#include "Design/Motion.h"
#include "Design/Theme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

constexpr uint32_t kEscape = 53;
constexpr uint32_t kDelete = 51;
constexpr uint32_t kForwardDelete = 117;

struct KeyEntry {
    int qtKey;
    uint32_t keyCode;
    QChar character;  // what the key types without modifiers; null for named keys
};

// Private stand-in until the platform's key table is shared: Qt keys to the
// stored (virtual) key codes of a US layout, shifted symbols included.
const QHash<int, KeyEntry>& keyTable() {
    static const QHash<int, KeyEntry> table = [] {
        const KeyEntry entries[] = {
            {Qt::Key_A, 0, u'a'},
            {Qt::Key_S, 1, u's'},
            {Qt::Key_D, 2, u'd'},
            {Qt::Key_F, 3, u'f'},
            {Qt::Key_H, 4, u'h'},
            {Qt::Key_G, 5, u'g'},
            {Qt::Key_Z, 6, u'z'},
            {Qt::Key_X, 7, u'x'},
            {Qt::Key_C, 8, u'c'},
            {Qt::Key_V, 9, u'v'},
            {Qt::Key_B, 11, u'b'},
            {Qt::Key_Q, 12, u'q'},
            {Qt::Key_W, 13, u'w'},
            {Qt::Key_E, 14, u'e'},
            {Qt::Key_R, 15, u'r'},
            {Qt::Key_Y, 16, u'y'},
            {Qt::Key_T, 17, u't'},
            {Qt::Key_1, 18, u'1'},
            {Qt::Key_2, 19, u'2'},
            {Qt::Key_3, 20, u'3'},
            {Qt::Key_4, 21, u'4'},
            {Qt::Key_6, 22, u'6'},
            {Qt::Key_5, 23, u'5'},
            {Qt::Key_Equal, 24, u'='},
            {Qt::Key_9, 25, u'9'},
            {Qt::Key_7, 26, u'7'},
            {Qt::Key_Minus, 27, u'-'},
            {Qt::Key_8, 28, u'8'},
            {Qt::Key_0, 29, u'0'},
            {Qt::Key_BracketRight, 30, u']'},
            {Qt::Key_O, 31, u'o'},
            {Qt::Key_U, 32, u'u'},
            {Qt::Key_BracketLeft, 33, u'['},
            {Qt::Key_I, 34, u'i'},
            {Qt::Key_P, 35, u'p'},
            {Qt::Key_Return, 36, QChar()},
            {Qt::Key_L, 37, u'l'},
            {Qt::Key_J, 38, u'j'},
            {Qt::Key_Apostrophe, 39, u'\''},
            {Qt::Key_K, 40, u'k'},
            {Qt::Key_Semicolon, 41, u';'},
            {Qt::Key_Backslash, 42, u'\\'},
            {Qt::Key_Comma, 43, u','},
            {Qt::Key_Slash, 44, u'/'},
            {Qt::Key_N, 45, u'n'},
            {Qt::Key_M, 46, u'm'},
            {Qt::Key_Period, 47, u'.'},
            {Qt::Key_Tab, 48, QChar()},
            {Qt::Key_Backtab, 48, QChar()},
            {Qt::Key_Space, 49, QChar()},
            {Qt::Key_QuoteLeft, 50, u'`'},
            {Qt::Key_Backspace, 51, QChar()},
            {Qt::Key_Escape, 53, QChar()},
            {Qt::Key_Enter, 76, QChar()},
            {Qt::Key_F1, 122, QChar()},
            {Qt::Key_F2, 120, QChar()},
            {Qt::Key_F3, 99, QChar()},
            {Qt::Key_F4, 118, QChar()},
            {Qt::Key_F5, 96, QChar()},
            {Qt::Key_F6, 97, QChar()},
            {Qt::Key_F7, 98, QChar()},
            {Qt::Key_F8, 100, QChar()},
            {Qt::Key_F9, 101, QChar()},
            {Qt::Key_F10, 109, QChar()},
            {Qt::Key_F11, 103, QChar()},
            {Qt::Key_F12, 111, QChar()},
            {Qt::Key_F13, 105, QChar()},
            {Qt::Key_F14, 107, QChar()},
            {Qt::Key_F15, 113, QChar()},
            {Qt::Key_F16, 106, QChar()},
            {Qt::Key_Home, 115, QChar()},
            {Qt::Key_PageUp, 116, QChar()},
            {Qt::Key_Delete, 117, QChar()},
            {Qt::Key_End, 119, QChar()},
            {Qt::Key_PageDown, 121, QChar()},
            {Qt::Key_Left, 123, QChar()},
            {Qt::Key_Right, 124, QChar()},
            {Qt::Key_Down, 125, QChar()},
            {Qt::Key_Up, 126, QChar()},
            // Shifted symbols arrive as their own Qt keys.
            {Qt::Key_Exclam, 18, u'1'},
            {Qt::Key_At, 19, u'2'},
            {Qt::Key_NumberSign, 20, u'3'},
            {Qt::Key_Dollar, 21, u'4'},
            {Qt::Key_AsciiCircum, 22, u'6'},
            {Qt::Key_Percent, 23, u'5'},
            {Qt::Key_Plus, 24, u'='},
            {Qt::Key_ParenLeft, 25, u'9'},
            {Qt::Key_Ampersand, 26, u'7'},
            {Qt::Key_Underscore, 27, u'-'},
            {Qt::Key_Asterisk, 28, u'8'},
            {Qt::Key_ParenRight, 29, u'0'},
            {Qt::Key_BraceRight, 30, u']'},
            {Qt::Key_BraceLeft, 33, u'['},
            {Qt::Key_QuoteDbl, 39, u'\''},
            {Qt::Key_Colon, 41, u';'},
            {Qt::Key_Bar, 42, u'\\'},
            {Qt::Key_Less, 43, u','},
            {Qt::Key_Question, 44, u'/'},
            {Qt::Key_Greater, 47, u'.'},
            {Qt::Key_AsciiTilde, 50, u'`'},
        };
        QHash<int, KeyEntry> h;
        for (const KeyEntry& e : entries) h.insert(e.qtKey, e);
        return h;
    }();
    return table;
}

}  // namespace

std::optional<ShortcutRecorder::StoredKey> ShortcutRecorder::storedKey(const QKeyEvent& event) {
    auto it = keyTable().constFind(event.key());
    if (it == keyTable().cend()) return std::nullopt;
    const Qt::KeyboardModifiers m = event.modifiers();
    StoredKey out;
    out.keyCode = it->keyCode;
    // Control, Alt and Super stand for control, option and command.
    out.flags.control = m.testFlag(Qt::ControlModifier);
    out.flags.option = m.testFlag(Qt::AltModifier);
    out.flags.shift = m.testFlag(Qt::ShiftModifier);
    out.flags.command = m.testFlag(Qt::MetaModifier);
    out.anyFlag = (m & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier |
                        Qt::KeypadModifier)) != Qt::NoModifier;
    if (!it->character.isNull()) out.characters = QString(it->character);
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
    if (key->keyCode == kEscape) {
        stop();
        return true;
    }
    // Backspace (the stored Delete) clears when pressed alone; so does the
    // Delete key of this platform's keyboards.
    if ((key->keyCode == kDelete || key->keyCode == kForwardDelete) && !key->anyFlag) {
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
    if (const auto fallback = defaultShortcut(m_action)) {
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
