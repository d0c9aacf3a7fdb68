/*
 * Turns UTF-8 JSON into a tree of values and writes such trees back as ASCII text, indented or on
 * one line. Reading is a recursive descent over the decoded text: one shared position moves
 * forward, and the first error ends the whole read, so a partial tree is never returned. An object
 * keeps its members in insertion order and adds a name index once it has grown past a threshold;
 * changes to the members must keep the two in step. NaN and the infinities are read and written as
 * bare words, which standard JSON does not have.
 */
#include "core/json.h"

#include "core/numbers.h"
#include "core/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace json {

namespace {

// Bounds the recursion, and so the stack, that nested input can cause. The outermost container has
// depth 1, so 512 nested containers are read and a 513th fails the document.
constexpr int MAX_DEPTH = 512;

// ---- Reading ----

class Parser {
public:
    // Keeps only a view: the text must outlive the parser.
    explicit Parser(QStringView s) : _s(s) {}

    std::optional<Value> document()
    {
        skip_ws();
        std::optional<Value> v = value(0);
        if (!v)
            return std::nullopt;
        skip_ws();
        // Anything but white space after the value fails the document. This also catches what a
        // prefix match leaves over, such as the 1 in "01".
        if (_i != _s.size())
            return std::nullopt;
        return v;
    }

private:
    QStringView _s;
    // Position of the next unread UTF-16 unit, never past the end of the text.
    qsizetype _i = 0;

    bool at_end() const { return _i >= _s.size(); }
    // Gives NUL at the end, but the text may hold a real NUL too, so at_end is what tells the two
    // apart.
    char16_t peek() const { return at_end() ? u'\0' : _s[_i].unicode(); }

    void skip_ws()
    {
        while (!at_end()) {
            const char16_t c = _s[_i].unicode();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                break;
            ++_i;
        }
    }

    // Matches a prefix only and moves nothing on a mismatch. "truex" is taken as true; the x is
    // then refused by whoever looks for a comma, a closing bracket or the end.
    bool take_word(QStringView word)
    {
        if (_s.sliced(_i).startsWith(word)) {
            _i += word.size();
            return true;
        }
        return false;
    }

    // Picks the reader by the first character, so white space must be skipped before the call.
    // `depth` counts the containers already open around this value.
    std::optional<Value> value(int depth)
    {
        if (at_end())
            return std::nullopt;
        switch (peek()) {
        case u'{':
            return object(depth + 1);
        case u'[':
            return array(depth + 1);
        case u'"': {
            std::optional<QString> s = string();
            if (!s)
                return std::nullopt;
            return Value(std::move(*s));
        }
        case u't':
            return take_word(u"true") ? std::optional<Value>(Value(true)) : std::nullopt;
        case u'f':
            return take_word(u"false") ? std::optional<Value>(Value(false)) : std::nullopt;
        case u'n':
            return take_word(u"null") ? std::optional<Value>(Value()) : std::nullopt;
        case u'N':
            return take_word(u"NaN") ? std::optional<Value>(Value(std::numeric_limits<double>::quiet_NaN()))
                                     : std::nullopt;
        case u'I':
            return take_word(u"Infinity") ? std::optional<Value>(Value(std::numeric_limits<double>::infinity()))
                                          : std::nullopt;
        case u'-':
            // Tried before number(), which would refuse a minus without a digit after it. A
            // mismatch leaves the position on the minus, where number() has to start.
            if (take_word(u"-Infinity"))
                return Value(-std::numeric_limits<double>::infinity());
            return number();
        default:
            return number();
        }
    }

