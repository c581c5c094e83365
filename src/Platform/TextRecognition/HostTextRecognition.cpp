#include "Platform/TextRecognition/HostTextRecognition.h"

#include "Base/LoadableLibrary.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace quillmar::Platform {

namespace {

struct Loaded {
    TextRecognition* recognition = nullptr;
    QString reason;
};

const Loaded& library() {
    static const Loaded s_loaded = [] {
        Loaded out;
        QString why;
        using Entry = TextRecognition* (*)();
        if (auto entry = reinterpret_cast<Entry>(
                LoadableLibrary::resolve(u"quillmar-recognition"_s, "quillmarTextRecognition", &why)))
            out.recognition = entry();
        if (!out.recognition) {
            out.reason = u"The text recognition library can't be loaded (%1)."_s.arg(why);
            qWarning().noquote() << out.reason;
        }
        return out;
    }();
    return s_loaded;
}

}  // namespace

TextRecognition* HostTextRecognition::loaded() const { return library().recognition; }

std::optional<std::vector<TextObservation>> HostTextRecognition::recognizeText(const QImage& image,
                                                                               RecognitionLevel level) {
    TextRecognition* recognition = loaded();
    return recognition ? recognition->recognizeText(image, level) : std::nullopt;
}

std::optional<QStringList> HostTextRecognition::detectCodes(const QImage& image) {
    TextRecognition* recognition = loaded();
    return recognition ? recognition->detectCodes(image) : std::nullopt;
}

QString HostTextRecognition::unavailableReason() const { return library().reason; }

}  // namespace quillmar::Platform
