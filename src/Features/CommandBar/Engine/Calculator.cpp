#include "Features/CommandBar/Engine/Calculator.h"

#include <unicode/uchar.h>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <cmath>
#include <memory>
#include <variant>
#include <vector>

namespace quillmar::CommandCalculator {

using namespace Qt::StringLiterals;

namespace {

enum class Failure { unknown, syntax, domain, tooComplex };
struct Fail {
    Failure kind;
};

struct Token {
    enum class Kind { number, identifier, symbol } kind;
    double number = 0;
    QString word;
    QChar symbol;
};

// Characters of the query as grapheme clusters.
std::vector<QString> characters(const QString& text) {
    std::vector<QString> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        out.push_back(text.mid(start, end - start));
        start = end;
    }
    return out;
}

char32_t firstPoint(const QString& c) {
    const QList<uint> points = c.toUcs4();
    return points.isEmpty() ? 0 : char32_t(points.front());
}
bool isNumeric(const QString& c) {
    const char32_t p = firstPoint(c);
    return p && u_getIntPropertyValue(UChar32(p), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool isAsciiDigit(const QString& c) { return c.size() == 1 && c.at(0) >= u'0' && c.at(0) <= u'9'; }
bool isLetterChar(const QString& c) { return u_isUAlphabetic(UChar32(firstPoint(c))); }
bool isGreek(const QString& c) { return c == u"π" || c == u"τ" || c == u"φ"; }
bool isWhiteChar(const QString& c) {
    const char32_t p = firstPoint(c);
    return u_isUWhiteSpace(UChar32(p)) || c == QLatin1String("\r\n");
}

bool looksLikeDateOrTime(const QString& text) {
    if (text.contains(u' ')) return false;
    std::vector<QString> runs;
    QString separators, run;
    for (const QString& c : characters(text)) {
        if (isNumeric(c)) {
            run += c;
        } else {
            if (!run.isEmpty()) runs.push_back(run);
            run.clear();
            separators += c;
        }
    }
    if (!run.isEmpty()) runs.push_back(run);
    for (const QString& r : runs)
        for (QChar ch : r)
            if (ch.unicode() >= 0x80) return false;
    if (separators == QLatin1String(":"))
        return runs.size() == 2 && runs[1].size() == 2 && runs[0].size() <= 2;
    if (runs.size() == 3) {
        if (separators.isEmpty()) return false;
        const QChar s = separators.at(0);
        for (QChar ch : separators)
            if (ch != s) return false;
        if (s != u'-' && s != u'/' && s != u'.') return false;
        bool shortRun = false;
        for (const QString& r : runs) {
            if (r.size() < 1 || r.size() > 4) return false;
            if (r.size() < 3) shortRun = true;
        }
        return shortRun;
    }
    return false;
}

double readNumber(const std::vector<QString>& c, size_t& i, bool allowsGrouping) {
    const size_t n = c.size();
    if (c[i] == u"0" && i + 1 < n &&
        (c[i + 1] == u"x" || c[i + 1] == u"X" || c[i + 1] == u"b" || c[i + 1] == u"B")) {
        const int radix = (c[i + 1] == u"x" || c[i + 1] == u"X") ? 16 : 2;
        size_t j = i + 2;
        QString digits;
        while (j < n && c[j].size() == 1 && std::isxdigit(c[j].at(0).toLatin1()) &&
               c[j].at(0).unicode() < 0x80)
            digits += c[j++];
        bool ok = false;
        const qulonglong v = digits.toULongLong(&ok, radix);
        if (digits.isEmpty() || !ok) throw Fail{Failure::syntax};
        i = j;
        return double(v);
    }
    QString literal;
    bool dot = false;
    size_t j = i;
    while (j < n) {
        const QString& ch = c[j];
        if (isAsciiDigit(ch)) {
            literal += ch;
        } else if (ch == u"." && !dot) {
            dot = true;
            literal += ch;
        } else if (ch == u"_") {
        } else if (ch == u"," && allowsGrouping && !dot && j > i && isNumeric(c[j - 1]) && j + 3 < n + 0 &&
                   isNumeric(c[j + 1]) && isNumeric(c[j + 2]) && isNumeric(c[j + 3]) &&
                   (j + 4 >= n || !isNumeric(c[j + 4]))) {
        } else {
            break;
        }
        ++j;
    }
    if (j < n && (c[j] == u"e" || c[j] == u"E")) {
        size_t k = j + 1;
        QString exponent = QStringLiteral("e");
        if (k < n && (c[k] == u"+" || c[k] == u"-")) exponent += c[k++];
        const size_t digitsStart = k;
        while (k < n && isAsciiDigit(c[k])) exponent += c[k++];
        if (k > digitsStart) {
            literal += exponent;
            j = k;
        }
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(literal, &ok);
    if (!ok || literal.isEmpty()) throw Fail{Failure::syntax};
    i = j;
    return value;
}

std::vector<Token> tokenize(const QString& text) {
    const std::vector<QString> c = characters(text);
    const bool grouping = !text.contains(u'(');
    std::vector<Token> tokens;
    size_t i = 0;
    auto symbol = [&](QChar s) { tokens.push_back({Token::Kind::symbol, 0, {}, s}); };
    while (i < c.size()) {
        const QString& ch = c[i];
        if (isWhiteChar(ch)) {
            ++i;
        } else if (isNumeric(ch) || (ch == u"." && i + 1 < c.size() && isNumeric(c[i + 1]))) {
            const double v = readNumber(c, i, grouping);
            tokens.push_back({Token::Kind::number, v, {}, {}});
        } else if (ch == u"√") {
            tokens.push_back({Token::Kind::identifier, 0, QStringLiteral("sqrt"), {}});
            ++i;
        } else if (isLetterChar(ch) || isGreek(ch)) {
            QString word;
            while (i < c.size() && (isLetterChar(c[i]) || isNumeric(c[i]) || isGreek(c[i]))) word += c[i++];
            word = word.toLower();
            if (word == u"x" && !tokens.empty())
                symbol(u'*');
            else if (word == u"mod")
                symbol(u'%');
            else if (word == u"of" || word == u"times")
                symbol(u'*');
            else if (word == u"plus")
                symbol(u'+');
            else if (word == u"minus")
                symbol(u'-');
            else
                tokens.push_back({Token::Kind::identifier, 0, word, {}});
        } else {
            const QChar s = ch.size() == 1 ? ch.at(0) : QChar();
            switch (s.unicode()) {
                case '+':
                case '-':
                case '/':
                case '^':
                case '%':
                case '(':
                case ')':
                case ',':
                case '!':
                case 0xB0: symbol(s); break;
                case '*':
                    if (i + 1 < c.size() && c[i + 1] == u"*") {
                        symbol(u'^');
                        ++i;
                    } else {
                        symbol(u'*');
                    }
                    break;
                case 0xD7:
                case 0xB7:
                case 0x2219: symbol(u'*'); break;
                case 0xF7:
                case 0x2215: symbol(u'/'); break;
                case 0x2212:
                case 0x2013: symbol(u'-'); break;
                case '[':
                case '{': symbol(u'('); break;
                case ']':
                case '}': symbol(u')'); break;
                default: throw Fail{Failure::syntax};
            }
            ++i;
        }
    }
    return tokens;
}

struct Node;
using NodePtr = std::unique_ptr<Node>;
struct Node {
    enum class Kind { number, constant, negate, percent, factorial, degrees, binary, call } kind;
    double value = 0;
    QChar op;
    QString name;
    std::vector<NodePtr> children;

    bool isCalculation() const {
        if (kind == Kind::number || kind == Kind::constant) return false;
        if (kind == Kind::negate) return children[0]->isCalculation();
        return true;
    }
};

NodePtr leaf(Node::Kind k, double v) {
    auto n = std::make_unique<Node>();
    n->kind = k;
    n->value = v;
    return n;
}
NodePtr unaryNode(Node::Kind k, NodePtr child) {
    auto n = std::make_unique<Node>();
    n->kind = k;
    n->children.push_back(std::move(child));
    return n;
}
NodePtr binaryNode(QChar op, NodePtr a, NodePtr b) {
    auto n = std::make_unique<Node>();
    n->kind = Node::Kind::binary;
    n->op = op;
    n->children.push_back(std::move(a));
    n->children.push_back(std::move(b));
    return n;
}

const QHash<QString, double>& constants() {
    static const QHash<QString, double> table = {
        {QStringLiteral("pi"), 3.141592653589793}, {QStringLiteral("π"), 3.141592653589793},
        {QStringLiteral("e"), 2.718281828459045},  {QStringLiteral("tau"), 6.283185307179586},
        {QStringLiteral("τ"), 6.283185307179586},  {QStringLiteral("phi"), 1.618033988749895},
        {QStringLiteral("φ"), 1.618033988749895}};
    return table;
}
const QSet<QString>& functions() {
    static const QSet<QString> names = {
        u"sqrt"_s,  u"cbrt"_s, u"abs"_s,  u"sin"_s, u"cos"_s, u"tan"_s,  u"asin"_s,  u"acos"_s, u"atan"_s,
        u"sinh"_s,  u"cosh"_s, u"tanh"_s, u"ln"_s,  u"log"_s, u"log2"_s, u"log10"_s, u"exp"_s,  u"round"_s,
        u"floor"_s, u"ceil"_s, u"min"_s,  u"max"_s, u"pow"_s, u"fact"_s, u"deg"_s,   u"rad"_s};
    return names;
}

struct Parser {
    const std::vector<Token>& tokens;
    size_t index = 0;
    int nesting = 0;

    const Token* peek() const { return index < tokens.size() ? &tokens[index] : nullptr; }
    bool isSymbol(QChar s) const {
        const Token* t = peek();
        return t && t->kind == Token::Kind::symbol && t->symbol == s;
    }
    bool startsOperand(const Token* t) const {
        return t && (t->kind != Token::Kind::symbol || t->symbol == u'(');
    }
    struct Level {
        Parser& p;
        explicit Level(Parser& parser) : p(parser) {
            if (++p.nesting > 63) throw Fail{Failure::tooComplex};
        }
        ~Level() { --p.nesting; }
    };

    NodePtr expression() {
        Level level(*this);
        NodePtr left = term();
        while (isSymbol(u'+') || isSymbol(u'-')) {
            const QChar op = tokens[index++].symbol;
            left = binaryNode(op, std::move(left), term());
        }
        return left;
    }
    NodePtr term() {
        NodePtr left = unary();
        for (;;) {
            if (isSymbol(u'*') || isSymbol(u'/') || isSymbol(u'%')) {
                const QChar op = tokens[index++].symbol;
                left = binaryNode(op, std::move(left), unary());
            } else if (startsOperand(peek())) {
                NodePtr factor = postfix();
                if (isSymbol(u'^')) {
                    ++index;
                    factor = binaryNode(u'^', std::move(factor), unary());
                }
                left = binaryNode(u'*', std::move(left), std::move(factor));
            } else {
                return left;
            }
        }
    }
    NodePtr unary() {
        Level level(*this);
        if (isSymbol(u'-')) {
            ++index;
            return unaryNode(Node::Kind::negate, unary());
        }
        if (isSymbol(u'+')) {
            ++index;
            return unary();
        }
        return power();
    }
    NodePtr power() {
        NodePtr base = postfix();
        if (isSymbol(u'^')) {
            ++index;
            return binaryNode(u'^', std::move(base), unary());
        }
        return base;
    }
    NodePtr postfix() {
        NodePtr node = primary();
        for (;;) {
            if (isSymbol(u'!')) {
                ++index;
                node = unaryNode(Node::Kind::factorial, std::move(node));
            } else if (isSymbol(QChar(0xB0))) {
                ++index;
                node = unaryNode(Node::Kind::degrees, std::move(node));
            } else if (isSymbol(u'%')) {
                // A "%" followed by an operand is the remainder operator.
                const Token* next = index + 1 < tokens.size() ? &tokens[index + 1] : nullptr;
                if (startsOperand(next)) return node;
                ++index;
                node = unaryNode(Node::Kind::percent, std::move(node));
            } else {
                return node;
            }
        }
    }
    void closeGroup() {
        if (isSymbol(u')')) {
            ++index;
            return;
        }
        if (peek()) throw Fail{Failure::syntax};
    }
    NodePtr primary() {
        const Token* t = peek();
        if (!t) throw Fail{Failure::syntax};
        if (t->kind == Token::Kind::number) {
            ++index;
            return leaf(Node::Kind::number, t->number);
        }
        if (t->kind == Token::Kind::identifier) {
            const QString word = t->word;
            ++index;
            if (functions().contains(word)) {
                auto call = std::make_unique<Node>();
                call->kind = Node::Kind::call;
                call->name = word;
                if (isSymbol(u'(')) {
                    ++index;
                    if (isSymbol(u')')) {
                        ++index;
                        return call;
                    }
                    call->children.push_back(expression());
                    while (isSymbol(u',')) {
                        ++index;
                        call->children.push_back(expression());
                    }
                    closeGroup();
                    return call;
                }
                call->children.push_back(postfix());
                return call;
            }
            auto c = constants().constFind(word);
            if (c != constants().constEnd()) return leaf(Node::Kind::constant, *c);
            throw Fail{Failure::unknown};
        }
        if (t->symbol == u'(') {
            ++index;
            NodePtr inner = expression();
            closeGroup();
            return inner;
        }
        throw Fail{Failure::syntax};
    }
};

double roundHalfAway(double x) { return std::round(x); }

double callFunction(const QString& name, const std::vector<double>& a) {
    auto need = [&](size_t n) {
        if (a.size() != n) throw Fail{Failure::syntax};
    };
    auto positive = [](double x) {
        if (x <= 0) throw Fail{Failure::domain};
    };
    if (name == u"sqrt") {
        need(1);
        if (a[0] < 0) throw Fail{Failure::domain};
        return std::sqrt(a[0]);
    }
    if (name == u"cbrt") return need(1), std::cbrt(a[0]);
    if (name == u"abs") return need(1), std::fabs(a[0]);
    if (name == u"sin") return need(1), std::sin(a[0]);
    if (name == u"cos") return need(1), std::cos(a[0]);
    if (name == u"tan") return need(1), std::tan(a[0]);
    if (name == u"asin") return need(1), std::asin(a[0]);
    if (name == u"acos") return need(1), std::acos(a[0]);
    if (name == u"atan") return need(1), std::atan(a[0]);
    if (name == u"sinh") return need(1), std::sinh(a[0]);
    if (name == u"cosh") return need(1), std::cosh(a[0]);
    if (name == u"tanh") return need(1), std::tanh(a[0]);
    if (name == u"ln") return need(1), positive(a[0]), std::log(a[0]);
    if (name == u"log") {
        if (a.size() == 1) return positive(a[0]), std::log10(a[0]);
        need(2);
        positive(a[0]);
        positive(a[1]);
        if (a[1] == 1) throw Fail{Failure::domain};
        return std::log(a[0]) / std::log(a[1]);
    }
    if (name == u"log2") return need(1), positive(a[0]), std::log2(a[0]);
    if (name == u"log10") return need(1), positive(a[0]), std::log10(a[0]);
    if (name == u"exp") return need(1), std::exp(a[0]);
    if (name == u"round") {
        if (a.size() == 1) return roundHalfAway(a[0]);
        need(2);
        const double p = std::clamp(roundHalfAway(a[1]), 0.0, 12.0);
        const double scale = std::pow(10.0, p);
        return roundHalfAway(a[0] * scale) / scale;
    }
    if (name == u"floor") return need(1), std::floor(a[0]);
    if (name == u"ceil") return need(1), std::ceil(a[0]);
    if (name == u"min" || name == u"max") {
        if (a.empty()) throw Fail{Failure::syntax};
        double v = a[0];
        for (double x : a) v = name == u"min" ? std::min(v, x) : std::max(v, x);
        return v;
    }
    if (name == u"pow") return need(2), std::pow(a[0], a[1]);
    if (name == u"fact") {
        need(1);
        const double x = a[0];
        if (x != std::floor(x) || x < 0 || x > 170) throw Fail{Failure::domain};
        double r = 1;
        for (int i = 2; i <= int(x); ++i) r *= i;
        return r;
    }
    if (name == u"deg") return need(1), a[0] * 180.0 / M_PI;
    if (name == u"rad") return need(1), a[0] * M_PI / 180.0;
    throw Fail{Failure::unknown};
}

double evaluateNode(const Node& node, int depth) {
    if (depth > 199) throw Fail{Failure::tooComplex};
    switch (node.kind) {
        case Node::Kind::number:
        case Node::Kind::constant: return node.value;
        case Node::Kind::negate: return -evaluateNode(*node.children[0], depth + 1);
        case Node::Kind::percent: return evaluateNode(*node.children[0], depth + 1) / 100.0;
        case Node::Kind::factorial:
            return callFunction(QStringLiteral("fact"), {evaluateNode(*node.children[0], depth + 1)});
        case Node::Kind::degrees: return evaluateNode(*node.children[0], depth + 1) * M_PI / 180.0;
        case Node::Kind::binary: {
            const double a = evaluateNode(*node.children[0], depth + 1);
            const Node& right = *node.children[1];
            if ((node.op == u'+' || node.op == u'-') && right.kind == Node::Kind::percent) {
                const double p = evaluateNode(*right.children[0], depth + 2);
                return node.op == u'+' ? a + a * p / 100.0 : a - a * p / 100.0;
            }
            const double b = evaluateNode(right, depth + 1);
            switch (node.op.unicode()) {
                case '+': return a + b;
                case '-': return a - b;
                case '*': return a * b;
                case '/':
                    if (b == 0) throw Fail{Failure::domain};
                    return a / b;
                case '%':
                    if (b == 0) throw Fail{Failure::domain};
                    return std::fmod(a, b);
                case '^': return std::pow(a, b);
                default: throw Fail{Failure::syntax};
            }
        }
        case Node::Kind::call: {
            std::vector<double> args;
            for (const NodePtr& child : node.children) args.push_back(evaluateNode(*child, depth + 1));
            return callFunction(node.name, args);
        }
    }
    throw Fail{Failure::syntax};
}

}  // namespace

QString format(double value, bool grouped) {
    if (value == 0) return QStringLiteral("0");
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e15 || magnitude < 1e-9)
        return QString::asprintf("%.10g", value).replace(QLatin1String("e+"), QLatin1String("e"));
    // 12 significant digits, trailing zeros dropped.
    const int exponent = int(std::floor(std::log10(magnitude)));
    const int decimals = std::clamp(11 - exponent, 0, 20);
    QString plain = QString::number(value, 'f', decimals);
    if (plain.contains(u'.')) {
        while (plain.endsWith(u'0')) plain.chop(1);
        if (plain.endsWith(u'.')) plain.chop(1);
    }
    if (!grouped) return plain;
    QLocale locale;
    const qsizetype dot = plain.indexOf(u'.');
    const int places = dot < 0 ? 0 : int(plain.size() - dot - 1);
    return locale.toString(plain.toDouble(), 'f', places);
}

std::optional<Result> evaluate(const QString& query) {
    QString text = query;
    qsizetype s = 0, e = text.size();
    while (s < e &&
           (text.at(s) == u' ' || text.at(s) == u'\t' || text.at(s).category() == QChar::Separator_Space))
        ++s;
    while (e > s && (text.at(e - 1) == u' ' || text.at(e - 1) == u'\t' ||
                     text.at(e - 1).category() == QChar::Separator_Space))
        --e;
    const QString trimmed = text.mid(s, e - s);
    if (trimmed.isEmpty() || characters(trimmed).size() > 240) return std::nullopt;
    QString body = trimmed;
    if (body.startsWith(u'=')) body.remove(0, 1);
    if (body.endsWith(u'=')) body.chop(1);
    if (body.contains(u'=')) return std::nullopt;
    if (looksLikeDateOrTime(body)) return std::nullopt;
    try {
        const std::vector<Token> tokens = tokenize(body);
        if (tokens.empty()) return std::nullopt;
        Parser parser{tokens};
        NodePtr tree = parser.expression();
        if (parser.index != tokens.size()) return std::nullopt;
        if (!tree->isCalculation() && !trimmed.startsWith(u'=')) return std::nullopt;
        const double value = evaluateNode(*tree, 0);
        if (!std::isfinite(value)) return std::nullopt;
        return Result{value, format(value, true), format(value, false)};
    } catch (const Fail&) {
        return std::nullopt;
    }
}

}  // namespace quillmar::CommandCalculator