    bool digit_at(qsizetype k) const
    {
        return k < _s.size() && _s[k].unicode() >= u'0' && _s[k].unicode() <= u'9';
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?
    std::optional<Value> number()
    {
        // Scans ahead with k and moves the shared position only once the literal's end is known.
        const qsizetype start = _i;
        qsizetype k = _i;
        if (k < _s.size() && _s[k] == u'-')
            ++k;
        if (!digit_at(k))
            return std::nullopt;
        // A leading zero is the whole integer part: "01" yields 0 and leaves the 1 for the caller
        // to refuse.
        if (_s[k] == u'0') {
            ++k;
        } else {
            while (digit_at(k))
                ++k;
        }
        bool is_float = false;
        // The point belongs to the number only with a digit behind it; "1." yields the integer 1
        // and leaves the point, which the caller refuses.
        if (k < _s.size() && _s[k] == u'.' && digit_at(k + 1)) {
            is_float = true;
            k += 1;
            while (digit_at(k))
                ++k;
        }
        if (k < _s.size() && (_s[k] == u'e' || _s[k] == u'E')) {
            // A separate index, so that an exponent without digits, as in "1e+", leaves k in front
            // of the e.
            qsizetype e = k + 1;
            if (e < _s.size() && (_s[e] == u'+' || _s[e] == u'-'))
                ++e;
            if (digit_at(e)) {
                is_float = true;
                k = e;
                while (digit_at(k))
                    ++k;
            }
        }
        _i = k;
        const QStringView literal = _s.sliced(start, k - start);
        if (is_float) {
            const std::optional<double> d = numbers::parse_float(literal);
            if (!d)
                return std::nullopt;
            return std::optional<Value>(std::in_place, *d);
        }
        std::int64_t i = 0;
        const QByteArray ascii = literal.toLatin1();
        // Fails only on overflow here, as the literal is known to be an integer.
        // 9223372036854775807 still fits; one more is kept as its digits, so that no precision is
        // lost. "-0" becomes the integer 0.
        const auto r = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), i);
        if (r.ec == std::errc())
            return std::optional<Value>(std::in_place, i);
        return std::optional<Value>(std::in_place, BigInt{literal.toString()});
    }

    static int hex_digit(char16_t c)
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    }

    // Reads a string value or a member name; the position must be on the opening quote and ends up
    // behind the closing one.
    std::optional<QString> string()
    {
        ++_i;  // the opening quote
        QString out;
        while (true) {
            // Copy the run up to the next quote, backslash or control character.
            const qsizetype run_start = _i;
            while (!at_end()) {
                const char16_t c = _s[_i].unicode();
                if (c == u'"' || c == u'\\' || c < 0x20)
                    break;
                ++_i;
            }
            out.append(_s.sliced(run_start, _i - run_start));
            if (at_end())
                return std::nullopt;
            const char16_t c = _s[_i].unicode();
            if (c == u'"') {
                ++_i;
                return out;
            }
            if (c < 0x20)
                return std::nullopt;  // control characters must be escaped
            // Steps over the backslash; the other two characters that end a run were dealt with
            // above.
            ++_i;
            if (at_end())
                return std::nullopt;
            const char16_t e = _s[_i++].unicode();
            switch (e) {
            case u'"': out.append(u'"'); break;
            case u'\\': out.append(u'\\'); break;
            case u'/': out.append(u'/'); break;
            case u'b': out.append(u'\b'); break;
            case u'f': out.append(u'\f'); break;
            case u'n': out.append(u'\n'); break;
            case u'r': out.append(u'\r'); break;
            case u't': out.append(u'\t'); break;
            case u'u': {
                // All four digits must be there before the loop below indexes them.
                if (_s.size() - _i < 4)
                    return std::nullopt;
                int unit = 0;
                for (int k = 0; k < 4; ++k) {
                    const int h = hex_digit(_s[_i + k].unicode());
                    if (h < 0)
                        return std::nullopt;
                    unit = unit * 16 + h;
                }
                _i += 4;
                // A surrogate pair written as two escapes is one character in UTF-16
                // as it stands; a lone surrogate is kept as it is.
                out.append(QChar(char16_t(unit)));
                break;
            }
            default:
                return std::nullopt;
            }
        }
    }

    // Called with the position on the bracket and with this array already counted in `depth`.
    std::optional<Value> array(int depth)
    {
        if (depth > MAX_DEPTH)
            return std::nullopt;
        ++_i;  // [
        Array items;
        skip_ws();
        // The empty array is handled here because the loop below demands a value on each round.
        // That is also why "[1,]" fails: after the comma, value() meets the bracket.
        if (peek() == u']' && !at_end()) {
            ++_i;
            return Value(std::move(items));
        }
        while (true) {
            skip_ws();
            std::optional<Value> v = value(depth);
            if (!v)
                return std::nullopt;
            items.push_back(std::move(*v));
            skip_ws();
            if (at_end())
                return std::nullopt;
            // Takes the separator and steps past it in one go, so the next round starts behind the
            // comma.
            const char16_t c = _s[_i++].unicode();
            if (c == u']')
                return Value(std::move(items));
            if (c != u',')
                return std::nullopt;
        }
    }

    std::optional<Value> object(int depth)
    {
        if (depth > MAX_DEPTH)
            return std::nullopt;
        ++_i;  // {
        Object members;
        skip_ws();
        if (peek() == u'}' && !at_end()) {
            ++_i;
            return Value(std::move(members));
        }
        while (true) {
            skip_ws();
            // Names must be quoted strings. As this is also checked after each comma, a trailing
            // comma as in {"a":1,} fails.
            if (peek() != u'"' || at_end())
                return std::nullopt;
            std::optional<QString> name = string();
            if (!name)
                return std::nullopt;
            skip_ws();
            if (peek() != u':' || at_end())
                return std::nullopt;
            ++_i;
            skip_ws();
            std::optional<Value> v = value(depth);
            if (!v)
                return std::nullopt;
            // A repeated name keeps its first place and takes the last value.
            members.set(*name, std::move(*v));
            skip_ws();
            if (at_end())
                return std::nullopt;
            const char16_t c = _s[_i++].unicode();
            if (c == u'}')
                return Value(std::move(members));
            if (c != u',')
                return std::nullopt;
        }
    }
};

