#include "App/SettingsFileNotice.h"

#include <QMessageBox>

namespace quillmar {

SettingsFileNotice::SettingsFileNotice(DefaultsStore& store, QObject* parent) : QObject(parent) {
    for (const DefaultsStore::Problem& problem : store.problems()) tell(problem);
    connect(&store, &DefaultsStore::problemOccurred, this, &SettingsFileNotice::tell);
}

QMessageBox* SettingsFileNotice::box() const { return m_box; }

SettingsFileNotice::~SettingsFileNotice() {
    if (m_box) m_box->deleteLater();
}

QString SettingsFileNotice::title(const DefaultsStore::Problem& problem) {
    using Kind = DefaultsStore::Problem::Kind;
    switch (problem.kind) {
        case Kind::reset: return QStringLiteral("Your settings were reset");
        case Kind::valuesSetAside: return QStringLiteral("Some settings were set aside");
        case Kind::unwritable: return QStringLiteral("Settings can't be saved");
    }
    return {};
}

QString SettingsFileNotice::message(const DefaultsStore::Problem& problem) {
    using Kind = DefaultsStore::Problem::Kind;
    switch (problem.kind) {
        case Kind::reset:
            return QStringLiteral(
                       "Quillmar couldn't read its settings file (%1), so it started with the default "
                       "settings. The old file is kept as %2.")
                .arg(problem.detail, problem.path);
        case Kind::valuesSetAside:
            return QStringLiteral(
                       "These settings were far larger than any Quillmar stores and were left out of the "
                       "settings file: %1. A copy of the whole old file is kept as %2.")
                .arg(problem.detail, problem.path);
        case Kind::unwritable:
            return QStringLiteral(
                       "Quillmar can't write %1 (%2). Changes you make now are lost when Quillmar quits.")
                .arg(problem.path, problem.detail);
    }
    return {};
}

void SettingsFileNotice::tell(const DefaultsStore::Problem& problem) {
    if (!m_told.insert(problem.kind).second) return;
    // One window at a time; a newer problem replaces the older notice's text.
    if (!m_box) {
        m_box = new QMessageBox(QMessageBox::Warning, {}, {}, QMessageBox::Ok);
        m_box->setObjectName(QStringLiteral("settingsFileNotice"));
        m_box->setAttribute(Qt::WA_DeleteOnClose);
        m_box->setWindowModality(Qt::NonModal);
        m_box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    m_box->setWindowTitle(QStringLiteral("Quillmar"));
    m_box->setText(title(problem));
    m_box->setInformativeText(message(problem));
    m_box->show();
    m_box->raise();
}

}  // namespace quillmar
