#include "effects/render/Program.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/StringUtils.h"
#include "effects/render/Context.h"

namespace SaffraFilter {

namespace {

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }
uint64_t saturatingProduct(uint64_t a, uint64_t b) { return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b; }

bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// One token of a shader text. Preprocessor lines become their own runs of
// tokens, closed on both sides by a kEnd, so a macro's body is read as the
// text it expands to and never runs into its neighbours.
struct Token {
    enum Kind : uint8_t { kName, kInteger, kOther, kEnd } kind;
    std::string text;
    uint64_t value = 0;     // kInteger
    bool overflow = false;  // kInteger: past 64 bits
};

// An integer literal of GLSL (decimal, octal or hex, an optional u suffix)
// at `i`; a float literal is kOther. `i` moves past it.
Token readNumber(const std::string& t, size_t& i) {
    const size_t from = i;
    bool isFloat = false;
    const bool hex = t.compare(i, 2, "0x") == 0 || t.compare(i, 2, "0X") == 0;
    if (hex) i += 2;
    while (i < t.size()) {
        const char c = t[i];
        if (isNameChar(c)) {
            if (!hex && (c == 'e' || c == 'E')) {
                isFloat = true;
                if (i + 1 < t.size() && (t[i + 1] == '+' || t[i + 1] == '-')) ++i;
            } else if (!hex && (c == 'f' || c == 'F')) {
                isFloat = true;
            }
            ++i;
        } else if (c == '.') {
            isFloat = true, ++i;
        } else {
            break;
        }
    }
    Token token{Token::kOther, t.substr(from, i - from)};
    if (isFloat) return token;
    std::string digits = token.text;
    while (!digits.empty() && (digits.back() == 'u' || digits.back() == 'U')) digits.pop_back();
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(digits.c_str(), &end, 0);
    if (digits.empty() || *end != '\0') return token;  // a malformed literal
    token.kind = Token::kInteger;
    token.value = v;
    token.overflow = errno == ERANGE;
    return token;
}

// The tokens of `line` (no comments, no newlines) appended to `out`.
void tokenize(const std::string& line, std::vector<Token>& out) {
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            ++i;
        } else if (isNameStart(c)) {
            const size_t from = i;
            while (i < line.size() && isNameChar(line[i])) ++i;
            out.push_back({Token::kName, line.substr(from, i - from)});
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 ||
                   (c == '.' && i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1])) != 0)) {
            out.push_back(readNumber(line, i));
        } else if ((c == '<' || c == '>') && i + 1 < line.size() && line[i + 1] == c) {
            out.push_back({Token::kOther, line.substr(i, 2)});
            i += 2;
        } else {
            out.push_back({Token::kOther, std::string(1, c)});
            ++i;
        }
    }
}