// ---- Writing ----

void put_string(QStringView s, QByteArray &out)
{
    static constexpr char HEX[] = "0123456789abcdef";
    out.append('"');
    // Goes through UTF-16 units, not whole characters, so a lone surrogate gets its own escape and
    // reads back unchanged. In the switch, `continue` moves on to the next unit and `break` falls
    // through to the general case.
    for (QChar qc : s) {
        const char16_t c = qc.unicode();
        switch (c) {
        case u'"': out.append("\\\""); continue;
        case u'\\': out.append("\\\\"); continue;
        case u'\n': out.append("\\n"); continue;
        case u'\r': out.append("\\r"); continue;
        case u'\t': out.append("\\t"); continue;
        case u'\b': out.append("\\b"); continue;
        case u'\f': out.append("\\f"); continue;
        default: break;
        }
        // DEL (0x7f) is ASCII but not printable, so it is escaped as well.
        if (c >= 0x20 && c < 0x7f) {
            out.append(char(c));
        } else {
            // Every other character as \u and its UTF-16 unit(s): the file stays ASCII.
            const char esc[] = {'\\', 'u', HEX[(c >> 12) & 0xf], HEX[(c >> 8) & 0xf], HEX[(c >> 4) & 0xf], HEX[c & 0xf]};
            out.append(esc, sizeof esc);
        }
    }
    out.append('"');
}

// `line_end` is a view that must stay valid during the write; it is used only when `indented` is
// set.
struct Layout {
    bool indented;
    QByteArrayView line_end;
};

// The line end comes before the indent, so each line is started rather than finished and the
// output has no line end after its last bracket. Level 2 gives four spaces.
void put_indent(QByteArray &out, const Layout &layout, int level)
{
    out.append(layout.line_end);
    out.append(QByteArray(2 * level, ' '));
}

void put_value(const Value &v, QByteArray &out, const Layout &layout, int level);

// Writes the items of a list or the members of an object between `open` and `close`.
template <typename Items, typename PutItem>
void put_container(const Items &items, char open, char close, QByteArray &out, const Layout &layout, int level,
                   PutItem put_item)
{
    out.append(open);
    // An empty container stays on one line, as [] or {}, in the indented layout too.
    if (items.empty()) {
        out.append(close);
        return;
    }
    bool first = true;
    for (const auto &item : items) {
        if (!first)
            out.append(layout.indented ? "," : ", ");
        first = false;
        if (layout.indented)
            put_indent(out, layout, level + 1);
        put_item(item);
    }
    // The closing bracket goes on its own line at the container's level, one step left of its
    // items.
    if (layout.indented)
        put_indent(out, layout, level);
    out.append(close);
}

