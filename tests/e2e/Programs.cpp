// Client programs that cases start on their desktop: this binary again, on the X11 platform.
#include "support/QuillmarTest.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

/// A window with one focused text field that writes its whole text to a file on every change,
/// so a case can read what was typed or pasted into an ordinary Qt field. Ctrl+Q quits it, as
/// it quits most programs.
TEST(DISABLED_E2EPrograms, TextField) {
    const QString out = qEnvironmentVariable("E2E_FIELD_FILE");
    QWidget window;
    window.setWindowTitle(qEnvironmentVariable("E2E_FIELD_TITLE"));
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    layout->addWidget(field);
    QObject::connect(field, &QLineEdit::textChanged,
                     [&](const QString& text) { quillmar::test::writeText(out, text); });
    QShortcut quit(QKeySequence::Quit, &window);
    QObject::connect(&quit, &QShortcut::activated, &window, &QWidget::close);
    window.setGeometry(200, 200, 480, 60);
    window.show();
    field->setFocus();
    quillmar::test::writeText(out, {});
    // Runs until it is closed or the session stops it.
    quillmar::test::waitUntil([&] { return !window.isVisible(); }, 24 * 3600 * 1000);
}

/// A window with a menu bar, as most programs have: "Tools › Stamp the file" (Ctrl+T) writes
/// "stamped" to a file, "Tools › More › Clear the file" empties it; "Tools › Disabled" cannot
/// be chosen; E2E_MENU_ITEMS adds that many plain commands. Runs until it is closed or the
/// session stops it.
TEST(DISABLED_E2EPrograms, MenuWindow) {
    const QString out = qEnvironmentVariable("E2E_MENU_FILE");
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("menu window"));
    QMenu* tools = window.menuBar()->addMenu(QStringLiteral("&Tools"));
    QAction* stamp = tools->addAction(QStringLiteral("Stamp the file"));
    stamp->setShortcut(QKeySequence(QStringLiteral("Ctrl+T")));
    QObject::connect(stamp, &QAction::triggered,
                     [&] { quillmar::test::writeText(out, QStringLiteral("stamped")); });
    tools->addSeparator();
    QAction* disabled = tools->addAction(QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    QMenu* more = tools->addMenu(QStringLiteral("More"));
    QObject::connect(more->addAction(QStringLiteral("Clear the file")), &QAction::triggered,
                     [&] { quillmar::test::writeText(out, {}); });
    // E2E_MENU_ITEMS more commands, in menus of 50, for menus that take a while to read.
    const int items = qEnvironmentVariableIntValue("E2E_MENU_ITEMS");
    QMenu* menu = nullptr;
    for (int i = 0; i < items; ++i) {
        if (i % 50 == 0) menu = window.menuBar()->addMenu(QStringLiteral("Group %1").arg(i / 50 + 1));
        menu->addAction(QStringLiteral("Command %1").arg(i + 1));
    }
    window.setCentralWidget(new QLabel(QStringLiteral("menus")));
    window.setGeometry(200, 200, 480, 160);
    window.show();
    window.activateWindow();
    quillmar::test::waitUntil([&] { return !window.isVisible(); }, 24 * 3600 * 1000);
}