// The text without comments, its continued lines joined, split in lines.
std::vector<std::string> logicalLines(const std::string& t) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '\\' && i + 1 < t.size() && t[i + 1] == '\n') {
            ++i;
        } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '/') {
            while (i + 1 < t.size() && t[i + 1] != '\n') ++i;
        } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
            const size_t end = t.find("*/", i + 2);
            i = end == std::string::npos ? t.size() : end + 1;
            lines.back() += ' ';
        } else if (c == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

// The integer constants a shader defines ("#define N 4000", "const int N =
// M * 2000;"), each as the expressions it is defined by, evaluated when an
// array size names it. A name defined more than once counts as the largest
// of its values; one the check cannot read (a macro with parameters, a
// constant array or float) has no value.
class ShaderConstants {
public:
    void define(const std::string& name, std::vector<Token> expression) {
        definitions_[name].push_back(std::move(expression));
    }
    void defineUnknown(const std::string& name) { definitions_[name].clear(), unknown_.insert(name); }
    bool knows(const std::string& name) const { return definitions_.count(name) != 0; }

    // The value of the tokens [from, to), nullopt when it is not an integer
    // expression of literals and constants that the check can evaluate.
    std::optional<int64_t> evaluate(const std::vector<Token>& tokens, size_t from, size_t to) {
        Parser p{*this, tokens, from, to};
        const std::optional<int64_t> v = p.expression(0);
        return p.at == to ? v : std::nullopt;
    }

private:
    static constexpr int kMaxDepth = 64;

    std::optional<int64_t> value(const std::string& name, int depth) {
        if (unknown_.count(name) != 0 || depth > kMaxDepth) return std::nullopt;
        if (const auto known = values_.find(name); known != values_.end()) return known->second;
        const auto found = definitions_.find(name);
        if (found == definitions_.end() || found->second.empty() || !evaluating_.insert(name).second)
            return std::nullopt;  // not a constant, or defined by itself
        std::optional<int64_t> largest;
        for (const std::vector<Token>& e : found->second) {
            Parser p{*this, e, 0, e.size(), depth + 1};
            const std::optional<int64_t> v = p.expression(0);
            if (!v || p.at != e.size()) {
                largest.reset();
                break;
            }
            largest = largest ? std::max(*largest, *v) : *v;
        }
        evaluating_.erase(name);
        if (!largest)
            unknown_.insert(name);
        else
            values_[name] = *largest;
        return largest;
    }

    // Precedence climbing over + - * / % << >> & ^ | and unary + - ~ in
    // 64-bit signed arithmetic; an overflow or a division by zero is no value.
    struct Parser {
        ShaderConstants& names;
        const std::vector<Token>& t;
        size_t at, end;
        int depth = 0;

        bool is(const char* op) const { return at < end && t[at].kind == Token::kOther && t[at].text == op; }
        static int precedence(const std::string& op) {
            if (op == "*" || op == "/" || op == "%") return 5;
            if (op == "+" || op == "-") return 4;
            if (op == "<<" || op == ">>") return 3;
            if (op == "&") return 2;
            if (op == "^") return 1;
            if (op == "|") return 0;
            return -1;
        }
        std::optional<int64_t> primary() {
            if (at >= end || ++depth > kMaxDepth) return std::nullopt;
            const Token& k = t[at++];
            std::optional<int64_t> v;
            if (k.kind == Token::kInteger && !k.overflow && k.value <= uint64_t(INT64_MAX)) {
                v = static_cast<int64_t>(k.value);
            } else if (k.kind == Token::kName) {
                v = names.value(k.text, depth);
            } else if (k.kind == Token::kOther && k.text == "(") {
                v = expression(0);
                if (!is(")")) return std::nullopt;
                ++at;
            } else if (k.kind == Token::kOther && (k.text == "-" || k.text == "+" || k.text == "~")) {
                v = primary();
                if (v && k.text == "-") v = *v == INT64_MIN ? std::nullopt : std::optional<int64_t>(-*v);
                if (v && k.text == "~") v = ~*v;
            }
            --depth;
            return v;
        }
        std::optional<int64_t> expression(int minPrecedence) {
            std::optional<int64_t> left = primary();
            while (left && at < end && t[at].kind == Token::kOther) {
                const std::string op = t[at].text;
                const int p = precedence(op);
                if (p < minPrecedence) break;
                ++at;
                const std::optional<int64_t> right = expression(p + 1);
                if (!right) return std::nullopt;
                left = apply(op, *left, *right);
            }
            return left;
        }
        static std::optional<int64_t> apply(const std::string& op, int64_t a, int64_t b) {
            int64_t r = 0;
            if (op == "*") return __builtin_mul_overflow(a, b, &r) ? std::nullopt : std::optional<int64_t>(r);
            if (op == "+") return __builtin_add_overflow(a, b, &r) ? std::nullopt : std::optional<int64_t>(r);
            if (op == "-") return __builtin_sub_overflow(a, b, &r) ? std::nullopt : std::optional<int64_t>(r);
            if (op == "/" || op == "%") {
                if (b == 0 || (a == INT64_MIN && b == -1)) return std::nullopt;
                return op == "/" ? a / b : a % b;
            }
            if (op == "<<" || op == ">>") {
                if (b < 0 || b > 62 || a < 0) return std::nullopt;
                if (op == ">>") return a >> b;
                return a > (INT64_MAX >> b) ? std::nullopt : std::optional<int64_t>(a << b);
            }
            if (op == "&") return a & b;
            if (op == "^") return a ^ b;
            return a | b;
        }
    };

    std::map<std::string, std::vector<std::vector<Token>>> definitions_;
    std::map<std::string, int64_t> values_;
    std::set<std::string> unknown_;
    std::set<std::string> evaluating_;
};

// What expanding a shader's macros may take: how deep macros may expand
// within each other (and arguments within arguments), and how many steps
// (an expansion, a token put in its place) all of them may take. A macro
// defined by two uses of the one before it doubles with each level: thirty
// levels of empty ones take a billion expansions and leave no text.
constexpr int kMaxMacroDepth = 64;
constexpr uint64_t kMaxMacroSteps = uint64_t(1) << 20;

// The shader's macros expanded as its compiler expands them: an object-like
// macro by its body, a macro with parameters by its body with the
// arguments (expanded first, but not next to ##) in their places, ## pasting
// its neighbours; the result read again for more macros, a macro's own name
// in it left alone (each token knows the macros it came out of). Directives
// take effect where they stand. Conditional blocks are not evaluated: every
// branch's text counts, and a name defined more than once expands at each
// use to its largest definition (the largest value when all of them are
// integer expressions, else the longest text).
class MacroExpander {
public:
    struct Macro {
        bool function = false;
        std::vector<std::string> params;
        std::vector<Token> body;
    };
    // A directive in the token stream: its index among the definitions.
    static constexpr uint32_t kDirective = UINT32_MAX;

    // The definitions in the order of the text; the stream names them by
    // kEnd tokens whose value is their index.
    std::vector<std::pair<std::string, Macro>> definitions;

    // Expands `stream`; false with the reason in `problem` when a bound is
    // passed.
    bool run(const std::vector<Token>& stream, std::vector<Token>& out, std::string& problem) {
        std::vector<Item> input;
        input.reserve(stream.size());
        for (auto t = stream.rbegin(); t != stream.rend(); ++t) input.push_back({*t, 0});
        return expand(input, out, 0, true) || (problem = problem_, false);
    }

private:
    struct Item {
        Token token;
        uint32_t hide;  // the macros it came out of: a node of hides_, 0 for none
    };
    struct Hide {
        uint32_t parent;
        const std::string* name;  // a key of macros_
        int depth;
    };

    bool hidden(uint32_t h, const std::string& name) const {
        for (; h != 0; h = hides_[h - 1].parent)
            if (*hides_[h - 1].name == name) return true;
        return false;
    }
    int depthOf(uint32_t h) const { return h == 0 ? 0 : hides_[h - 1].depth; }
    uint32_t with(uint32_t h, const std::string& name) {
        hides_.push_back({h, &name, depthOf(h) + 1});
        return uint32_t(hides_.size());
    }
    // The macros both came out of (a call's name and its closing parenthesis).
    uint32_t common(uint32_t a, uint32_t b) {
        std::vector<const std::string*> names;
        for (uint32_t h = a; h != 0; h = hides_[h - 1].parent)
            if (hidden(b, *hides_[h - 1].name)) names.push_back(hides_[h - 1].name);
        uint32_t out = 0;
        for (auto n = names.rbegin(); n != names.rend(); ++n) out = with(out, **n);
        return out;
    }

    bool fail(const std::string& why) {
        problem_ = why;
        return false;
    }
    bool step(uint64_t n = 1) {
        steps_ += n;
        return steps_ <= kMaxMacroSteps ||
               fail("the shader's macros take more than " + std::to_string(kMaxMacroSteps) + " steps to expand");
    }
    bool tooDeep() { return fail("the shader's macros nest more than " + std::to_string(kMaxMacroDepth) + " deep"); }
    // Puts `tokens` in front of the input, each marked with `hide`.
    bool push(std::vector<Item>& input, const std::vector<Item>& tokens) {
        if (!step(tokens.size())) return false;
        for (auto t = tokens.rbegin(); t != tokens.rend(); ++t) input.push_back(*t);
        return true;
    }
    static bool isOther(const Token& t, const char* s) { return t.kind == Token::kOther && t.text == s; }

    // Expands the input (its front at the back) into `out`. At the top
    // level directives take effect and the text is held to the byte bound.
    bool expand(std::vector<Item>& input, std::vector<Token>& out, int level, bool top) {
        if (level > kMaxMacroDepth) return tooDeep();
        while (!input.empty()) {
            Item item = std::move(input.back());
            input.pop_back();
            const Token& t = item.token;
            if (depthOf(item.hide) > kMaxMacroDepth) return tooDeep();
            if (t.kind == Token::kEnd && t.value != kDirective) {
                const auto& [name, macro] = definitions[size_t(t.value)];
                macros_[name].push_back(&macro);
                out.push_back({Token::kEnd, ""});
                continue;
            }
            auto emit = [&] {
                if (top && (bytes_ += t.text.size() + 1) > kMaxShaderSourceBytes)
                    return fail("the shader text is over " + std::to_string(kMaxShaderSourceBytes) +
                                " bytes once its macros are expanded");
                out.push_back(std::move(item.token));
                return true;
            };
            const auto found = t.kind == Token::kName ? macros_.find(t.text) : macros_.end();
            if (found == macros_.end() || hidden(item.hide, t.text)) {
                if (!emit()) return false;
                continue;
            }
            if (!step()) return false;
            std::vector<std::vector<Item>> results;
            std::vector<std::vector<Item>> args;
            uint32_t rparenHide = 0;
            bool called = false;
            for (const Macro* m : found->second) {
                if (m->function && (input.empty() || !isOther(input.back().token, "("))) continue;
                std::vector<Item> result;
                if (!m->function) {
                    const uint32_t hide = with(item.hide, found->first);
                    for (const Token& b : m->body) result.push_back({b, hide});
                } else {
                    if (!called) {
                        if (!collect(input, args, rparenHide)) return false;
                        called = true;
                    }
                    if (args.size() != m->params.size() && !(m->params.empty() && args.size() == 1 && args[0].empty()))
                        continue;  // the compiler refuses the call
                    if (!substitute(*m, args, common(item.hide, rparenHide), found->first, result, level)) return false;
                }
                results.push_back(std::move(result));
            }
            if (results.empty()) {  // a macro with parameters named without a call
                if (!emit()) return false;
                continue;
            }
            std::vector<Item> chosen;
            if (results.size() == 1)
                chosen = std::move(results[0]);
            else if (!largest(results, item.hide, level, chosen))
                return false;
            if (!push(input, chosen)) return false;
        }
        return true;
    }

    // The arguments of a call, the input at its "(": split at the commas
    // outside parentheses. The closing parenthesis's macros go to `hide`.
    bool collect(std::vector<Item>& input, std::vector<std::vector<Item>>& args, uint32_t& hide) {
        args.assign(1, {});
        input.pop_back();  // "("
        for (int depth = 1;;) {
            if (input.empty()) return true;  // unclosed: the compiler refuses it
            Item item = std::move(input.back());
            input.pop_back();
            if (item.token.kind == Token::kEnd)
                return fail("the shader declares an array whose size the check cannot evaluate");
            if (isOther(item.token, "(")) ++depth;
            if (isOther(item.token, ")") && --depth == 0) {
                hide = item.hide;
                return step(1);
            }
            if (depth == 1 && isOther(item.token, ","))
                args.emplace_back();
            else
                args.back().push_back(std::move(item));
        }
    }

    // The body of a macro with parameters with its arguments in place and
    // its ## pasted, marked with `hide` and the macro's name.
    bool substitute(const Macro& m, const std::vector<std::vector<Item>>& args, uint32_t callHide,
                    const std::string& name, std::vector<Item>& result, int level) {
        const uint32_t hide = with(callHide, name);
        std::vector<std::optional<std::vector<Item>>> expanded(args.size());
        std::vector<Item> pieces;
        std::vector<bool> pastedAfter;  // whether ## follows the piece
        for (size_t b = 0; b < m.body.size(); ++b) {
            const Token& t = m.body[b];
            if (isOther(t, "##")) {
                if (!pastedAfter.empty()) pastedAfter.back() = true;
                continue;
            }
            const bool nextToPaste =
                (b > 0 && isOther(m.body[b - 1], "##")) || (b + 1 < m.body.size() && isOther(m.body[b + 1], "##"));
            const auto p =
                t.kind == Token::kName ? std::find(m.params.begin(), m.params.end(), t.text) : m.params.end();
            if (p == m.params.end()) {
                pieces.push_back({t, hide}), pastedAfter.push_back(false);
                continue;
            }
            const size_t a = size_t(p - m.params.begin());
            const std::vector<Item>* arg = &args[a];
            if (!nextToPaste) {
                if (!expanded[a]) {
                    std::vector<Item> in(args[a].rbegin(), args[a].rend());
                    std::vector<Token> done;
                    if (!step(in.size()) || !expand(in, done, level + 1, false)) return false;
                    expanded[a].emplace();
                    for (Token& d : done) expanded[a]->push_back({std::move(d), callHide});
                }
                arg = &*expanded[a];
            }
            if (!step(arg->size())) return false;
            // An argument's tokens keep the macros they came out of, and
            // come out of this one too.
            uint32_t from = 0, to = hide;
            for (const Item& i : *arg) {
                if (i.hide != from) from = i.hide, to = from == 0 ? hide : with(from, name);
                pieces.push_back({i.token, to});
            }
            if (arg->empty() && nextToPaste) pieces.push_back({{Token::kOther, ""}, hide});
            pastedAfter.resize(pieces.size(), false);
        }
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (!result.empty() && i > 0 && pastedAfter[i - 1]) {
                std::vector<Token> joined;
                tokenize(result.back().token.text + pieces[i].token.text, joined);
                result.pop_back();
                for (Token& j : joined) result.push_back({std::move(j), hide});
            } else if (!pieces[i].token.text.empty()) {
                result.push_back(std::move(pieces[i]));
            }
        }
        return true;
    }

    // The expansion, of several definitions of one name, that the check
    // counts: the largest value when every one is an integer expression,
    // else the longest text.
    bool largest(std::vector<std::vector<Item>>& results, uint32_t hide, int level, std::vector<Item>& chosen) {
        std::optional<int64_t> best;
        bool allValues = true;
        size_t longest = 0, longestBytes = 0;
        for (size_t r = 0; r < results.size(); ++r) {
            std::vector<Item> in(results[r].rbegin(), results[r].rend());
            std::vector<Token> done;
            if (!expand(in, done, level + 1, false)) return false;
            size_t bytes = 0;
            for (const Token& d : done) bytes += d.text.size() + 1;
            if (bytes >= longestBytes) longest = r, longestBytes = bytes;
            ShaderConstants none;
            const std::optional<int64_t> v = done.empty() ? std::nullopt : none.evaluate(done, 0, done.size());
            if (!v) allValues = false;
            if (v && (!best || *v > *best)) best = v;
        }
        if (allValues && best && *best >= 0) {
            Token value{Token::kInteger, std::to_string(*best)};
            value.value = uint64_t(*best);
            chosen = {{value, hide}};
        } else {
            chosen = std::move(results[longest]);
        }
        return true;
    }

    std::map<std::string, std::vector<const Macro*>> macros_;
    std::vector<Hide> hides_;
    uint64_t steps_ = 0;
    size_t bytes_ = 0;
    std::string problem_;
};

