#include "Features/Clipboard/PlainPaste.h"

#include "Core/HUD.h"
#include "Core/HotKeyCenter.h"
#include "Features/Clipboard/ClipboardStore.h"
#include "Features/Clipboard/Paster.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextDocumentFragment>
#include <QTimer>

#include <cctype>
#include <map>
#include <set>

namespace quillmar {

using Platform::Pasteboard;
using Platform::PasteboardItem;
using Platform::UIElementRef;
using Platform::UIValue;

PasteboardSnapshotCopy PasteboardSnapshotCopy::copy(const Pasteboard& pasteboard) {
    return PasteboardSnapshotCopy{pasteboard.itemsToPutBack()};
}

void PasteboardSnapshotCopy::restore(Pasteboard& pasteboard) const {
    if (items.empty()) return;
    pasteboard.clearContents();
    pasteboard.writeItems(items);
}

namespace PlainPaste {
namespace {

std::set<int64_t> s_appsWithoutMenuItem;
std::map<int64_t, UIElementRef> s_foundItems;
int s_pending = 0;

const QString& concealedType() {
    static const QString type = QString::fromLatin1(kConcealedType);
    return type;
}

template <typename T>
std::optional<T> attribute(const UIElementRef& element, const char* name) {
    std::optional<UIValue> value = element->attribute(QString::fromLatin1(name));
    if (!value) return std::nullopt;
    if (const T* v = std::get_if<T>(&*value)) return *v;
    return std::nullopt;
}

bool isEnabled(const UIElementRef& element) { return attribute<bool>(element, "AXEnabled").value_or(true); }

UIElementRef findItem(const UIElementRef& element, int depth) {
    if (depth > kMaxMenuDepth) return nullptr;
    const auto children = attribute<std::vector<UIElementRef>>(element, "AXChildren");
    if (!children) return nullptr;
    for (const UIElementRef& child : *children) {
        if (!child) continue;
        const auto key = attribute<QString>(child, "AXMenuItemCmdChar");
        if (key && key->toUpper() == QLatin1String("V") &&
            attribute<double>(child, "AXMenuItemCmdModifiers") == 3.0)
            return child;
        if (UIElementRef found = findItem(child, depth + 1)) return found;
    }
    return nullptr;
}

bool pressMatchStyleItem(const Platform::RunningApplication& app) {
    const int64_t pid = app.processIdentifier();
    if (s_appsWithoutMenuItem.count(pid)) return false;
    if (auto it = s_foundItems.find(pid); it != s_foundItems.end()) {
        // A disabled item stays cached: the next paste in this application tries it again.
        if (!isEnabled(it->second)) return false;
        if (it->second->performAction(QStringLiteral("AXPress"))) return true;
        s_foundItems.erase(it);
    }
    const auto& accessibility = Platform::services().accessibility;
    UIElementRef application = accessibility ? accessibility->applicationElement(pid) : nullptr;
    if (!application) {
        s_appsWithoutMenuItem.insert(pid);
        return false;
    }
    application->setMessagingTimeout(kMessagingTimeout);
    const auto menuBar = attribute<UIElementRef>(application, "AXMenuBar");
    if (!menuBar || !*menuBar) {
        s_appsWithoutMenuItem.insert(pid);
        return false;
    }
    UIElementRef item = findItem(*menuBar, 0);
    if (!item) {
        s_appsWithoutMenuItem.insert(pid);
        return false;
    }
    s_foundItems[pid] = item;
    return isEnabled(item) && item->performAction(QStringLiteral("AXPress"));
}

/// Clears the pasteboard and writes `text` alone (with the concealed mark when the
/// content it replaces had one); the history is told the write is ours.
bool writePlainText(ClipboardStore& clipboard, const QString& text, bool concealed) {
    Pasteboard& pasteboard = clipboard.pasteboard();
    PasteboardItem item{{Pasteboard::stringType, text.toUtf8()}};
    if (concealed) item.emplace_back(concealedType(), QByteArray(""));
    pasteboard.clearContents();
    const bool written = pasteboard.writeItems({item});
    clipboard.lastChangeCount = pasteboard.changeCount();
    return written;
}

/// A byte of the RTF's default code page (Windows-1252): Latin-1 but for the
/// punctuation at 0x80-0x9F, which word processors write for smart quotes and dashes.
QChar windows1252(int byte) {
    static const char16_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                      0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    if (byte >= 0x80 && byte < 0xA0) return QChar(high[byte - 0x80]);
    return QChar(char16_t(byte));
}

void showFormattingRemoved(const QString& detail) {
    HUD::show(QStringLiteral("Formatting removed"), QStringLiteral("doc.plaintext"), detail);
}

}  // namespace

std::optional<QString> plainText(const Pasteboard& pasteboard) {
    if (auto text = pasteboard.string(); text && !text->isEmpty()) return text;
    if (auto rtf = pasteboard.data(Pasteboard::rtfType))
        if (auto text = textOfRTF(*rtf)) return text;
    if (auto html = pasteboard.data(Pasteboard::htmlType))
        return QTextDocumentFragment::fromHtml(QString::fromUtf8(*html)).toPlainText();
    return std::nullopt;
}

void perform(ClipboardStore& clipboard) {
    Pasteboard& pasteboard = clipboard.pasteboard();
    const bool concealed = pasteboard.types().contains(concealedType());
    const std::optional<QString> text = plainText(pasteboard);
    if (!text) {
        HUD::show(QStringLiteral("Nothing to paste"), QStringLiteral("doc.plaintext"));
        return;
    }
    const Platform::Services& platform = Platform::services();
    const bool noKeys = !Paster::canPostKeys();
    if (!Paster::pastesAutomatically()) {
        // The user pastes by hand; there is nothing to put back afterwards.
        if (writePlainText(clipboard, *text, concealed))
            showFormattingRemoved(noKeys ? QStringLiteral("Press Ctrl+V to paste")
                                         : QStringLiteral("Allow window control to paste automatically"));
        else
            HUD::show(QStringLiteral("Couldn't paste"), QStringLiteral("exclamationmark.triangle"),
                      QStringLiteral("The clipboard refused the text"));
        return;
    }
    if (Platform::AppRef app = platform.workspace ? platform.workspace->frontmostApplication() : nullptr;
        app && pressMatchStyleItem(*app))
        return;

    const PasteboardSnapshotCopy saved = PasteboardSnapshotCopy::copy(pasteboard);
    if (!writePlainText(clipboard, *text, concealed)) {
        // Pasting now would paste whatever the pasteboard holds, so nothing is sent.
        HUD::show(QStringLiteral("Couldn't paste"), QStringLiteral("exclamationmark.triangle"),
                  QStringLiteral("The clipboard refused the text"));
        return;
    }
    const qint64 written = pasteboard.changeCount();
    QPointer<ClipboardStore> store(&clipboard);
    ++s_pending;
    // Keys typed since the hot key go after the pasted text.
    const Paster::Hold hold = HotKeyCenter::takeHold();
    const Platform::InputTarget target = Paster::lastTarget();
    const QString plain = *text;
    Paster::whenTargetReady(
        target,
        [store, written, saved, target, plain, hold] {
            // Something else was copied meanwhile: neither paste nor restore over it.
            if (!store || store->pasteboard().changeCount() != written) {
                --s_pending;
                if (hold) hold->release();
                return;
            }
            // The earlier contents come back once the application has read the text, and
            // also when it never did: a lost paste must not cost the user their copy.
            Paster::pasteWritten(
                target, plain, written,
                [store, written, saved](bool read) {
                    --s_pending;
                    if (!store || store->pasteboard().changeCount() != written) return;
                    saved.restore(store->pasteboard());
                    store->lastChangeCount = store->pasteboard().changeCount();
                    if (!read) Paster::showNotPasted();
                },
                hold);
        },
        [hold] {
            if (hold) hold->release();
            --s_pending;
            showFormattingRemoved(QStringLiteral("Press Ctrl+V to paste"));
        },
        hold);
}

std::optional<QString> textOfRTF(const QByteArray& rtf) {
    if (!rtf.startsWith("{\\rtf")) return std::nullopt;
    // Groups whose text is not part of the document.
    static const std::set<QByteArray> skipped = {"fonttbl",
                                                 "colortbl",
                                                 "stylesheet",
                                                 "info",
                                                 "pict",
                                                 "header",
                                                 "footer",
                                                 "object",
                                                 "listtable",
                                                 "listoverridetable",
                                                 "themedata",
                                                 "colorschememapping",
                                                 "latentstyles",
                                                 "datastore",
                                                 "xmlnsstbl",
                                                 "rsidtbl",
                                                 "generator",
                                                 "filetbl",
                                                 "expandedcolortbl",
                                                 "fldinst"};
    struct Group {
        bool skip = false;
        int unicodeSkip = 1;
    };
    std::vector<Group> groups{Group{}};
    QString out;
    int pendingSkip = 0;  // fallback characters still to drop after a Unicode escape
    const qsizetype n = rtf.size();
    auto put = [&](QChar c) {
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (!groups.back().skip) out.append(c);
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char c = rtf[i];
        if (c == '{') {
            groups.push_back(groups.back());
            pendingSkip = 0;
        } else if (c == '}') {
            if (groups.size() > 1) groups.pop_back();
            pendingSkip = 0;
        } else if (c == '\\') {
            if (++i >= n) break;
            const char d = rtf[i];
            if (std::isalpha(static_cast<unsigned char>(d))) {
                qsizetype start = i;
                while (i < n && std::isalpha(static_cast<unsigned char>(rtf[i]))) ++i;
                const QByteArray word = rtf.mid(start, i - start);
                std::optional<int> param;
                qsizetype numberStart = i;
                if (i < n && (rtf[i] == '-' || std::isdigit(static_cast<unsigned char>(rtf[i])))) {
                    ++i;
                    while (i < n && std::isdigit(static_cast<unsigned char>(rtf[i]))) ++i;
                    param = rtf.mid(numberStart, i - numberStart).toInt();
                }
                if (i >= n || rtf[i] != ' ') --i;  // a space ends the word and is part of it
                if (skipped.count(word)) {
                    groups.back().skip = true;
                } else if (word == "par" || word == "line") {
                    put(QLatin1Char('\n'));
                } else if (word == "tab") {
                    put(QLatin1Char('\t'));
                } else if (word == "uc" && param) {
                    groups.back().unicodeSkip = *param;
                } else if (word == "u" && param) {
                    put(QChar(char16_t(*param < 0 ? *param + 65536 : *param)));
                    pendingSkip = groups.back().unicodeSkip;
                } else if (word == "emdash") {
                    put(QChar(0x2014));
                } else if (word == "endash") {
                    put(QChar(0x2013));
                } else if (word == "bullet") {
                    put(QChar(0x2022));
                } else if (word == "lquote" || word == "rquote") {
                    put(QChar(word == "lquote" ? 0x2018 : 0x2019));
                } else if (word == "ldblquote" || word == "rdblquote") {
                    put(QChar(word == "ldblquote" ? 0x201C : 0x201D));
                }
            } else if (d == '\'') {
                const QByteArray hex = rtf.mid(i + 1, 2);
                i += 2;
                bool ok = false;
                const int byte = hex.toInt(&ok, 16);
                if (ok) put(windows1252(byte));
            } else if (d == '*') {
                groups.back().skip = true;
            } else if (d == '~') {
                put(QChar(0x00A0));
            } else if (d == '\n' || d == '\r') {
                put(QLatin1Char('\n'));
            } else if (d == '\\' || d == '{' || d == '}') {
                put(QLatin1Char(d));
            }
        } else if (c == '\n' || c == '\r') {
            continue;  // line breaks in the source are not text
        } else {
            put(windows1252(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

int pendingCount() { return s_pending; }

void forgetMenuItems() {
    s_appsWithoutMenuItem.clear();
    s_foundItems.clear();
}

}  // namespace PlainPaste
}  // namespace quillmar