// `level` is that of the line on which the value starts; nested items are written one level
// deeper.
void put_value(const Value &v, QByteArray &out, const Layout &layout, int level)
{
    switch (v.type()) {
    case Value::Type::Null:
        out.append("null");
        break;
    case Value::Type::Bool:
        out.append(v.as_bool() ? "true" : "false");
        break;
    case Value::Type::Int:
    case Value::Type::BigInt:
    case Value::Type::Float:
        out.append(number_text(v));
        break;
    case Value::Type::String:
        put_string(v.as_string(), out);
        break;
    case Value::Type::Array:
        put_container(v.as_array(), '[', ']', out, layout, level,
                      [&](const Value &item) { put_value(item, out, layout, level + 1); });
        break;
    case Value::Type::Object:
        put_container(v.as_object(), '{', '}', out, layout, level, [&](const Member &m) {
            put_string(m.first, out);
            out.append(": ");
            put_value(m.second, out, layout, level + 1);
        });
        break;
    }
}

// The value of type T held by `v`, or `fallback` when it holds another type.
template <typename T, typename Variant>
const T &held_or(const Variant &v, const T &fallback) noexcept
{
    // A mismatch gives the fallback by reference instead of throwing. The accessors that pass a
    // temporary return by value, so it is copied before it is gone.
    const T *held = std::get_if<T>(&v);
    return held ? *held : fallback;
}

// Returned by reference when a value holds another type, so they must outlive each call. A caller
// cannot tell such an answer from a really empty value without asking for the type.
const QString EMPTY_STRING;
const Array EMPTY_ARRAY;
const Object EMPTY_OBJECT;
const BigInt EMPTY_BIG_INT;

}  // namespace

// ---- Object ----

bool Object::contains(QStringView name) const noexcept
{
    return find(name) != nullptr;
}

// Scans while there is no index, else looks the position up. The pointer leads into the member
// list: do not keep it across a call that adds or removes members.
const Value *Object::find(QStringView name) const noexcept
{
    if (_index.empty()) {
        for (const Member &m : _members) {
            if (m.first == name)
                return &m.second;
        }
        return nullptr;
    }
    const auto it = _index.find(name);
    return it == _index.end() ? nullptr : &_members[it->second].second;
}

Value *Object::find(QStringView name) noexcept
{
    // Casting const away is sound because this overload runs only on a non-const object.
    return const_cast<Value *>(std::as_const(*this).find(name));
}

void Object::set(const QString &name, Value value)
{
    // An existing name keeps its position and only its value changes, so the index needs no
    // update.
    if (Value *existing = find(name)) {
        *existing = std::move(value);
        return;
    }
    // Once an index exists, the new member's last position is added to it; without one, the member
    // that takes the count past INDEX_FROM triggers building it for all.
    _members.emplace_back(name, std::move(value));
    if (!_index.empty())
        _index.emplace(name, _members.size() - 1);
    else if (_members.size() > INDEX_FROM)
        rebuild_index();
}

bool Object::remove(QStringView name)
{
    const auto it = std::find_if(_members.begin(), _members.end(), [&](const Member &m) { return m.first == name; });
    if (it == _members.end())
        return false;
    _members.erase(it);
    // Erasing moves all later members down by one, so the positions stored for them would be
    // wrong. The rebuild also drops the index when few enough members are left.
    rebuild_index();
    return true;
}

// Keeps the rule that find relies on: the index is either empty or covers every member with its
// current position. A partly filled one would make existing names look absent.
void Object::rebuild_index()
{
    _index.clear();
    if (_members.size() <= INDEX_FROM)
        return;
    _index.reserve(_members.size());
    for (std::size_t i = 0; i < _members.size(); ++i)
        _index.emplace(_members[i].first, i);
}