// The shader as the compiler reads it, as tokens with its constants, its
// macros expanded; a directive leaves a kEnd where it stood.
bool readShader(const std::string& text, ShaderConstants& constants, std::vector<Token>& tokens, std::string& problem) {
    MacroExpander macros;
    std::vector<Token> stream;
    for (const std::string& line : logicalLines(text)) {
        size_t i = line.find_first_not_of(" \t\r\f\v");
        if (i == std::string::npos) continue;
        if (line[i] != '#') {
            tokenize(line, stream);
            continue;
        }
        std::vector<Token> directive;
        tokenize(line.substr(i + 1), directive);
        Token end{Token::kEnd, ""};
        end.value = MacroExpander::kDirective;
        if (directive.size() >= 2 && directive[0].text == "define" && directive[1].kind == Token::kName) {
            const std::string& name = directive[1].text;
            MacroExpander::Macro macro;
            // A macro with parameters: "(" right after its name.
            const size_t afterName = line.find(name, line.find("define", i) + 6) + name.size();
            macro.function = afterName < line.size() && line[afterName] == '(';
            size_t body = 2;
            if (macro.function) {
                for (body = 3; body < directive.size() && directive[body].text != ")"; ++body)
                    if (directive[body].kind == Token::kName) macro.params.push_back(directive[body].text);
                ++body;
            }
            for (size_t b = body; b < directive.size(); ++b) {
                if (b + 1 < directive.size() && directive[b].text == "#" && directive[b + 1].text == "#") {
                    macro.body.push_back({Token::kOther, "##"});
                    ++b;
                } else {
                    macro.body.push_back(directive[b]);
                }
            }
            end.value = macros.definitions.size();
            macros.definitions.emplace_back(name, std::move(macro));
        }
        stream.push_back(end);
    }
    if (!macros.run(stream, tokens, problem)) return false;
    // "const [qualifiers] type name = expression[, name = expression];"
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != Token::kName || tokens[i].text != "const") continue;
        size_t j = i + 1;
        while (true) {
            while (j < tokens.size() && tokens[j].kind == Token::kName) ++j;
            if (j == i + 1 || j >= tokens.size()) break;
            const std::string name = tokens[j - 1].text;
            if (tokens[j].text != "=") {  // a constant array, or not a declaration the check reads
                constants.defineUnknown(name);
                break;
            }
            size_t k = ++j;
            for (int depth = 0; k < tokens.size() && tokens[k].kind != Token::kEnd; ++k) {
                const std::string& s = tokens[k].text;
                if (s == "(" || s == "[" || s == "{") ++depth;
                if (s == ")" || s == "]" || s == "}") --depth;
                if (depth < 0 || (depth == 0 && (s == "," || s == ";"))) break;
            }
            constants.define(name, std::vector<Token>(tokens.begin() + long(j), tokens.begin() + long(k)));
            if (k >= tokens.size() || tokens[k].text != ",") break;
            j = k + 1;
        }
    }
    return true;
}

