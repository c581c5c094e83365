#include "Features/CommandBar/Engine/EmojiIndex.h"

#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QXmlStreamReader>

namespace quillmar::CommandEmojiIndex {

using namespace Qt::StringLiterals;

namespace {

QString& annotationsPath() {
    static QString path = u"/usr/share/unicode/cldr/common/annotations/en.xml"_s;
    return path;
}

QString withoutVS16(QString text) { return text.remove(QChar(0xFE0F)); }

QString fromPoints(std::initializer_list<char32_t> points) {
    QString s;
    for (char32_t p : points) s.append(QString::fromUcs4(&p, 1));
    return s;
}

QString unicodeName(char32_t c) {
    char buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_charName(UChar32(c), U_UNICODE_CHAR_NAME, buffer, sizeof buffer, &status);
    if (U_FAILURE(status) || length <= 0) return {};
    const QString name = QString::fromLatin1(buffer, length).trimmed().toLower();
    if (name.isEmpty() || name.startsWith(u'<') || name.contains(u"variation selector"_s)) return {};
    return name;
}

std::vector<CommandEmojiEntry> build() {
    const QHash<QString, QStringList> keywords = readAnnotations(annotationsPath());
    std::vector<CommandEmojiEntry> entries;
    QSet<QString> taken;
    static const std::pair<char32_t, char32_t> ranges[] = {
        {0x00A9, 0x00AE},   {0x203C, 0x2049},   {0x2122, 0x2139},   {0x2194, 0x21AA},   {0x231A, 0x23FF},
        {0x24C2, 0x24C2},   {0x25AA, 0x25FE},   {0x2600, 0x27BF},   {0x2934, 0x2935},   {0x2B05, 0x2B55},
        {0x3030, 0x303D},   {0x3297, 0x3299},   {0x1F000, 0x1F0FF}, {0x1F170, 0x1F251}, {0x1F300, 0x1F64F},
        {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7FF}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}};
    for (const auto& [low, high] : ranges)
        for (char32_t v = low; v <= high; ++v) {
            if (!u_hasBinaryProperty(UChar32(v), UCHAR_EMOJI) ||
                u_hasBinaryProperty(UChar32(v), UCHAR_EMOJI_MODIFIER))
                continue;
            if ((v >= 0x1F3FB && v <= 0x1F3FF) || (v >= 0x1F9B0 && v <= 0x1F9B3)) continue;
            const QString name = unicodeName(v);
            if (name.isEmpty()) continue;
            const QString single = QString::fromUcs4(&v, 1);
            const QString text =
                u_hasBinaryProperty(UChar32(v), UCHAR_EMOJI_PRESENTATION) ? single : single + QChar(0xFE0F);
            if (taken.contains(text)) continue;
            taken.insert(text);
            entries.push_back({text, name, keywords.value(single)});
        }
    static const std::pair<std::initializer_list<char32_t>, const char*> sequences[] = {
        {{0x2764, 0xFE0F, 0x200D, 0x1F525}, "heart on fire"},
        {{0x2764, 0xFE0F, 0x200D, 0x1FA79}, "mending heart"},
        {{0x1F3F3, 0xFE0F, 0x200D, 0x1F308}, "rainbow flag"},
        {{0x1F3F3, 0xFE0F, 0x200D, 0x26A7, 0xFE0F}, "transgender flag"},
        {{0x1F3F4, 0x200D, 0x2620, 0xFE0F}, "pirate flag"},
        {{0x1F9D1, 0x200D, 0x1F4BB}, "technologist"},
        {{0x1F468, 0x200D, 0x1F4BB}, "man technologist"},
        {{0x1F469, 0x200D, 0x1F4BB}, "woman technologist"},
        {{0x1F9D1, 0x200D, 0x1F680}, "astronaut"},
        {{0x1F9D1, 0x200D, 0x1F373}, "cook"},
        {{0x1F9D1, 0x200D, 0x1F3A8}, "artist"},
        {{0x1F9D1, 0x200D, 0x1F3EB}, "teacher"},
        {{0x1F9D1, 0x200D, 0x2695, 0xFE0F}, "health worker"},
        {{0x1F62E, 0x200D, 0x1F4A8}, "face exhaling"},
        {{0x1F635, 0x200D, 0x1F4AB}, "face with spiral eyes"},
        {{0x1F636, 0x200D, 0x1F32B, 0xFE0F}, "face in clouds"},
        {{0x1F43B, 0x200D, 0x2744, 0xFE0F}, "polar bear"},
        {{0x1F408, 0x200D, 0x2B1B}, "black cat"},
        {{0x1F415, 0x200D, 0x1F9BA}, "service dog"},
        {{0x1F426, 0x200D, 0x1F525}, "phoenix"},
        {{0x1F34B, 0x200D, 0x1F7E9}, "lime"},
        {{0x1F642, 0x200D, 0x2194, 0xFE0F}, "head shaking no"},
        {{0x1F642, 0x200D, 0x2195, 0xFE0F}, "head nodding yes"},
        {{0x1F441, 0xFE0F, 0x200D, 0x1F5E8, 0xFE0F}, "eye in speech bubble"},
        {{0x1F937, 0x200D, 0x2642, 0xFE0F}, "man shrugging"},
        {{0x1F937, 0x200D, 0x2640, 0xFE0F}, "woman shrugging"},
        {{0x1F926, 0x200D, 0x2642, 0xFE0F}, "man facepalming"},
        {{0x1F926, 0x200D, 0x2640, 0xFE0F}, "woman facepalming"},
        {{0x1F64B, 0x200D, 0x2642, 0xFE0F}, "man raising hand"},
        {{0x1F64B, 0x200D, 0x2640, 0xFE0F}, "woman raising hand"},
        {{0x1F3C3, 0x200D, 0x2642, 0xFE0F}, "man running"},
        {{0x1F3C3, 0x200D, 0x2640, 0xFE0F}, "woman running"},
        {{0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}, "family"}};
    for (const auto& [points, name] : sequences) {
        const QString text = fromPoints(points);
        if (taken.contains(text)) continue;
        taken.insert(text);
        entries.push_back({text, QString::fromLatin1(name), keywords.value(withoutVS16(text))});
    }
    // One flag per two-letter region.
    const QString userLocale = QLocale().name();
    for (const char* const* country = uloc_getISOCountries(); country && *country; ++country) {
        const QString code = QString::fromLatin1(*country);
        if (code.size() != 2 || !code.at(0).isLetter() || !code.at(1).isLetter()) continue;
        const QByteArray localeID = "und_" + code.toLatin1();
        auto displayName = [&](const char* in) {
            UChar buffer[128];
            UErrorCode status = U_ZERO_ERROR;
            const int32_t n = uloc_getDisplayCountry(localeID.constData(), in, buffer, 128, &status);
            if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || n <= 0) return QString();
            return QString(reinterpret_cast<const QChar*>(buffer), n);
        };
        const QString english = displayName("en_US");
        if (english.isEmpty() || english == code) continue;
        const QString upper = code.toUpper();
        const QString emoji = fromPoints({char32_t(0x1F1E6 + (upper.at(0).unicode() - 'A')),
                                          char32_t(0x1F1E6 + (upper.at(1).unicode() - 'A'))});
        QStringList words{code.toLower()};
        const QString local = displayName(userLocale.toLatin1().constData()).toLower();
        if (!local.isEmpty() && local != english.toLower()) words.append(local);
        entries.push_back({emoji, u"flag "_s + english.toLower(), words});
    }
    return entries;
}

}  // namespace

