#include "Features/Scratchpad/ScratchpadStore.h"

#include "Base/AppPaths.h"
#include "Base/AtomicFile.h"
#include "Base/Json.h"
#include "Core/StoreNotice.h"
#include "Features/Scratchpad/Markdown.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <sys/stat.h>
#include <algorithm>
#include <cstring>

namespace quillmar {
namespace {

constexpr int kMaxTabs = 12;
constexpr double kReferenceDate = 978307200.0;  // 2001-01-01 in Unix time

/// Offsets of the grapheme boundaries of `s`, 0 and the end included.
QList<qsizetype> graphemeBoundaries(const QString& s) {
    QList<qsizetype> out{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    while (finder.toNextBoundary() > 0) out.append(finder.position());
    if (out.last() != s.size()) out.append(s.size());
    return out;
}

/// The first `count` lines of `body` that are not empty: a title and a preview read only the
/// start of a note, however long it is.
QStringList nonEmptyLines(const QString& body, int count) {
    QStringList lines;
    for (qsizetype start = 0; start < body.size() && lines.size() < count;) {
        qsizetype end = body.indexOf(u'\n', start);
        if (end < 0) end = body.size();
        if (end > start) lines.append(body.mid(start, end - start));
        start = end + 1;
    }
    return lines;
}

QString uuidString(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> uuidFrom(const Json& j) {
    if (!j.is_string()) return std::nullopt;
    const QString s = QString::fromStdString(j.get<std::string>());
    if (s.size() != 36) return std::nullopt;
    const QUuid id = QUuid::fromString(s);
    if (id.isNull() && s != u"00000000-0000-0000-0000-000000000000") return std::nullopt;
    return id;
}

std::optional<ScratchpadStore::Note> noteFrom(const Json& j, double decodedAt) {
    if (!j.is_object()) return std::nullopt;
    ScratchpadStore::Note note;
    const auto id = j.find("id");
    const auto body = j.find("body");
    if (id == j.end() || body == j.end() || !body->is_string()) return std::nullopt;
    const auto uuid = uuidFrom(*id);
    if (!uuid) return std::nullopt;
    note.id = *uuid;
    note.body = QString::fromStdString(body->get<std::string>());
    note.updated = decodedAt;
    if (const auto u = j.find("updated"); u != j.end()) {
        if (!u->is_number()) return std::nullopt;
        note.updated = u->get<double>();
    }
    note.created = note.updated;
    if (const auto c = j.find("created"); c != j.end()) {
        if (!c->is_number()) return std::nullopt;
        note.created = c->get<double>();
    }
    if (const auto p = j.find("pinned"); p != j.end()) {
        if (!p->is_boolean()) return std::nullopt;
        note.pinned = p->get<bool>();
    }
    return note;
}

std::optional<QList<ScratchpadStore::Note>> notesFrom(const Json& j, double decodedAt) {
    if (!j.is_array()) return std::nullopt;
    QList<ScratchpadStore::Note> notes;
    for (const Json& element : j) {
        auto note = noteFrom(element, decodedAt);
        if (!note) return std::nullopt;
        notes.append(std::move(*note));
    }
    return notes;
}

std::optional<ScratchpadStore::Document> documentFrom(const Json& j, double decodedAt) {
    if (!j.is_object()) return std::nullopt;
    const auto version = j.find("version");
    const auto notes = j.find("notes");
    const auto tabs = j.find("openTabs");
    if (version == j.end() || notes == j.end() || tabs == j.end()) return std::nullopt;
    if (!version->is_number_integer() || !tabs->is_array()) return std::nullopt;
    ScratchpadStore::Document document;
    document.version = version->get<qint64>();
    auto list = notesFrom(*notes, decodedAt);
    if (!list) return std::nullopt;
    document.notes = std::move(*list);
    for (const Json& tab : *tabs) {
        const auto id = uuidFrom(tab);
        if (!id) return std::nullopt;
        document.openTabs.append(*id);
    }
    if (const auto s = j.find("selection"); s != j.end() && !s->is_null()) {
        const auto id = uuidFrom(*s);
        if (!id) return std::nullopt;
        document.selection = *id;
    }
    return document;
}

}  // namespace

// ---- Notes -------------------------------------------------------------------

double ScratchpadStore::now() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceDate;
}

QDateTime ScratchpadStore::dateTime(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(qint64((seconds + kReferenceDate) * 1000.0));
}

ScratchpadStore::Note ScratchpadStore::Note::fresh(const QString& body) {
    const double t = ScratchpadStore::now();
    return Note{QUuid::createUuid(), body, t, t, false};
}

QString ScratchpadStore::Note::title(const QString& body) {
    const QStringList lines = nonEmptyLines(body, 1);
    QString line = Markdown::trimBlanks(lines.isEmpty() ? QString() : lines.first());
    static const QStringView kMarkers[] = {u"#", u">", u"- [ ]", u"- [x]", u"- [X]", u"-", u"*", u"+"};
    for (QStringView marker : kMarkers) {
        if (!line.startsWith(marker)) continue;
        line = line.mid(marker.size());
        qsizetype a = 0, b = line.size();
        while (a < b && (line[a] == u'#' || Markdown::isBlank(line[a]))) ++a;
        while (b > a && (line[b - 1] == u'#' || Markdown::isBlank(line[b - 1]))) --b;
        line = line.mid(a, b - a);
        break;
    }
    line.remove(QStringLiteral("**"));
    line.remove(u'`');
    line = Markdown::trimBlanks(line);
    if (line.isEmpty()) return QStringLiteral("New note");
    const QList<qsizetype> bounds = graphemeBoundaries(line);
    if (bounds.size() - 1 >= 61) return line.left(bounds[60]) + QStringLiteral("…");
    return line;
}

QString ScratchpadStore::Note::preview() const {
    const QStringList lines = nonEmptyLines(body, 2);
    return lines.size() < 2 ? QString() : Markdown::trimBlanks(lines[1]);
}

int ScratchpadStore::Note::wordCount() const {
    int count = 0;
    bool inWord = false;
    for (QChar c : body) {
        const bool space = c.isSpace();
        if (!space && !inWord) ++count;
        inWord = !space;
    }
    return count;
}

namespace {

/// The counts of whole lines [from, to) of `text` (`from` at a line's start, `to` at a line's end).
ScratchpadStore::Counts countLines(const QString& text, qsizetype from, qsizetype to) {
    ScratchpadStore::Counts counts;
    const QString part = text.mid(from, to - from);
    counts.words = ScratchpadStore::Note{QUuid(), part}.wordCount();
    counts.tasks = Markdown::taskProgress(part);
    return counts;
}

}  // namespace

ScratchpadStore::Counts ScratchpadStore::counts(const QUuid& id) const {
    const int i = noteIndex(id);
    if (i < 0) return {};
    const QString& body = m_notes[i].body;
    auto cached = m_counts.find(id);
    if (cached == m_counts.end()) {
        cached = m_counts.insert(id, {body, countLines(body, 0, body.size())});
    } else if (cached->first != body) {
        // The lines where the two texts differ are counted again, in both: the rest is shared.
        const QString& old = cached->first;
        const qsizetype shorter = std::min(old.size(), body.size());
        // Compared a stretch at a time (the compare of memory is fast), then character by character.
        constexpr qsizetype kStretch = 512;
        auto same = [&](qsizetype a, qsizetype b, qsizetype n) {
            return std::memcmp(old.constData() + a, body.constData() + b, size_t(n) * sizeof(QChar)) == 0;
        };
        qsizetype prefix = 0;
        while (prefix + kStretch <= shorter && same(prefix, prefix, kStretch)) prefix += kStretch;
        while (prefix < shorter && old[prefix] == body[prefix]) ++prefix;
        qsizetype suffix = 0;
        while (suffix + kStretch <= shorter - prefix &&
               same(old.size() - suffix - kStretch, body.size() - suffix - kStretch, kStretch))
            suffix += kStretch;
        while (suffix < shorter - prefix && old[old.size() - 1 - suffix] == body[body.size() - 1 - suffix])
            ++suffix;
        const qsizetype start = prefix == 0 ? 0 : body.lastIndexOf(u'\n', prefix - 1) + 1;
        auto lineEnd = [](const QString& text, qsizetype at) {
            const qsizetype feed = text.indexOf(u'\n', at);
            return feed < 0 ? text.size() : feed;
        };
        const Counts before = countLines(old, start, lineEnd(old, old.size() - suffix));
        const Counts after = countLines(body, start, lineEnd(body, body.size() - suffix));
        Counts& counts = cached->second;
        counts.words += after.words - before.words;
        counts.tasks.done += after.tasks.done - before.tasks.done;
        counts.tasks.total += after.tasks.total - before.tasks.total;
        cached->first = body;
    }
    return cached->second;
}

// ---- The document file -------------------------------------------------------

QString ScratchpadStore::defaultFileURL() {
    return AppPaths::applicationSupport() + QStringLiteral("/scratchpad.json");
}

std::optional<ScratchpadStore::Document> ScratchpadStore::decode(const QByteArray& data) {
    const auto json = parseJson(data);
    if (!json) return std::nullopt;
    const double decodedAt = now();
    if (auto document = documentFrom(*json, decodedAt)) return document;
    if (auto notes = notesFrom(*json, decodedAt)) {
        Document document;
        document.notes = std::move(*notes);
        if (!document.notes.isEmpty()) {
            document.openTabs = {document.notes.first().id};
            document.selection = document.notes.first().id;
        }
        return document;
    }
    return std::nullopt;
}

std::optional<QByteArray> ScratchpadStore::encode(const Document& document) {
    // Keys in sorted order, written by hand so the order never depends on the map type.
    Json notes = Json::array();
    for (const Note& note : document.notes) {
        Json j = Json::object();
        j["body"] = note.body.toStdString();
        j["created"] = note.created;
        j["id"] = uuidString(note.id).toStdString();
        j["pinned"] = note.pinned;
        j["updated"] = note.updated;
        notes.push_back(std::move(j));
    }
    Json tabs = Json::array();
    for (const QUuid& id : document.openTabs) tabs.push_back(uuidString(id).toStdString());
    Json j = Json::object();
    j["notes"] = std::move(notes);
    j["openTabs"] = std::move(tabs);
    if (document.selection) j["selection"] = uuidString(*document.selection).toStdString();
    j["version"] = document.version;
    try {
        return QByteArray::fromStdString(j.dump());
    } catch (const Json::exception&) {
        return std::nullopt;  // text that is not valid UTF-8
    }
}

bool ScratchpadStore::write(const QByteArray& data, const QString& path, QString* error) {
    // Read back before it replaces the old file, never after: a notes file that
    // does not read back whole must not take the place of one that did.
    return AtomicFile::writeVerified(path, data, error);
}

// ---- Search ------------------------------------------------------------------

QList<ScratchpadStore::SearchResult> ScratchpadStore::search(const QString& query, const QList<Note>& notes) {
    const QStringList words =
        query.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty()) return {};
    QList<SearchResult> titled, others;
    for (const Note& note : notes) {
        const QString lowered = note.body.toLower();
        if (!std::all_of(words.begin(), words.end(), [&](const QString& w) { return lowered.contains(w); }))
            continue;
        SearchResult hit;
        hit.id = note.id;
        hit.title = Note::title(note.body);
        const QString loweredTitle = hit.title.toLower();
        hit.matchesTitle = std::all_of(words.begin(), words.end(),
                                       [&](const QString& w) { return loweredTitle.contains(w); });
        hit.snippet = snippet(note.body, words.first());
        (hit.matchesTitle ? titled : others).append(hit);
    }
    return titled + others;
}

QString ScratchpadStore::snippet(const QString& body, const QString& word) {
    for (const QString& raw : nonEmptyLines(body, int(body.size()))) {
        if (!raw.toLower().contains(word)) continue;
        const QString line = Markdown::trimBlanks(raw);
        const QList<qsizetype> bounds = graphemeBoundaries(line);
        const qsizetype count = bounds.size() - 1;
        if (count <= 90) return line;
        const qsizetype at = line.indexOf(word, 0, Qt::CaseInsensitive);
        if (at < 0) return line;
        const qsizetype matchIndex = std::upper_bound(bounds.begin(), bounds.end(), at) - bounds.begin() - 1;
        const qsizetype start = std::max<qsizetype>(0, matchIndex - 30);
        const qsizetype end = std::min(count, start + 90);
        QString out = line.mid(bounds[start], bounds[end] - bounds[start]);
        if (start > 0) out.prepend(QStringLiteral("…"));
        if (end < count) out.append(QStringLiteral("…"));
        return out;
    }
    return {};
}

// ---- The store ---------------------------------------------------------------

ScratchpadStore::ScratchpadStore(QString fileURL) : m_fileURL(std::move(fileURL)) {
    if (m_fileURL.isEmpty()) m_fileURL = defaultFileURL();
    load();
}

ScratchpadStore::~ScratchpadStore() { m_queue.drain(); }

void ScratchpadStore::load() {
    m_isLoading = true;
    QFile file(m_fileURL);
    if (!file.exists()) {
        const Note note = Note::fresh();
        m_notes = {note};
        m_openTabs = {note.id};
        m_selection = note.id;
        m_isLoading = false;
        return;
    }
    std::optional<Document> document;
    QByteArray bytes;
    QString reason = QStringLiteral("it is damaged");
    if (file.size() > kMaxFileBytes) {
        reason = QStringLiteral("it is far larger than a notes file can be");
    } else if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
    } else {
        bytes = file.readAll();
        if (file.error() == QFile::NoError) document = decode(bytes);
    }
    if (!document) {
        // The file stays exactly as it is; nothing is saved this session.
        m_loadFailed = true;
        m_savingDisabled = true;
        m_saveProblem =
            QStringLiteral("Your notes file couldn't be read, so changes won't be saved this session.");
        m_notes.clear();
        StoreNotice::setAside(
            storeName, m_fileURL, reason,
            QStringLiteral("Your notes start empty, and changes aren't saved until Quillmar "
                           "starts again."),
            m_fileURL);
    } else {
        m_notes = document->notes;
        for (const QUuid& id : document->openTabs)
            if (noteIndex(id) >= 0) m_openTabs.append(id);
        m_lastSaved = bytes;
        // A selection of a loaded note gets its tab; one that names no note is repaired below.
        if (document->selection && noteIndex(*document->selection) >= 0) setSelection(*document->selection);
    }
    if (m_notes.isEmpty()) m_notes.append(Note::fresh());
    if (m_openTabs.isEmpty()) m_openTabs.append(sortedNotes().first().id);
    if (!m_selection || noteIndex(*m_selection) < 0)
        m_selection = m_openTabs.isEmpty() ? std::nullopt : std::optional<QUuid>(m_openTabs.first());
    m_isLoading = false;
}