bool isKeywordBeforeAName(const std::string& s) {
    return s == "return" || s == "else" || s == "do" || s == "case" || s == "struct" || s == "const" || s == "in" ||
           s == "out" || s == "inout" || s == "uniform" || s == "varying" || s == "attribute";
}

}  // namespace

bool ShaderSourceAcceptable(const std::string& t, std::string* why, uint64_t* elements) {
    auto refuse = [&](const std::string& reason) {
        if (why != nullptr) *why = reason;
        return false;
    };
    if (t.size() > kMaxShaderSourceBytes)
        return refuse("the shader text is over " + std::to_string(kMaxShaderSourceBytes) + " bytes");
    ShaderConstants constants;
    std::vector<Token> tokens;
    std::string problem;
    if (!readShader(t, constants, tokens, problem)) return refuse(problem);
    auto name = [&](size_t i) { return i < tokens.size() && tokens[i].kind == Token::kName; };
    auto other = [&](size_t i, const char* s) {
        return i < tokens.size() && tokens[i].kind == Token::kOther && tokens[i].text == s;
    };
    // The elements a declared object of each type holds: 1 for the built-in
    // types, what its array members hold for a struct.
    std::map<std::string, uint64_t> structElements;
    auto elementsOf = [&](const std::string& type) {
        const auto s = structElements.find(type);
        return s == structElements.end() ? uint64_t(1) : s->second;
    };
    // Elements are counted into the shader's total, or into the struct
    // whose body the scan is in.
    struct Scope {
        std::string structName;
        int braceDepth;
        uint64_t elements = 0;
    };
    std::vector<Scope> scopes{{"", -1}};
    int braces = 0, parens = 0;
    // The declaration in progress (its type and the parenthesis depth of its
    // list), for the names after its commas.
    std::string declType;
    int declParens = -1;
    std::string pendingStruct;  // "struct Name" read, its "{" to come
    int anonymous = 0;
    const uint64_t bound = kMaxShaderArrayElements;
    std::string sizeProblem;
    // The product of the bracket groups from `i` on; `i` moves past them.
    // Empty brackets (a size taken from an initialiser) count as 1.
    auto groups = [&](size_t& i) -> std::optional<uint64_t> {
        uint64_t product = 1;
        while (other(i, "[")) {
            size_t close = i + 1;
            for (int depth = 1; close < tokens.size(); ++close) {
                if (other(close, "[")) ++depth;
                if (other(close, "]") && --depth == 0) break;
            }
            if (close >= tokens.size()) return std::nullopt;
            if (close > i + 1) {
                const std::optional<int64_t> v = constants.evaluate(tokens, i + 1, close);
                if (!v || *v <= 0) return std::nullopt;
                product = saturatingProduct(product, static_cast<uint64_t>(*v));
            }
            i = close + 1;
        }
        return product;
    };
    auto count = [&](uint64_t elements) {
        Scope& s = scopes.back();
        s.elements = s.elements + elements < s.elements ? UINT64_MAX : s.elements + elements;
        return scopes.size() > 1 || s.elements <= bound;
    };
    const std::string tooMany = "the shader declares arrays of more than " + std::to_string(bound) + " elements";
    const std::string unreadable = "the shader declares an array whose size the check cannot evaluate";
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& k = tokens[i];
        if (k.kind == Token::kEnd || other(i, ";")) {
            declParens = -1, pendingStruct.clear();
            continue;
        }
        if (other(i, "(")) ++parens;
        if (other(i, ")") && --parens < declParens) declParens = -1;
        if (other(i, "{")) {
            ++braces, declParens = -1;
            if (!pendingStruct.empty()) scopes.push_back({pendingStruct, braces}), pendingStruct.clear();
            continue;
        }
        if (other(i, "}")) {
            declParens = -1;
            if (scopes.size() > 1 && scopes.back().braceDepth == braces) {
                // "struct S {...} a, b[2];" declares its objects at once.
                const Scope done = scopes.back();
                scopes.pop_back();
                structElements[done.structName] = std::max<uint64_t>(done.elements, 1);
                if (name(i + 1)) declType = done.structName, declParens = parens;
                // The first name is read as if a comma came before it.
                if (name(i + 1)) {
                    size_t j = i + 2;
                    const std::optional<uint64_t> n = groups(j);
                    if (!n) return refuse(unreadable);
                    if (!count(saturatingProduct(*n, elementsOf(declType)))) return refuse(tooMany);
                    i = j - 1;
                }
            }
            --braces;
            continue;
        }
        if (k.kind == Token::kName && k.text == "struct") {
            pendingStruct = name(i + 1) ? tokens[i + 1].text : "#" + std::to_string(++anonymous);
            if (name(i + 1)) ++i;
            continue;
        }
        // "type[N] name" and "type[N](...)": sizes on the type.
        if (k.kind == Token::kName && other(i + 1, "[")) {
            size_t j = i + 1;
            const bool typeSized = [&] {
                size_t end = j;
                int depth = 0;
                for (; end < tokens.size(); ++end) {
                    if (other(end, "[")) ++depth;
                    if (other(end, "]") && --depth == 0 && !other(end + 1, "[")) break;
                }
                return name(end + 1) || other(end + 1, "(");
            }();
            // "type name[N]", or a name after a comma of a declaration.
            const bool declarator =
                !typeSized && ((i > 0 && name(i - 1) && !isKeywordBeforeAName(tokens[i - 1].text)) ||
                               (i > 0 && other(i - 1, ",") && declParens == parens));
            if (!typeSized && !declarator) continue;  // an index
            const std::optional<uint64_t> n = groups(j);
            if (!n) return refuse(unreadable);
            uint64_t elements = saturatingProduct(*n, elementsOf(typeSized                   ? k.text
                                                                 : declarator && name(i - 1) ? tokens[i - 1].text
                                                                                             : declType));
            if (typeSized && name(j)) {  // "type[N] name[M]"
                size_t m = j + 1;
                const std::optional<uint64_t> more = groups(m);
                if (!more) return refuse(unreadable);
                elements = saturatingProduct(elements, *more);
                j = m;
            }
            if (!count(elements)) return refuse(tooMany);
            if (!typeSized && name(i - 1)) declType = tokens[i - 1].text, declParens = parens;
            i = j - 1;
            continue;
        }
        // "S name" of a struct S without brackets: its members' arrays.
        if (k.kind == Token::kName && i > 0 && (name(i - 1) || (other(i - 1, ",") && declParens == parens))) {
            const std::string type = name(i - 1) ? tokens[i - 1].text : declType;
            if (name(i - 1) && !isKeywordBeforeAName(type)) declType = type, declParens = parens;
            if (structElements.count(type) != 0 && !other(i + 1, "(") && !count(elementsOf(type)))
                return refuse(tooMany);
        }
    }
    if (elements != nullptr) *elements = scopes.front().elements;
    return true;
}

