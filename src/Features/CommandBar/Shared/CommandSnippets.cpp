#include "Features/CommandBar/Shared/CommandSnippets.h"

namespace quillmar::CommandSnippets {

namespace {
struct Hooks {
    std::function<std::vector<CommandSnippetRecord>()> list;
    std::function<QString(const QString&)> expand;
};
Hooks& hooks() {
    static Hooks h;
    return h;
}
}  // namespace

std::vector<CommandSnippetRecord> list() {
    return hooks().list ? hooks().list() : std::vector<CommandSnippetRecord>{};
}
QString expand(const QString& text) { return hooks().expand ? hooks().expand(text) : text; }
void install(std::function<std::vector<CommandSnippetRecord>()> l, std::function<QString(const QString&)> e) {
    hooks() = {std::move(l), std::move(e)};
}

}  // namespace quillmar::CommandSnippets