/// A browser-like window showing one link: Ctrl+C copies it the way browsers copy a link, as
/// text, as a URI list and as HTML. Runs until it is closed or the session stops it.
TEST(DISABLED_E2EPrograms, LinkSource) {
    const QString link = QStringLiteral("https://example.com/article?id=7&utm_source=feed&fbclid=abc");
    QWidget window;
    window.setWindowTitle(QStringLiteral("link source"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(link));
    QShortcut copy(QKeySequence::Copy, &window);
    QObject::connect(&copy, &QShortcut::activated, [&] {
        auto* mime = new QMimeData;
        mime->setText(link);
        mime->setData(QStringLiteral("text/uri-list"), link.toUtf8() + "\r\n");
        mime->setHtml(QStringLiteral("<a href=\"%1\">the article</a>").arg(link));
        QGuiApplication::clipboard()->setMimeData(mime);
    });
    window.setGeometry(200, 200, 560, 60);
    window.show();
    window.activateWindow();
    quillmar::test::waitUntil([&] { return !window.isVisible(); }, 24 * 3600 * 1000);
}

/// A window that holds one file, as a file manager shows it: pressing on it and moving the
/// pointer drags the file's URL out (XDND), to wherever the button is let go.
TEST(DISABLED_E2EPrograms, FileSource) {
    class Source : public QLabel {
    public:
        using QLabel::QLabel;

    protected:
        void mousePressEvent(QMouseEvent* event) override { m_press = event->position().toPoint(); }
        void mouseMoveEvent(QMouseEvent* event) override {
            if (!(event->buttons() & Qt::LeftButton) ||
                (event->position().toPoint() - m_press).manhattanLength() < QApplication::startDragDistance())
                return;
            auto* drag = new QDrag(this);
            auto* data = new QMimeData;
            data->setUrls({QUrl::fromLocalFile(qEnvironmentVariable("E2E_SOURCE_FILE"))});
            drag->setMimeData(data);
            drag->exec(Qt::CopyAction);
        }

    private:
        QPoint m_press;
    };
    Source window(QFileInfo(qEnvironmentVariable("E2E_SOURCE_FILE")).fileName());
    window.setWindowTitle(qEnvironmentVariable("E2E_SOURCE_TITLE"));
    window.setAlignment(Qt::AlignCenter);
    window.setGeometry(200, 300, 320, 160);
    window.show();
    quillmar::test::waitUntil([&] { return !window.isVisible(); }, 24 * 3600 * 1000);
}

namespace {
/// The window of the KeyLogger program below.
class KeyLoggerWindow : public QWidget {
public:
    QString log;
    bool stay = false;
    bool done = false;

    void record(const QString& line) {
        QFile file(log);
        if (file.open(QIODevice::Append)) file.write(line.toUtf8() + "\n");
    }
    void ask() {
        if (m_prompt) return;
        record(QStringLiteral("asked"));
        m_prompt = new QWidget(nullptr, Qt::Dialog);
        m_prompt->setWindowTitle(QStringLiteral("Save changes?"));
        auto* layout = new QVBoxLayout(m_prompt);
        layout->addWidget(new QLabel(QStringLiteral("Your changes will be lost.")));
        auto* discard = new QPushButton(QStringLiteral("Discard"));
        layout->addWidget(discard);
        QObject::connect(discard, &QPushButton::clicked, [this] { done = true; });
        m_prompt->setGeometry(260, 320, 300, 100);
        m_prompt->show();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->isAutoRepeat() || event->key() == Qt::Key_Control || event->key() == Qt::Key_Alt ||
            event->key() == Qt::Key_Shift || event->key() == Qt::Key_Meta)
            return;
        const QString chord = QKeySequence(event->keyCombination()).toString().toLower();
        record(chord);
        if (chord == QLatin1String("ctrl+q")) ask();
        if (chord == QLatin1String("ctrl+w")) {
            hide();
            if (!stay) done = true;
        }
    }
    // Asked to close by the desktop (its close button, or another program on the user's
    // behalf): it asks first, as an editor with unsaved work does.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        ask();
    }

private:
    QWidget* m_prompt = nullptr;
};
}  // namespace

/// A window that writes each key press it receives to a file, one chord a line ("ctrl+w"),
/// and asks before quitting as an editor with unsaved work does: Ctrl+Q or a request to close
/// its window writes "asked" and opens a "Save changes?" dialog whose Discard quits. Ctrl+W
/// closes the window; with E2E_KEYLOG_STAY set the program then keeps running without one.
/// E2E_KEYLOG_CLASS names its window class.
TEST(DISABLED_E2EPrograms, KeyLogger) {
    QApplication::setQuitOnLastWindowClosed(false);
    // The window class, by which the desktop tells programs apart.
    if (!qEnvironmentVariableIsEmpty("E2E_KEYLOG_CLASS"))
        QCoreApplication::setApplicationName(qEnvironmentVariable("E2E_KEYLOG_CLASS"));
    KeyLoggerWindow window;
    window.log = qEnvironmentVariable("E2E_KEYLOG_FILE");
    window.stay = !qEnvironmentVariableIsEmpty("E2E_KEYLOG_STAY");
    window.setWindowTitle(qEnvironmentVariable("E2E_KEYLOG_TITLE"));
    window.setFocusPolicy(Qt::StrongFocus);
    window.setGeometry(200, 200, 480, 160);
    window.show();
    window.activateWindow();
    window.record(QStringLiteral("started"));
    quillmar::test::waitUntil([&] { return window.done; }, 24 * 3600 * 1000);
}

