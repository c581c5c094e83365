#pragma once

#include <QString>
#include <QUuid>
#include <functional>
#include <vector>

namespace quillmar {

/// What the command bar needs of the snippet library: the snippets in library
/// order, and the expansion of a snippet's placeholders. The snippets area installs
/// both; until it does, the bar offers no snippets.
struct CommandSnippetRecord {
    QUuid id;
    QString trigger;
    QString text;
};

namespace CommandSnippets {
/// The library's snippets; empty when no library is installed.
std::vector<CommandSnippetRecord> list();
/// The text with its placeholders replaced (unchanged without an expander).
QString expand(const QString& text);
void install(std::function<std::vector<CommandSnippetRecord>()> list,
             std::function<QString(const QString&)> expand);
}  // namespace CommandSnippets

}  // namespace quillmar