QHash<QString, QStringList> readAnnotations(const QString& path) {
    QHash<QString, QStringList> map;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > (qint64(8) << 20)) return map;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"annotation") continue;
        const auto attributes = xml.attributes();
        if (attributes.hasAttribute(u"type"_s)) continue;
        const QString cp = withoutVS16(attributes.value(u"cp"_s).toString());
        QStringList words;
        for (const QString& w : xml.readElementText().split(u'|', Qt::SkipEmptyParts))
            words.append(w.trimmed().toLower());
        if (!cp.isEmpty() && !words.isEmpty()) map.insert(cp, words);
    }
    return map;
}

void setAnnotationsPath(const QString& path) { annotationsPath() = path; }

const std::vector<CommandEmojiEntry>& all() {
    static const std::vector<CommandEmojiEntry> entries = build();
    return entries;
}

const QStringList& popular() {
    static const QStringList list = [] {
        static const std::initializer_list<char32_t> rows[] = {
            {0x1F600}, {0x1F602},        {0x1F979},        {0x1F60A},        {0x1F60D}, {0x1F970},
            {0x1F618}, {0x1F60E},        {0x1F914},        {0x1F643},        {0x1F605}, {0x1F62D},
            {0x1F634}, {0x1F92F},        {0x1F973},        {0x1F62C},        {0x1F44D}, {0x1F44E},
            {0x1F44F}, {0x1F64C},        {0x1F64F},        {0x1F4AA},        {0x1F44B}, {0x1F91D},
            {0x1F440}, {0x1FAF6},        {0x2764, 0xFE0F}, {0x1F525},        {0x2728},  {0x1F389},
            {0x2705},  {0x274C},         {0x26A0, 0xFE0F}, {0x1F4A1},        {0x1F680}, {0x2B50, 0xFE0F},
            {0x1F4AF}, {0x1F937},        {0x1F926},        {0x2615, 0xFE0F}, {0x1F355}, {0x1F382},
            {0x1F308}, {0x2600, 0xFE0F}, {0x1F319},        {0x26A1, 0xFE0F}, {0x1F4CC}, {0x1F4CE}};
        QStringList out;
        for (const auto& r : rows) out.append(fromPoints(r));
        return out;
    }();
    return list;
}

}  // namespace quillmar::CommandEmojiIndex