// Order counts: {"a":1,"b":2} differs from {"b":2,"a":1}. The index is left out because it only
// follows from the members.
bool operator==(const Object &a, const Object &b)
{
    return a._members == b._members;
}

// ---- Value ----

bool Value::as_bool() const noexcept
{
    return held_or(_v, false);
}

std::int64_t Value::as_int() const noexcept
{
    // No conversion between number types: a value holding the float 2.0 gives 0 here. to_double
    // takes any of the three.
    return held_or(_v, std::int64_t{0});
}

double Value::as_float() const noexcept
{
    return held_or(_v, 0.0);
}

const BigInt &Value::as_big_int() const noexcept
{
    return held_or(_v, EMPTY_BIG_INT);
}

const QString &Value::as_string() const noexcept
{
    return held_or(_v, EMPTY_STRING);
}

const Array &Value::as_array() const noexcept
{
    return held_or(_v, EMPTY_ARRAY);
}

const Object &Value::as_object() const noexcept
{
    return held_or(_v, EMPTY_OBJECT);
}

// Any value of another type is discarded and replaced by an empty array; an existing array keeps
// its items.
Array &Value::make_array()
{
    if (!is_array())
        _v = Array{};
    return std::get<Array>(_v);
}

// Works like make_array: existing members stay, anything else is lost.
Object &Value::make_object()
{
    if (!is_object())
        _v = Object{};
    return std::get<Object>(_v);
}

std::optional<double> Value::to_double() const noexcept
{
    switch (type()) {
    case Type::Int:
        // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
        return double(as_int());
    case Type::BigInt:
        return numbers::parse_float(as_big_int().digits);
    case Type::Float:
        return as_float();
    default:
        return std::nullopt;
    }
}

// Two NaNs count as equal, unlike in plain floating-point comparison, so a tree that holds one
// still equals its copy. The type counts as well: the integer 1 differs from the float 1.0.
bool operator==(const Value &a, const Value &b)
{
    if (a.is_float() && b.is_float()) {
        const double x = a.as_float(), y = b.as_float();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    return a._v == b._v;
}

// ---- Reading and writing ----

std::optional<Value> parse(QByteArrayView utf8)
{
    // A byte-order mark is refused, not skipped; a caller that accepts marked files has to strip
    // its three bytes first.
    if (utf8.startsWith(QByteArrayView(text::UTF8_BOM, 3)))
        return std::nullopt;
    const std::optional<QString> s = text::decode_utf8_strict(utf8);
    if (!s)
        return std::nullopt;
    // The parser only views the decoded text, which lives until this returns; the values it builds
    // hold their own copies.
    return Parser(*s).document();
}

// With "\n" as line end, {"a":[1]} becomes five lines, indented by 0, 2, 4, 2 and 0 spaces.
QByteArray write_indented(const Value &value, QByteArrayView line_end)
{
    QByteArray out;
    put_value(value, out, Layout{true, line_end}, 0);
    return out;
}

// Puts a space after commas and colons, as in {"a": [1, 2]}. The line end stays empty because this
// layout never asks for it.
QByteArray write_one_line(const Value &value)
{
    QByteArray out;
    put_value(value, out, Layout{false, {}}, 0);
    return out;
}

QByteArray number_text(const Value &number)
{
    switch (number.type()) {
    case Value::Type::Int:
        return QByteArray::number(qlonglong(number.as_int()));
    case Value::Type::BigInt:
        // The digits go out exactly as they were read.
        return number.as_big_int().digits.toLatin1();
    case Value::Type::Float: {
        const double d = number.as_float();
        // Non-finite values are sorted out first and spelled as the words that Parser::value
        // accepts, so they can be read back.
        if (std::isnan(d))
            return QByteArrayLiteral("NaN");
        if (std::isinf(d))
            return d > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
        return numbers::float_repr(d).toLatin1();
    }
    default:
        // Not a number: the result is empty, which is not valid JSON, so check the type before the
        // call.
        return {};
    }
}

// Gives the text with its quotes and escapes, ready to be placed in JSON as a value or a member
// name.
QByteArray string_literal(QStringView s)
{
    QByteArray out;
    put_string(s, out);
    return out;
}

}  // namespace json
