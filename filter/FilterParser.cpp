/*
 * Turns the text of a filter expression into a flat FilterProgram in two passes: a Lexer cuts the
 * whole text into tokens, then a recursive-descent Parser walks them and appends terms, child
 * lists, texts and regular expressions to the program. Precedence comes from the call chain
 * parseOr, parseAnd, parseUnary, parsePrimary, each returning the index of the term it built.
 * Comparisons branch off in wordTerm, which looks ahead before it commits, and become ranges with
 * limits worked out here, except one value field against another. Tokens and operands hold views
 * into the caller's expression. Errors leave through fail() and become a FilterError in
 * parseFilter.
 */
#include "filter/FilterParser.h"

#include "filter/LocalTimeOfDay.h"
#include "filter/TimeLiteral.h"
#include "pattern/Latin1Fold.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Compare = FilterTerm::Compare;
using Kind = FilterTerm::Kind;

constexpr double Infinity = std::numeric_limits<double>::infinity();
// The open end of a dated comparison: time < X starts at Earliest, time > X runs up to Latest.
// Times of day use 0 and LocalTimeOfDay::DayMs instead.
constexpr std::int64_t Earliest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t Latest = std::numeric_limits<std::int64_t>::max();

// Thrown inside the parser, caught at its entry.
struct Failure {
    std::size_t column;
    std::string message;
};

// Being noreturn, it can end a switch case or a branch that would otherwise have to return a term
// index. The message is an owned string because the tokens it quotes are destroyed while the
// exception travels.
[[noreturn]] void fail(std::size_t column, std::string message) {
    throw Failure{column, std::move(message)};
}

enum class TokenKind { End, Open, Close, Operator, Range, And, Or, Not, Word, Quoted, Slashed };

// raw keeps the quotes or slashes of a delimited token, so a quoted "in" or "utc" is not mistaken
// for the keyword where raw is compared with one.
struct Token {
    TokenKind kind = TokenKind::End;
    std::size_t column = 0; // from 1
    std::string_view raw;   // as written
    std::string text;       // Quoted, Slashed: the content, escapes taken
    Compare compare = Compare::Equal;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// lower must already be in lower case: the conversion is applied to word alone, and to A to Z
// alone, which is enough for the ASCII keywords.
bool equalsWord(std::string_view word, std::string_view lower) {
    if (word.size() != lower.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] + 32) : word[i];
        if (c != lower[i]) return false;
    }
    return true;
}

// Gives the operator its spelling in error messages. A token keeps the operator rather than its
// spelling, so == is reported as = and <> as !=.
const char* compareText(Compare c) {
    switch (c) {
    case Compare::Equal:
        return "=";
    case Compare::NotEqual:
        return "!=";
    case Compare::Less:
        return "<";
    case Compare::LessEqual:
        return "<=";
    case Compare::Greater:
        return ">";
    case Compare::GreaterEqual:
        return ">=";
    }
    return "";
}

// a OP b read from the other side: b OP' a.
Compare mirrored(Compare c) {
    switch (c) {
    case Compare::Less:
        return Compare::Greater;
    case Compare::LessEqual:
        return Compare::GreaterEqual;
    case Compare::Greater:
        return Compare::Less;
    case Compare::GreaterEqual:
        return Compare::LessEqual;
    // = and != read the same from either side.
    default:
        return c;
    }
}

class Lexer {
  public:
    explicit Lexer(std::string_view text) : m_text(text) {}

    // The list ends with an End token, and the parser depends on it: peek() and tokenAt() fall
    // back to the last token when asked for more. The loop terminates because next() consumes at
    // least one byte before the end of the text.
    std::vector<Token> tokens() {
        std::vector<Token> out;
        for (;;) {
            while (m_at < m_text.size() && isBlank(m_text[m_at]))
                ++m_at;
            out.push_back(next());
            if (out.back().kind == TokenKind::End) return out;
        }
    }

  private:
    // substr cuts off at the end of the text, so a two-byte operator tested on the last byte
    // simply fails to match. m_at must not be past the end, which next() checks first.
    bool at(std::string_view s) const { return m_text.substr(m_at, s.size()) == s; }