/// A window that takes what is dropped on it, as a file manager's folder does, and writes the
/// dropped URIs (one a line) to a file. While a drag is over it, it says so, as a folder lights
/// up, and an empty file named like that file with ".over" appended tells the case.
TEST(DISABLED_E2EPrograms, DropTarget) {
    class Target : public QLabel {
    public:
        using QLabel::QLabel;

    protected:
        void dragEnterEvent(QDragEnterEvent* event) override {
            event->acceptProposedAction();
            setText(QStringLiteral("Release to drop here"));
            quillmar::test::writeText(qEnvironmentVariable("E2E_TARGET_FILE") + QStringLiteral(".over"), {});
        }
        void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
        void dragLeaveEvent(QDragLeaveEvent*) override { setText(QStringLiteral("Drop here")); }
        void dropEvent(QDropEvent* event) override {
            QStringList uris;
            for (const QUrl& url : event->mimeData()->urls()) uris << url.toString();
            event->setDropAction(Qt::CopyAction);
            event->accept();
            quillmar::test::writeText(qEnvironmentVariable("E2E_TARGET_FILE"), uris.join(QLatin1Char('\n')));
        }
    };
    Target window(QStringLiteral("Drop here"));
    window.setWindowTitle(qEnvironmentVariable("E2E_TARGET_TITLE"));
    window.setAlignment(Qt::AlignCenter);
    window.setAcceptDrops(true);
    window.setGeometry(900, 620, 400, 200);
    window.show();
    quillmar::test::waitUntil([&] { return !window.isVisible(); }, 24 * 3600 * 1000);
}

/// A dock along the bottom edge, as a desktop's task bar is: a window of the dock type that
/// reserves its height (a strut), with one button per name in E2E_DOCK_TILES (comma
/// separated), named after the application it stands for. The buttons show on the
/// accessibility bus when the desktop's is on. Once shown it writes each button's middle
/// ("name x y", one a line, screen coordinates) to E2E_DOCK_FILE. It never takes the focus.
TEST(DISABLED_E2EPrograms, Dock) {
    constexpr int kHeight = 64;
    QWidget dock(nullptr, Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    dock.setAttribute(Qt::WA_ShowWithoutActivating);
    dock.setWindowTitle(QStringLiteral("test dock"));
    auto* row = new QHBoxLayout(&dock);
    row->setContentsMargins(8, 4, 8, 4);
    row->addStretch();
    auto* tiles = new QWidget;
    auto* tileRow = new QHBoxLayout(tiles);
    tileRow->setContentsMargins(0, 0, 0, 0);
    tileRow->setSpacing(8);
    std::vector<QPushButton*> buttons;
    for (const QString& name :
         qEnvironmentVariable("E2E_DOCK_TILES").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        auto* button = new QPushButton(name);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(72, 56);
        tileRow->addWidget(button);
        buttons.push_back(button);
    }
    row->addWidget(tiles);
    row->addStretch();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    dock.setGeometry(screen.left(), screen.bottom() + 1 - kHeight, screen.width(), kHeight);
    // The dock type and the strut go on before the window is mapped, as docks set them.
    const QString window = QString::number(dock.winId());
    const QString strut = QStringLiteral("0, 0, 0, %1, 0, 0, 0, 0, 0, 0, %2, %3")
                              .arg(kHeight)
                              .arg(screen.left())
                              .arg(screen.right());
    QProcess::execute(QStringLiteral("xprop"),
                      {QStringLiteral("-id"), window, QStringLiteral("-f"),
                       QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("32a"), QStringLiteral("-set"),
                       QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("_NET_WM_WINDOW_TYPE_DOCK")});
    QProcess::execute(
        QStringLiteral("xprop"),
        {QStringLiteral("-id"), window, QStringLiteral("-f"), QStringLiteral("_NET_WM_STRUT_PARTIAL"),
         QStringLiteral("32c"), QStringLiteral("-set"), QStringLiteral("_NET_WM_STRUT_PARTIAL"), strut});
    dock.show();
    quillmar::test::waitUntil(
        [&] { return dock.isVisible() && !buttons.empty() && buttons.front()->isVisible(); });
    QStringList places;
    for (QPushButton* button : buttons) {
        const QPoint middle = button->mapToGlobal(button->rect().center());
        places << QStringLiteral("%1 %2 %3").arg(button->text()).arg(middle.x()).arg(middle.y());
    }
    quillmar::test::writeText(qEnvironmentVariable("E2E_DOCK_FILE"), places.join(QLatin1Char('\n')));
    quillmar::test::waitUntil([&] { return !dock.isVisible(); }, 24 * 3600 * 1000);
}
