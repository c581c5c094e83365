#include "Platform/TextRecognition/HostTextRecognition.h"

#include "Base/LoadableLibrary.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace quillmar::Platform {

namespace {

const LoadableLibrary::Loaded<TextRecognition>& library() {
    static const auto s_loaded =
        LoadableLibrary::load<TextRecognition>(u"quillmar-recognition"_s, "quillmarTextRecognition",
                                               u"The text recognition library can't be loaded (%1)."_s);
    return s_loaded;
}

}  // namespace

TextRecognition* HostTextRecognition::loaded() const { return library().library; }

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