namespace {
// The info log of a shader or program, empty when GL has none.
template <typename GetIv, typename GetLog>
std::string infoLog(GLuint object, GetIv getIv, GetLog getLog) {
    GLint length = 0;
    getIv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return std::string();
    std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
    getLog(object, length, nullptr, log.data());
    return log.data();
}

// Compiles one stage; its info log (warnings of a good compile too) goes to
// the log. 0 when it does not compile.
GLuint compile(GLenum stage, const char* text) {
    const std::string rewritten = Program::rewriteForDesktop(text);
    const char* source = rewritten.c_str();
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    const std::string log = infoLog(shader, glGetShaderiv, glGetShaderInfoLog);
    if (!log.empty()) _LogWarn("SaffraFilter", "Shader compile log:%s", log.c_str());
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

std::string decodeBase64(const std::string& text) {
    std::string out(text.size() + 1, '\0');
    unsigned long length = out.size();
    if (Base64Decode(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     reinterpret_cast<unsigned char*>(out.data()), &length) != 0)
        return std::string();
    out.resize(length);
    return out;
}
}  // namespace

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isWord(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Length of a precision statement starting at i ("precision", a qualifier,
// a type name, ";", with any white space between), 0 when there is none.
size_t precisionStatement(const std::string& s, size_t i) {
    static const char kWord[] = "precision";
    if (s.compare(i, sizeof kWord - 1, kWord) != 0 || (i > 0 && isWord(s[i - 1]))) return 0;
    size_t j = i + sizeof kWord - 1;
    auto spaces = [&](bool required) {
        const size_t from = j;
        while (j < s.size() && isSpace(s[j])) ++j;
        return !required || j > from;
    };
    auto word = [&]() {
        const size_t from = j;
        while (j < s.size() && isWord(s[j])) ++j;
        return s.substr(from, j - from);
    };
    if (!spaces(true)) return 0;
    const std::string qualifier = word();
    if (qualifier != "lowp" && qualifier != "mediump" && qualifier != "highp") return 0;
    if (!spaces(true) || word().empty()) return 0;
    spaces(false);
    if (j >= s.size() || s[j] != ';') return 0;
    return j + 1 - i;
}
}  // namespace

std::string Program::rewriteForDesktop(const std::string& source) {
    // GLSL 1.20 knows neither a version line of the ES dialect nor precision
    // statements; the qualifiers on declarations turn into empty words.
    std::string text;
    text.reserve(source.size() + 80);
    text = "#version 120\n#define highp\n#define mediump\n#define lowp\n";
    size_t i = 0;
    bool lineStart = true;
    while (i < source.size()) {
        if (lineStart) {
            size_t j = i;
            while (j < source.size() && (source[j] == ' ' || source[j] == '\t')) ++j;
            if (j < source.size() && source[j] == '#') {
                size_t k = j + 1;
                while (k < source.size() && (source[k] == ' ' || source[k] == '\t')) ++k;
                if (source.compare(k, 7, "version") == 0) {
                    while (i < source.size() && source[i] != '\n') ++i;  // drop the line, keep its newline
                    continue;
                }
            }
        }
        if (const size_t n = precisionStatement(source, i)) {
            i += n;
            lineStart = false;
            continue;
        }
        lineStart = source[i] == '\n';
        text += source[i++];
    }
    return text;
}

Program::Program(Context* context) : context_(context) {}

Program::Program(const char* vertexSource, const char* fragmentSource) {
    init(vertexSource ? vertexSource : "", fragmentSource ? fragmentSource : "", false);
}

bool Program::init(const std::string& vertexText, const std::string& fragmentText, bool base64) {
    if (built_) return id_ != 0;
    built_ = true;
    const std::string vsText = base64 ? decodeBase64(vertexText) : vertexText;
    const std::string fsText = base64 ? decodeBase64(fragmentText) : fragmentText;
    uint64_t elements = 0;
    for (const std::string* text : {&vsText, &fsText}) {
        std::string why;
        uint64_t declared = 0;
        if (!ShaderSourceAcceptable(*text, &why, &declared)) {
            _LogError("SaffraFilter", "Shader refused: %s.", why.c_str());
            return false;
        }
        elements += declared;
    }
    // Held until the GL program goes: each program's arrays cost the
    // software renderer whenever it draws, and an effect may build many.
    std::shared_ptr<ShaderElementBound> charged =
        chargesContext_ && context_ != nullptr ? context_->shaderElementBound() : nullptr;
    if (charged != nullptr && !charged->take(elements)) {
        _LogError("SaffraFilter",
                  "Shader refused: the context's programs would declare arrays of more than %llu elements in all.",
                  static_cast<unsigned long long>(kMaxContextShaderArrayElements));
        return false;
    }
    if (!link(vsText, fsText)) {
        if (charged != nullptr) charged->giveBack(elements);
        return false;
    }
    bound_ = std::move(charged);
    elements_ = elements;
    return true;
}

bool Program::link(const std::string& vsText, const std::string& fsText) {
    const GLuint program = glCreateProgram();
    if (program == 0) {
        _LogError("SaffraFilter", "Failed to create program. error id: %d", static_cast<int>(glGetError()));
        return false;
    }
    const GLuint vs = compile(GL_VERTEX_SHADER, vsText.c_str());
    const GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, fsText.c_str()) : 0;
    if (vs == 0 || fs == 0) {
        _LogError("SaffraFilter", vs == 0 ? "Failed to compile vertex shader" : "Failed to compile fragment shader");
        if (vs) glDeleteShader(vs);
        // No half-built program stays behind: a second init reports the failure.
        glDeleteProgram(program);
        return false;
    }
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    const std::string log = infoLog(program, glGetProgramiv, glGetProgramInfoLog);
    if (!log.empty()) _LogDebug("SaffraFilter", "Program link log:%s", log.c_str());
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (!ok) {
        _LogError("SaffraFilter", "Failed to link program: %d", static_cast<int>(program));
        glDeleteProgram(program);
        return false;
    }
    id_ = program;
    return true;
}

Program::~Program() {
    if (id_ != 0) glDeleteProgram(id_);
    if (bound_ != nullptr) bound_->giveBack(elements_);
}

void Program::use() { glUseProgram(id_); }

GLint Program::uniform(const char* name) {
    auto it = uniforms_.find(name);
    if (it != uniforms_.end()) return it->second;
    const GLint location = id_ ? glGetUniformLocation(id_, name) : -1;
    // A setter is told of a name the program lacks each time it asks, so the
    // name is not remembered as missing; only a quiet probe remembers it.
    if (location < 0 && id_) {
        _LogWarn("SaffraFilter", "Could not get attrib location for %s", name);
        return location;
    }
    uniforms_.emplace(name, location);
    return location;
}

int Program::getHandle(const std::string& name, bool warn) {
    const GLint a = attribute(name.c_str(), warn, false);
    if (a >= 0) return a;
    auto it = uniforms_.find(name);
    if (it != uniforms_.end()) return it->second;
    const GLint location = id_ ? glGetUniformLocation(id_, name.c_str()) : -1;
    // A caller that asks to be warned is told each time it asks: only a quiet
    // lookup remembers the name as missing.
    if (location < 0 && warn) {
        if (id_) _LogWarn("SaffraFilter", "Could not get attrib location for %s", name.c_str());
        return location;
    }
    uniforms_.emplace(name, location);
    return location;
}

void Program::setUniform2i(const char* name, int x, int y) {
    const GLint l = uniform(name);
    if (l >= 0) glUniform2i(l, x, y);
}

void Program::setUniform1iv(const char* name, int count, const int* values) {
    const GLint l = uniform(name);
    if (l >= 0) glUniform1iv(l, count, values);
}

void Program::setUniform3f(const char* name, float x, float y, float z) {
    const GLint l = uniform(name);
    if (l >= 0) glUniform3f(l, x, y, z);
}

void Program::setUniform1fv(const char* name, int count, const float* values) {
    const GLint l = uniform(name);
    if (l >= 0) glUniform1fv(l, count, values);
}

void Program::setUniform2fv(const char* name, int count, const float* values) {
    const GLint l = uniform(name);
    if (l >= 0) glUniform2fv(l, count, values);
}

void Program::setUniformMatrix3fv(const char* name, int count, bool transpose, const float* values) {
    const GLint l = uniform(name);
    if (l >= 0) glUniformMatrix3fv(l, count, transpose ? GL_TRUE : GL_FALSE, values);
}

void Program::setVertexAttrib(const char* name, int size, GLenum type, bool normalised, int stride, int offset) {
    setVertexAttribPointer(name, size, type, normalised, stride,
                           reinterpret_cast<const void*>(static_cast<intptr_t>(offset)));
}

void Program::setVertexAttribDivisor(const char* name, unsigned divisor) {
    const GLint l = attribute(name, true);
    if (l < 0) return;
    glEnableVertexAttribArray(static_cast<GLuint>(l));
    glVertexAttribDivisor(static_cast<GLuint>(l), divisor);
}

namespace {
template <typename Draw>
void withPointSprites(GLenum mode, Draw&& draw) {
    if (mode != GL_POINTS) {
        draw();
        return;
    }
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    glPointParameterf(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    draw();
    glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    glPointParameterf(GL_POINT_SPRITE_COORD_ORIGIN, GL_UPPER_LEFT);
}
const void* byteOffset(int offset) { return reinterpret_cast<const void*>(static_cast<intptr_t>(offset)); }
}  // namespace

void Program::drawElements(GLenum mode, int count, GLenum indexType, int offset) {
    withPointSprites(mode, [&] { glDrawElements(mode, count, indexType, byteOffset(offset)); });
}

void Program::drawElementsInstanced(GLenum mode, int count, GLenum indexType, int offset, int instances) {
    withPointSprites(mode, [&] { glDrawElementsInstanced(mode, count, indexType, byteOffset(offset), instances); });
}

void Program::drawArrays(GLenum mode, int first, int count) {
    withPointSprites(mode, [&] { glDrawArrays(mode, first, count); });
}

void Program::drawArraysInstanced(GLenum mode, int first, int count, int instances) {
    withPointSprites(mode, [&] { glDrawArraysInstanced(mode, first, count, instances); });
}

int Program::getUniformCount() const {
    GLint n = 0;
    if (id_) glGetProgramiv(id_, GL_ACTIVE_UNIFORMS, &n);
    return n;
}

void Program::getUniformInfo(int index, SUniformInfo& info) const {
    if (id_ == 0) return;
    char name[128] = {};
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(id_, static_cast<GLuint>(index), sizeof name, nullptr, &size, &type, name);
    info.name = name;
    if (size >= 2) {
        const size_t bracket = info.name.find('[');
        if (bracket != std::string::npos) info.name.resize(bracket);
    }
    struct Kind {
        GLenum gl;
        int32_t type, count;
    };
    static const Kind kKinds[] = {
        {GL_FLOAT, EUniformDataType_Float, 1},       {GL_FLOAT_VEC2, EUniformDataType_Float, 2},
        {GL_FLOAT_VEC3, EUniformDataType_Float, 3},  {GL_FLOAT_VEC4, EUniformDataType_Float, 4},
        {GL_FLOAT_MAT2, EUniformDataType_Float, 4},  {GL_FLOAT_MAT3, EUniformDataType_Float, 9},
        {GL_FLOAT_MAT4, EUniformDataType_Float, 16}, {GL_INT, EUniformDataType_Int, 1},
        {GL_BOOL, EUniformDataType_Bool, 1}};
    for (const auto& k : kKinds) {
        if (k.gl != type) continue;
        info.type = k.type;
        info.count = k.count;
        info.arraySize = size;
        return;
    }
    if (type == GL_SAMPLER_2D || type == GL_SAMPLER_CUBE) {
        info.type = type == GL_SAMPLER_2D ? EUniformDataType_Tex2D : EUniformDataType_TexCube;
        info.count = size;
    }
}

namespace {
// The texts of two shader files; false when either is missing or empty.
bool readShaderFiles(const std::string& vertexPath, const std::string& fragmentPath, std::string* vertex,
                     std::string* fragment) {
    Data vs = GetDataFromFile(vertexPath), fs = GetDataFromFile(fragmentPath);
    if (vs.isNull() || fs.isNull()) return false;
    vertex->assign(reinterpret_cast<const char*>(vs.getBytes()), static_cast<size_t>(vs.getSize()));
    fragment->assign(reinterpret_cast<const char*>(fs.getBytes()), static_cast<size_t>(fs.getSize()));
    return true;
}
}  // namespace

bool Program::initFromFile(const std::string& vertexPath, const std::string& fragmentPath) {
    std::string vs, fs;
    return readShaderFiles(vertexPath, fragmentPath, &vs, &fs) && init(vs, fs, true);
}

bool Program::rebuild(const std::string& vertexSource, const std::string& fragmentSource, bool base64) {
    if (id_ != 0) glDeleteProgram(id_);
    id_ = 0;
    if (bound_ != nullptr) bound_->giveBack(elements_);
    bound_.reset();
    elements_ = 0;
    built_ = false;
    // Locations belong to the program they were looked up in: kept, they
    // would name other variables of the new one, or none.
    uniforms_.clear();
    attributes_.clear();
    return init(vertexSource, fragmentSource, base64);
}

bool Program::rebuildFromFile(const std::string& vertexPath, const std::string& fragmentPath) {
    std::string vs, fs;
    return readShaderFiles(vertexPath, fragmentPath, &vs, &fs) && rebuild(vs, fs, true);
}

void Program::setUniform1f(const char* name, float value) {
    const GLint l = uniform(name);
    if (l >= 0) glUniform1f(l, value);
}

void Program::setUniform2f(const char* name, float x, float y) {
    const GLint l = uniform(name);
    if (l >= 0) glUniform2f(l, x, y);
}

void Program::setTexture(const char* name, int unit, const _SF_Texture* texture) {
    if (texture == nullptr) return;
    const GLint l = uniform(name);
    if (l >= 0) {
        glUniform1i(l, unit);
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(texture->target, texture->textureID);
    }
    if (texture->textureID_a == 0) return;
    std::string alpha = name;
    if (!alpha.empty() && alpha.back() >= '0' && alpha.back() <= '9') {
        const char digit = alpha.back();
        alpha.pop_back();
        alpha += "_a";
        alpha += static_cast<char>(digit + 1);
    } else {
        alpha += "_a";
    }
    const GLint la = uniform(alpha.c_str());
    if (la < 0) return;
    glUniform1i(la, unit + 1);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit + 1));
    glBindTexture(texture->target, texture->textureID_a);
}