int ScratchpadStore::noteIndex(const QUuid& id) const {
    for (int i = 0; i < m_notes.size(); ++i)
        if (m_notes[i].id == id) return i;
    return -1;
}

std::optional<ScratchpadStore::Note> ScratchpadStore::note(const std::optional<QUuid>& id) const {
    if (!id) return std::nullopt;
    const int i = noteIndex(*id);
    return i < 0 ? std::nullopt : std::optional<Note>(m_notes[i]);
}

QList<ScratchpadStore::Note> ScratchpadStore::sortedNotes() const {
    QList<Note> sorted = m_notes;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Note& a, const Note& b) {
        if (a.pinned != b.pinned) return a.pinned;
        return a.updated > b.updated;
    });
    return sorted;
}

QList<ScratchpadStore::Note> ScratchpadStore::tabNotes() const {
    QList<Note> out;
    for (const QUuid& id : m_openTabs)
        if (const int i = noteIndex(id); i >= 0) out.append(m_notes[i]);
    return out;
}

ScratchpadStore::Document ScratchpadStore::document() const {
    return Document{2, m_notes, m_openTabs, m_selection};
}

void ScratchpadStore::setNotes(QList<Note> notes) {
    if (notes == m_notes) return;
    m_notes = std::move(notes);
    Q_EMIT notesChanged();
}