    // Records the column before m_at moves on, so the token points at its first byte; callers must
    // not advance m_at themselves.
    Token make(TokenKind kind, std::size_t length, Compare compare = Compare::Equal) {
        Token t;
        t.kind = kind;
        t.column = m_at + 1;
        t.raw = m_text.substr(m_at, length);
        t.compare = compare;
        m_at += length;
        return t;
    }

    Token next() {
        if (m_at >= m_text.size()) return make(TokenKind::End, 0);
        const char c = m_text[m_at];
        if (c == '(') return make(TokenKind::Open, 1);
        if (c == ')') return make(TokenKind::Close, 1);
        // Longer operators are tested before their prefixes: with < first, <= would become < and a
        // stray =, and != would become a not followed by =.
        if (at("==")) return make(TokenKind::Operator, 2, Compare::Equal);
        if (c == '=') return make(TokenKind::Operator, 1, Compare::Equal);
        if (at("!=") || at("<>")) return make(TokenKind::Operator, 2, Compare::NotEqual);
        if (at("<=")) return make(TokenKind::Operator, 2, Compare::LessEqual);
        if (at(">=")) return make(TokenKind::Operator, 2, Compare::GreaterEqual);
        if (c == '<') return make(TokenKind::Operator, 1, Compare::Less);
        if (c == '>') return make(TokenKind::Operator, 1, Compare::Greater);
        if (c == '!') return make(TokenKind::Not, 1);
        if (at("&&")) return make(TokenKind::And, 2);
        if (at("||")) return make(TokenKind::Or, 2);
        if (at("..")) return make(TokenKind::Range, 2);
        if (c == '"' || c == '\'')
            return delimited(TokenKind::Quoted, "This quote is not closed",
                             "Empty text: put some text between the quotes");
        // A slash opens a regular expression just at the start of a token; inside a word, as in
        // 06/11, it is part of the word.
        if (c == '/')
            return delimited(TokenKind::Slashed, "This regular expression has no closing /",
                             "Empty regular expression: put one between the slashes");
        return word();
    }

    // Text up to the closing byte. A backslash escapes the byte after it: in quotes it is then
    // taken as it is; between slashes only an escaped slash loses its backslash, the rest go to
    // the regular expression as written.
    Token delimited(TokenKind kind, const char* unclosed, const char* empty) {
        const char close = m_text[m_at];
        const bool quotes = kind == TokenKind::Quoted;
        const std::size_t start = m_at;
        std::string text;
        std::size_t i = m_at + 1;
        for (; i < m_text.size() && m_text[i] != close; ++i) {
            // Stepping over the escaped byte keeps an escaped closing byte from ending the loop.
            // So "abc\" counts as unclosed: its last quote is escaped and the loop runs off the
            // end.
            if (m_text[i] == '\\' && i + 1 < m_text.size()) {
                // Between slashes, a\/b\d becomes a/b\d: the first backslash is dropped because
                // the closing byte follows it, the second is kept for the regular expression.
                if (!quotes && m_text[i + 1] != close) text += '\\';
                ++i;
            }
            text += m_text[i];
        }
        // Reported at the opening byte, not at the end of the text where the search gave up.
        if (i >= m_text.size()) fail(start + 1, unclosed);
        Token t = make(kind, i + 1 - start);
        if (text.empty()) fail(t.column, empty);
        t.text = std::move(text);
        return t;
    }