GLint Program::attribute(const char* name, bool warn, bool report) {
    auto it = attributes_.find(name);
    if (it != attributes_.end()) return it->second;
    const GLint location = id_ ? glGetAttribLocation(id_, name) : -1;
    if (location < 0 && id_ && warn) {
        if (report) _LogWarn("SaffraFilter", "Could not get attrib location for %s", name);
        return location;
    }
    attributes_.emplace(name, location);
    return location;
}

void Program::setUniform1i(const char* name, int value) {
    const GLint l = uniform(name);
    if (l >= 0) glUniform1i(l, value);
}

void Program::setUniform4f(const char* name, float x, float y, float z, float w) {
    const GLint l = uniform(name);
    if (l >= 0) glUniform4f(l, x, y, z, w);
}

void Program::setUniform4fv(const char* name, int count, const float* values) {
    const GLint l = uniform(name);
    if (l >= 0) glUniform4fv(l, count, values);
}

void Program::setUniformMatrix4fv(const char* name, int count, bool transpose, const float* values) {
    const GLint l = uniform(name);
    if (l >= 0) glUniformMatrix4fv(l, count, transpose ? GL_TRUE : GL_FALSE, values);
}

void Program::setUniformTexture(const char* name, int unit, GLuint texture, GLenum target) {
    const GLint l = uniform(name);
    if (l < 0) return;
    glUniform1i(l, unit);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(target, texture);
}

void Program::setVertexAttribPointer(const char* name, int size, GLenum type, bool normalised, int stride,
                                     const void* offset) {
    const GLint l = attribute(name, true);
    if (l < 0) return;
    glEnableVertexAttribArray(static_cast<GLuint>(l));
    glVertexAttribPointer(static_cast<GLuint>(l), size, type, normalised ? GL_TRUE : GL_FALSE, stride, offset);
}

void Program::disableVertexAttrib(const char* name) {
    const GLint l = attribute(name, true);
    if (l >= 0) glDisableVertexAttribArray(static_cast<GLuint>(l));
}

}  // namespace SaffraFilter