void ScratchpadStore::setOpenTabs(QList<QUuid> tabs) {
    if (tabs == m_openTabs) return;
    m_openTabs = std::move(tabs);
    Q_EMIT openTabsChanged();
}

void ScratchpadStore::setSaveProblem(std::optional<QString> problem) {
    if (problem == m_saveProblem) return;
    m_saveProblem = std::move(problem);
    Q_EMIT saveProblemChanged();
}

void ScratchpadStore::setSelection(std::optional<QUuid> id) {
    if (id == m_selection) return;
    m_selection = id;
    if (id && !m_openTabs.contains(*id)) insertTab(*id);
    if (!m_isLoading) scheduleSave();
    Q_EMIT selectionChanged();
}

void ScratchpadStore::insertTab(const QUuid& id) {
    QList<QUuid> tabs = m_openTabs;
    const qsizetype anchor = m_selection ? tabs.indexOf(*m_selection) : -1;
    if (anchor >= 0)
        tabs.insert(anchor + 1, id);
    else
        tabs.append(id);
    while (tabs.size() > kMaxTabs) {
        const auto victim = std::find_if(tabs.begin(), tabs.end(),
                                         [&](const QUuid& t) { return t != id && t != m_selection; });
        if (victim == tabs.end()) break;
        tabs.removeAll(QUuid(*victim));
    }
    if (m_isLoading)
        m_openTabs = std::move(tabs);
    else
        setOpenTabs(std::move(tabs));
}