    // next() has already ruled out the bytes that end a word, so the result holds at least one
    // byte. And, or and not are recognised here from the whole word, so "order" stays text.
    Token word() {
        std::size_t end = m_at;
        while (end < m_text.size()) {
            const char c = m_text[end];
            if (isBlank(c) || c == '(' || c == ')' || c == '=' || c == '<' || c == '>') break;
            // Two bytes are needed to decide: 45.5 stays one word because its point stands alone,
            // while 1200..1300 stops after 1200. A single &, | or ! inside a word is kept too.
            const std::string_view rest = m_text.substr(end, 2);
            if (rest == "!=" || rest == "&&" || rest == "||" || rest == "..") break;
            ++end;
        }
        Token t = make(TokenKind::Word, end - m_at);
        if (equalsWord(t.raw, "and")) t.kind = TokenKind::And;
        if (equalsWord(t.raw, "or")) t.kind = TokenKind::Or;
        if (equalsWord(t.raw, "not")) t.kind = TokenKind::Not;
        return t;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

// One side of a comparison.
struct Operand {
    // Other is whatever is neither a field nor readable as a number or time, including quoted
    // tokens and the end of the expression. It is no error by itself: wordTerm may still take it
    // as text, and checkLiteral or pairTerm refuses it in a comparison.
    enum class Kind { Value, Time, Number, TimeLiteral, Other } kind = Kind::Other;
    std::size_t column = 0;
    std::string_view raw;
    int value = 0; // Value: 0 for v1
    double number = 0;
    TimeLiteral time;

    // The rest of the comparison code sorts operands by this: a field names something in the
    // record, the others are literals or unusable.
    bool isField() const { return kind == Kind::Value || kind == Kind::Time; }
};

class Parser {
  public:
    Parser(std::vector<Token> tokens, const FilterOptions& options, FilterProgram& program)
        : m_tokens(std::move(tokens)), m_options(options), m_program(program) {}

    // Clears the program first, so indexes start from 0 whatever the caller passed in.
    void run() {
        m_program = FilterProgram();
        if (peek().kind == TokenKind::End) {
            // A default FilterTerm has Kind::All, so an expression without tokens still gets a
            // valid root.
            m_program.root = add(FilterTerm());
            return;
        }
        m_program.root = parseOr(0);
        // parseOr stops at the first token that cannot continue the expression. If that is not the
        // end, something is left over: "a ) b" fails here at column 3.
        const Token& t = peek();
        if (t.kind == TokenKind::Close) fail(t.column, "This ) has no ( before it");
        if (t.kind != TokenKind::End)
            fail(t.column, "Expected and, or or the end instead of " + std::string(t.raw));
    }

  private:
    const Token& peek(std::size_t ahead = 0) const {
        const std::size_t i = m_pos + ahead;
        return m_tokens[i < m_tokens.size() ? i : m_tokens.size() - 1];
    }
    // Does not step past End, so an error at the end can be reported repeatedly from the same
    // token. The reference stays good after the step because m_tokens is not changed once the
    // parser is built; callers keep using it after take().
    const Token& take() {
        const Token& t = peek();
        if (t.kind != TokenKind::End) ++m_pos;
        return t;
    }

    // Parents are added after their children, so a child's index is lower than its parent's and
    // the root is the last term.
    std::uint32_t add(const FilterTerm& term) {
        m_program.terms.push_back(term);
        return static_cast<std::uint32_t>(m_program.terms.size() - 1);
    }

    // members is gathered outside the program and appended in one go, because nested groups write
    // their own lists while it is being filled and a group's children must be contiguous. For "a
    // or (b and c)" the terms are a=0, b=1, c=2, And=3, Or=4; children becomes 1, 2, 0, 3 and the
    // Or has first=2, count=2. A single member is returned as it is, without a group around it.
    std::uint32_t addGroup(Kind kind, const std::vector<std::uint32_t>& members) {
        if (members.size() == 1) return members.front();
        FilterTerm term;
        term.kind = kind;
        term.first = static_cast<std::uint32_t>(m_program.children.size());
        term.count = static_cast<std::uint32_t>(members.size());
        m_program.children.insert(m_program.children.end(), members.begin(), members.end());
        return add(term);
    }

    std::uint32_t parseOr(int depth) {
        std::vector<std::uint32_t> members{parseAnd(depth)};
        while (peek().kind == TokenKind::Or) {
            take();
            members.push_back(parseAnd(depth));
        }
        return addGroup(Kind::Or, members);
    }

    // The tokens that may follow a term with no and between them. Or, ) and the end are left out,
    // which is what stops the loop in parseAnd.
    static bool startsTerm(TokenKind kind) {
        return kind == TokenKind::Open || kind == TokenKind::Not || kind == TokenKind::Word ||
               kind == TokenKind::Quoted || kind == TokenKind::Slashed;
    }

    std::uint32_t parseAnd(int depth) {
        std::vector<std::uint32_t> members{parseUnary(depth)};
        for (;;) {
            // After a written and there is no startsTerm check: parseUnary must find a term, and
            // "a and )" fails there with the column of the parenthesis.
            if (peek().kind == TokenKind::And) {
                take();
            } else if (!startsTerm(peek().kind)) {
                break;
            }
            members.push_back(parseUnary(depth));
        }
        return addGroup(Kind::And, members);
    }

    // Keeps the recursion bounded. Depth starts at 0 and grows by one for each ( and each not, so
    // 32 nested levels pass and the 33rd is refused. Call it before going one level down.
    void enter(int depth, const Token& at) const {
        if (depth >= MaxFilterDepth)
            fail(at.column,
                 "Nested deeper than " + std::to_string(MaxFilterDepth) + " levels of ( and not");
    }

    std::uint32_t parseUnary(int depth) {
        if (peek().kind != TokenKind::Not) return parsePrimary(depth);
        enter(depth, peek());
        take();
        FilterTerm term;
        term.kind = Kind::Not;
        term.first = static_cast<std::uint32_t>(m_program.children.size());
        m_program.children.push_back(0); // its place, filled below
        term.count = 1;
        // The recursive call may grow children and move its storage. This is sound because since
        // C++17 the right side of = is evaluated first, so the element is looked up after the
        // call; do not hold a reference to it across the call.
        m_program.children[term.first] = parseUnary(depth + 1);
        return add(term);
    }

    std::uint32_t parsePrimary(int depth) {
        const Token& t = peek();
        switch (t.kind) {
        case TokenKind::Open: {
            enter(depth, t);
            take();
            const std::uint32_t inner = parseOr(depth + 1);
            if (peek().kind != TokenKind::Close)
                fail(peek().column,
                     "Expected ) to close the ( at column " + std::to_string(t.column));
            take();
            return inner;
        }
        case TokenKind::Quoted:
            take();
            return textTerm(t.text);
        case TokenKind::Slashed:
            take();
            return regexTerm(t);
        case TokenKind::Word:
            return wordTerm();
        case TokenKind::End:
            fail(t.column, "Expected text, a comparison or ( at the end");
        default:
            fail(t.column, "Expected text, a comparison or ( instead of " + std::string(t.raw));
        }
    }

    // Takes its own copy because folding changes the bytes in place. Without match case, ERR is
    // stored as err with folded set, while "12.34" has no letter and can be looked for in the
    // unfolded line.
    std::uint32_t textTerm(std::string text) {
        bool folded = false;
        if (!m_options.matchCase) {
            foldLatin1(text.data(), text.size());
            // Text without a letter is in the folded line where it is in the line itself.
            for (const char c : text)
                folded = folded || hasCase(c);
        }
        FilterTerm term;
        term.kind = Kind::Text;
        term.first = static_cast<std::uint32_t>(m_program.texts.size());
        m_program.texts.push_back({std::move(text), folded});
        return add(term);
    }

    // Whether a letter folds to c.
    static bool hasCase(char c) {
        for (int upper = 0; upper < 256; ++upper)
            if (upper != static_cast<unsigned char>(c) && foldLatin1(static_cast<char>(upper)) == c)
                return true;
        return false;
    }

    std::uint32_t regexTerm(const Token& t) {
        Latin1Regex regex;
        std::string message;
        std::size_t offset = 0;
        if (!regex.compile(t.text, m_options.matchCase, message, offset))
            fail(t.column + 1 + rawOffset(t.raw, offset), "Regular expression: " + message);
        FilterTerm term;
        term.kind = Kind::Regex;
        term.first = static_cast<std::uint32_t>(m_program.regexes.size());
        m_program.regexes.push_back(std::move(regex));
        return add(term);
    }

    // Where in the slashed token's content (after its opening slash) the expression's offset
    // lies: each \/ there is one character of the expression.
    static std::size_t rawOffset(std::string_view raw, std::size_t offset) {
        std::size_t at = 1;
        for (std::size_t seen = 0; seen < offset && at + 1 < raw.size(); ++seen)
            at += raw.substr(at, 2) == "\\/" ? 2 : 1;
        return at - 1;
    }

    // A word: text, unless it begins a comparison.
    std::uint32_t wordTerm() {
        const Token& t = peek();
        // The look-ahead runs on a copy of the position, so nothing is consumed until the word is
        // known to be a comparison or text; comparison() then reads the same operand again.
        std::size_t next = m_pos;
        const Operand first = readOperand(next);
        const Token& after = tokenAt(next);
        // Comes before the operator test so that v4 > 5 gets this message rather than the general
        // one from pairTerm.
        if (!first.isField() && isValueName(t.raw))
            fail(t.column, "There are three values: v1, v2 and v3");
        if (after.kind == TokenKind::Operator ||
            (first.isField() && after.kind == TokenKind::Word && equalsWord(after.raw, "in")))
            return comparison();
        if (first.isField())
            fail(t.column, std::string(t.raw) + " needs a comparison, such as " +
                               (first.kind == Operand::Kind::Time
                                    ? "time >= 09:30 or time in 2026-12-16"
                                    : std::string(t.raw) + " > 1200 or " + std::string(t.raw) +
                                          " in 1200..1300"));
        if (equalsWord(t.raw, "in"))
            fail(t.column, "in belongs in a range, such as v1 in 1200..1300");
        if (equalsWord(t.raw, "utc") || equalsWord(t.raw, "local"))
            fail(t.column, std::string(t.raw) +
                               " follows a time comparison, such as time > 09:30 " +
                               std::string(t.raw));
        // Takes one word even if readOperand joined two: a date and a clock with no comparison
        // become two text terms, joined by and.
        take();
        return textTerm(std::string(t.raw));
    }

    // Matches v and digits, so v1 as well as v0 or v12; the caller has to exclude the real fields
    // first. A lone v is left as text.
    static bool isValueName(std::string_view word) {
        if (word.size() < 2 || (word[0] != 'v' && word[0] != 'V')) return false;
        for (std::size_t i = 1; i < word.size(); ++i)
            if (word[i] < '0' || word[i] > '9') return false;
        return true;
    }

    const Token& tokenAt(std::size_t i) const {
        return m_tokens[i < m_tokens.size() ? i : m_tokens.size() - 1];
    }

    // Reads the operand at tokens[i] and moves i past it: a time with a date may take the time
    // of day in the word after it ("2026-12-16 09:30").
    Operand readOperand(std::size_t& i) const {
        const Token& t = tokenAt(i);
        Operand o;
        o.column = t.column;
        o.raw = t.raw;
        if (t.kind != TokenKind::Word) return o;
        ++i;
        if (equalsWord(t.raw, "time")) {
            o.kind = Operand::Kind::Time;
            return o;
        }
        for (int v = 0; v < RecordValueCount; ++v) {
            if (equalsWord(t.raw, "v" + std::to_string(v + 1))) {
                o.kind = Operand::Kind::Value;
                o.value = v;
                return o;
            }
        }
        // Tried in order: field names, numbers, then times. NaN is the sign that the word is not a
        // number.
        o.number = readRecordValue(t.raw);
        if (!std::isnan(o.number)) {
            o.kind = Operand::Kind::Number;
            return o;
        }
        const std::optional<TimeLiteral> time = readTimeLiteral(t.raw);
        if (!time) return o;
        o.kind = Operand::Kind::TimeLiteral;
        o.time = *time;
        const Token& clock = tokenAt(i);
        // A date takes the next word just when it has no clock or Z of its own and the two
        // together read as a time; otherwise that word stays where it is, to be a zone or the next
        // term.
        if (time->hasDate && !time->hasClock && !time->endsInZ && clock.kind == TokenKind::Word) {
            const std::string joined = std::string(t.raw) + "T" + std::string(clock.raw);
            if (const std::optional<TimeLiteral> both = readTimeLiteral(joined)) {
                o.time = *both;
                const char* end = clock.raw.data() + clock.raw.size();
                // Both words are views into the same expression, so one view can run from the
                // start of the date to the end of the clock, blanks included, for error messages.
                o.raw =
                    std::string_view(t.raw.data(), static_cast<std::size_t>(end - t.raw.data()));
                ++i;
            }
        }
        return o;
    }

    Operand operand() { return readOperand(m_pos); }

    const Token& expectCompare() {
        const Token& t = peek();
        if (t.kind != TokenKind::Operator)
            fail(t.column, "Expected a comparison (=, !=, <, <=, >, >=) instead of " +
                               std::string(t.kind == TokenKind::End ? "the end" : t.raw));
        return take();
    }

    // What a field compares with, and where the expression says otherwise.
    static void checkLiteral(const Operand& field, const Operand& literal, const char* after) {
        if (field.kind == Operand::Kind::Value && literal.kind != Operand::Kind::Number)
            fail(literal.column, "Expected a number after " + std::string(after) +
                                     ", such as 1200 or -0.5, instead of " + describe(literal));
        if (field.kind == Operand::Kind::Time && literal.kind != Operand::Kind::TimeLiteral)
            fail(literal.column, "Expected a time after " + std::string(after) +
                                     ", such as 2026-12-16T09:30 or 09:30, instead of " +
                                     describe(literal));
    }

    // The End token is the one with an empty raw.
    static std::string describe(const Operand& o) {
        return o.raw.empty() ? std::string("the end") : std::string(o.raw);
    }

    std::uint32_t comparison() {
        const Operand left = operand();
        if (left.isField() && equalsWord(peek().raw, "in")) {
            const Token& in = take();
            const Operand low = operand();
            checkLiteral(left, low, "in");
            if (peek().kind != TokenKind::Range)
                fail(peek().column,
                     "Expected .. between the ends of the range, as in " +
                         std::string(left.kind == Operand::Kind::Time ? "time in 09:00..09:59"
                                                                      : "v1 in 1200..1300"));
            take();
            const Operand high = operand();
            checkLiteral(left, high, "..");
            // LessEqual at both ends makes in include its two limits.
            return rangeTerm(left, low, Compare::LessEqual, high, Compare::LessEqual, in.column);
        }
        const Token& firstCompare = expectCompare();
        const Operand middle = operand();
        // One operator is a plain comparison; a second one must make a range, so v1 < v2 < v3 is
        // refused below even though each half would be valid alone.
        if (peek().kind != TokenKind::Operator) return pairTerm(left, firstCompare, middle);
        const Token& secondCompare = take();
        const Operand right = operand();
        const bool rising =
            (firstCompare.compare == Compare::Less || firstCompare.compare == Compare::LessEqual) &&
            (secondCompare.compare == Compare::Less || secondCompare.compare == Compare::LessEqual);
        const bool falling = (firstCompare.compare == Compare::Greater ||
                              firstCompare.compare == Compare::GreaterEqual) &&
                             (secondCompare.compare == Compare::Greater ||
                              secondCompare.compare == Compare::GreaterEqual);
        if (!middle.isField() || left.isField() || right.isField() || (!rising && !falling))
            fail(left.column, "A range reads low < v1 < high or high > v1 > low, with < or <= "
                              "(> or >=) at both ends");
        checkLiteral(middle, left, compareText(firstCompare.compare));
        checkLiteral(middle, right, compareText(secondCompare.compare));
        // low (op) field (op) high, whichever way it was written
        if (rising)
            return rangeTerm(middle, left, firstCompare.compare, right, secondCompare.compare,
                             left.column);
        // 1300 > v1 >= 1200 arrives with 1300 on the left. Swapping the sides and mirroring both
        // operators gives 1200 <= v1 < 1300, the form rangeTerm expects.
        return rangeTerm(middle, right, mirrored(secondCompare.compare), left,
                         mirrored(firstCompare.compare), left.column);
    }

    // left OP right, one of them a field.
    std::uint32_t pairTerm(const Operand& left, const Token& op, const Operand& right) {
        if (left.kind == Operand::Kind::Value && right.kind == Operand::Kind::Value) {
            FilterTerm term;
            term.kind = Kind::ValuePair;
            term.compare = op.compare;
            term.value = static_cast<std::uint8_t>(left.value);
            term.other = static_cast<std::uint8_t>(right.value);
            m_program.usesValues = true;
            return add(term);
        }
        if (left.kind == Operand::Kind::Time && right.kind == Operand::Kind::Time)
            fail(right.column, "Compare time with a time, such as 2026-12-16T09:30 or 09:30");
        if (left.isField()) {
            checkLiteral(left, right, compareText(op.compare));
            return compareTerm(left, op.compare, right);
        }
        if (!right.isField())
            fail(left.column, "A comparison needs v1, v2, v3 or time on one side; " +
                                  describe(left) + " is none of them (quote text to find it)");
        checkLiteral(right, left, compareText(op.compare));
        // 5 < v1 is stored as v1 > 5, so compareTerm deals with just one order.
        return compareTerm(right, mirrored(op.compare), left);
    }

    // field OP literal
    std::uint32_t compareTerm(const Operand& field, Compare op, const Operand& literal) {
        if (field.kind == Operand::Kind::Value) {
            const double c = literal.number;
            FilterTerm term;
            term.kind = Kind::Value;
            term.value = static_cast<std::uint8_t>(field.value);
            // v1 > 5 becomes the range from 5, open, to Infinity; v1 = 5 becomes [5, 5]; v1 != 5
            // is the same range with outside set.
            term.low = op == Compare::Less || op == Compare::LessEqual ? -Infinity : c;
            term.high = op == Compare::Greater || op == Compare::GreaterEqual ? Infinity : c;
            term.lowOpen = op == Compare::Greater;
            term.highOpen = op == Compare::Less;
            term.outside = op == Compare::NotEqual;
            m_program.usesValues = true;
            return add(term);
        }
        // Has to run once the operands are consumed, so that the next token is the possible zone
        // word, and before the spans are computed, since datedSpan needs the answer.
        const bool utc = zone({&literal});
        if (literal.time.hasDate) {
            std::int64_t start = 0, end = 0;
            datedSpan(literal.time, utc, start, end);
            return timeTerm(Kind::Time, op, start, end, Earliest, Latest, utc);
        }
        std::int64_t start = 0, end = 0;
        timeOfDaySpan(literal.time, start, end);
        return timeTerm(Kind::TimeOfDay, op, start, end, 0, LocalTimeOfDay::DayMs, utc);
    }

    // time OP a span [start, end) of a time line that runs from first to last.
    std::uint32_t timeTerm(Kind kind, Compare op, std::int64_t start, std::int64_t end,
                           std::int64_t first, std::int64_t last, bool utc) {
        FilterTerm term;
        term.kind = kind;
        term.utc = utc;
        term.outside = op == Compare::NotEqual;
        term.from = op == Compare::Less || op == Compare::LessEqual ? first
                    : op == Compare::Greater                        ? end
                                                                    : start;
        term.to = op == Compare::Greater || op == Compare::GreaterEqual ? last
                  : op == Compare::Less                                 ? start
                                                                        : end;
        m_program.usesTime = true;
        return add(term);
    }

    // low lowOp field highOp high, where lowOp and highOp are < or <=.
    std::uint32_t rangeTerm(const Operand& field, const Operand& low, Compare lowOp,
                            const Operand& high, Compare highOp, std::size_t column) {
        if (field.kind == Operand::Kind::Value) {
            // Equal ends are accepted: v1 in 5..5 is the single value 5, while 5 < v1 < 5 holds
            // for no value.
            if (low.number > high.number)
                fail(column, "The range runs backwards: put the lower end first");
            FilterTerm term;
            term.kind = Kind::Value;
            term.value = static_cast<std::uint8_t>(field.value);
            term.low = low.number;
            term.high = high.number;
            term.lowOpen = lowOp == Compare::Less;
            term.highOpen = highOp == Compare::Less;
            m_program.usesValues = true;
            return add(term);
        }
        const bool utc = zone({&low, &high});
        TimeLiteral top = high.time;
        if (low.time.hasDate != top.hasDate) {
            if (!low.time.hasDate) fail(column, "Give both ends of the range a date, or neither");
            // The end gets the same day, not the next: 2026-12-16T22:00..05:59 ends before it
            // starts and is refused below.
            top.year = low.time.year; // the end takes the start's day
            top.month = low.time.month;
            top.day = low.time.day;
            top.hasDate = true;
        }
        std::int64_t lowStart = 0, lowEnd = 0, highStart = 0, highEnd = 0;
        FilterTerm term;
        term.utc = utc;
        if (top.hasDate) {
            datedSpan(low.time, utc, lowStart, lowEnd);
            datedSpan(top, utc, highStart, highEnd);
            term.kind = Kind::Time;
        } else {
            timeOfDaySpan(low.time, lowStart, lowEnd);
            timeOfDaySpan(top, highStart, highEnd);
            term.kind = Kind::TimeOfDay;
        }
        // An excluded end leaves out the whole span it names. 09:00..09:59 gives 32400000 to
        // 36000000, the full hour, whereas 09:00 < time < 10:00 starts at 09:01.
        term.from = lowOp == Compare::Less ? lowEnd : lowStart;
        term.to = highOp == Compare::Less ? highStart : highEnd;
        if (term.kind == Kind::Time && term.from > term.to)
            fail(column, "The range ends before it starts: put the earlier time first");
        // 22:00..05:59 gives from=79200000 and to=21600000; swapped, it is everything outside
        // 06:00 to 22:00. When both are equal, as for 22:00..21:59, the excluded span is empty and
        // the whole day is meant.
        if (term.kind == Kind::TimeOfDay && term.from >= term.to) {
            // Over midnight: the times of day outside [to, from).
            std::swap(term.from, term.to);
            term.outside = true;
        }
        m_program.usesTime = true;
        return add(term);
    }

    // Whether the comparison just read is in UTC: utc after it, or a time ending in Z. Takes the
    // zone word.
    bool zone(std::initializer_list<const Operand*> literals) {
        bool z = false;
        for (const Operand* o : literals)
            z = z || o->time.endsInZ;
        const Token& t = peek();
        if (t.kind != TokenKind::Word) return z;
        if (equalsWord(t.raw, "utc")) {
            take();
            return true;
        }
        if (equalsWord(t.raw, "local")) {
            if (z) fail(t.column, "local does not go with a time that ends in Z (UTC)");
            take();
        }
        return z;
    }

    std::vector<Token> m_tokens;
    std::size_t m_pos = 0;
    // This and the program below are references to the caller's objects, which must outlive the
    // parser.
    const FilterOptions& m_options;
    FilterProgram& m_program;
};

} // namespace

std::string FilterError::text() const {
    return "Column " + std::to_string(column) + ": " + message;
}

bool parseFilter(std::string_view expression, const FilterOptions& options, FilterProgram& program,
                 FilterError& error) {
    try {
        // Checked before any token is made, which bounds the work; the column is that of the first
        // character over the limit.
        if (expression.size() > MaxFilterLength)
            fail(MaxFilterLength + 1,
                 "The filter is longer than " + std::to_string(MaxFilterLength) + " characters");
        // The whole text is cut into tokens before parsing starts, so an unclosed quote is
        // reported ahead of a misplaced token to its left: for ) "abc the error is at column 3.
        Parser parser(Lexer(expression).tokens(), options, program);
        parser.run();
        error = FilterError();
        return true;
    } catch (const Failure& f) {
        error.column = f.column;
        error.message = f.message;
        return false;
    }
}