ScratchpadStore::Note ScratchpadStore::add(const QString& body) {
    const Note note = Note::fresh(body);
    QList<Note> notes = m_notes;
    notes.prepend(note);
    setNotes(std::move(notes));
    setSelection(note.id);
    flushSoon();
    return note;
}

void ScratchpadStore::open(const QUuid& id) {
    if (noteIndex(id) < 0) return;
    if (!m_openTabs.contains(id)) insertTab(id);
    setSelection(id);
    flushSoon();
}

void ScratchpadStore::update(const QUuid& id, const QString& body) {
    const int i = noteIndex(id);
    if (i < 0 || m_notes[i].body == body) return;
    m_notes[i].body = body;
    m_notes[i].updated = now();
    Q_EMIT notesChanged();
    scheduleSave();
}

void ScratchpadStore::togglePin(const QUuid& id) {
    const int i = noteIndex(id);
    if (i < 0) return;
    m_notes[i].pinned = !m_notes[i].pinned;
    Q_EMIT notesChanged();
    flushSoon();
}

void ScratchpadStore::remove(const QUuid& id) {
    m_counts.remove(id);
    QList<Note> notes = m_notes;
    notes.removeIf([&](const Note& n) { return n.id == id; });
    if (notes.isEmpty()) notes.append(Note::fresh());
    setNotes(std::move(notes));
    QList<QUuid> tabs = m_openTabs;
    tabs.removeAll(id);
    setOpenTabs(std::move(tabs));
    if (m_selection == id || (m_selection && noteIndex(*m_selection) < 0))
        setSelection(m_openTabs.isEmpty() ? sortedNotes().first().id : m_openTabs.first());
    if (m_selection && !m_openTabs.contains(*m_selection)) insertTab(*m_selection);
    flushSoon();
}

void ScratchpadStore::closeTab(const QUuid& id) {
    const qsizetype i = m_openTabs.indexOf(id);
    if (i < 0) return;
    QList<QUuid> tabs = m_openTabs;
    tabs.removeAt(i);
    if (tabs.isEmpty()) tabs.append(sortedNotes().first().id);
    setOpenTabs(tabs);
    if (m_selection == id && !tabs.isEmpty()) setSelection(tabs[std::min(i, tabs.size() - 1)]);
    flushSoon();
}

void ScratchpadStore::moveTab(const QUuid& id, int offset) {
    const qsizetype i = m_openTabs.indexOf(id);
    if (i < 0) return;
    const qsizetype j = i + offset;
    if (j < 0 || j >= m_openTabs.size()) return;
    QList<QUuid> tabs = m_openTabs;
    tabs.swapItemsAt(i, j);
    setOpenTabs(std::move(tabs));
    flushSoon();
}

// ---- Saving ------------------------------------------------------------------

void ScratchpadStore::cancelSaveWork() { m_save.cancel(); }

void ScratchpadStore::scheduleSave() {
    if (!m_savingDisabled) m_save.schedule();
}

void ScratchpadStore::flushSoon() {
    if (!m_savingDisabled) m_save.schedule(0);
}

void ScratchpadStore::flush() {
    if (!m_save.isPending()) return;
    m_save.cancel();
    save(true);
}

void ScratchpadStore::startPendingSave() {
    if (!m_save.isPending()) return;
    m_save.cancel();
    save(false);
}

void ScratchpadStore::discardForRestore() {
    cancelSaveWork();
    m_savingDisabled = true;
}

void ScratchpadStore::save(bool synchronously) {
    if (m_savingDisabled) return;
    const auto encoded = encode(document());
    if (!encoded) return;
    const QByteArray bytes = *encoded;
    if (m_lastSaved && *m_lastSaved == bytes) return;
    if (bytes.size() > kMaxFileBytes) {
        // A file this large would not be read at the next start: it is not written.
        finishSave(bytes, QStringLiteral("your notes are far larger than a notes file can be"));
        return;
    }
    ++m_writes;
    const QString path = m_fileURL;
    const auto writeNow = [path, bytes] {
        QString error;
        if (write(bytes, path, &error)) return QString();
        return error.isEmpty() ? QStringLiteral("it can't be written") : error;
    };
    if (synchronously) {
        // Behind the writes already queued, so the newest bytes land last.
        QString error;
        m_queue.async([&error, writeNow] { error = writeNow(); });
        m_queue.drain();
        finishSave(bytes, error);
        return;
    }
    m_queue.async<QString>(writeNow, this, [this, bytes](QString error) { finishSave(bytes, error); });
}

void ScratchpadStore::finishSave(const QByteArray& data, const QString& error) {
    if (error.isEmpty()) {
        m_lastSaved = data;
        setSaveProblem(std::nullopt);
        StoreNotice::written(storeName);
        return;
    }
    // The notes stay here; the next change or the retry writes them.
    setSaveProblem(QStringLiteral("Couldn't save your notes. They're kept here and saving will try again."));
    StoreNotice::cannotWrite(storeName, m_fileURL, error);
    if (!m_save.isPending()) m_save.failed();
}

}  // namespace quillmar
