// JSON values, the strict reader and the two writers of the program's own files.
//
// QJsonDocument cannot serve: it sorts object members, rejects NaN and folds whole
// numbers into doubles. Here true/false stay apart from numbers, whole numbers of
// any size stay apart from floating-point numbers, NaN/Infinity/-Infinity are
// numbers, and object members keep the order of the file.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<QString, Value>;

// An object: members in insertion (file) order, each name once. Looking a name
// up takes constant time, so reading an object of n members takes time in
// proportion to n, however many members it has.
//
// Member functions that touch the members are defined after Value below: a
// vector of Members may be declared while Value is still incomplete, but none of
// its members may be used before Value is complete.
class Object {
public:
    Object() = default;

    // Number of members.
    std::size_t size() const noexcept;
    bool empty() const noexcept;
    // True when a member of that name exists.
    bool contains(QStringView name) const noexcept;
    // The value of a member, or null when there is none (valid until the object changes).
    const Value *find(QStringView name) const noexcept;
    Value *find(QStringView name) noexcept;
    // Sets a member: an existing name keeps its place, a new one goes to the end.
    void set(const QString &name, Value value);
    // Removes a member; true when it existed.
    bool remove(QStringView name);
    // The members in order.
    const std::vector<Member> &members() const noexcept { return _members; }
    const Member *begin() const noexcept;
    const Member *end() const noexcept;

    // The same members with equal values in the same order.
    friend bool operator==(const Object &a, const Object &b);

private:
    // Hashes names for the index; looks up a QStringView without making a QString.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(QStringView name) const noexcept { return qHash(name); }
    };
    // Objects up to this size are searched member by member; larger ones keep an index.
    static constexpr std::size_t INDEX_FROM = 8;

    void rebuild_index();

    std::vector<Member> _members;
    // Name -> place in _members; empty while the object is small.
    std::unordered_map<QString, std::size_t, NameHash, std::equal_to<>> _index;
};

// A whole number outside the 64-bit range, kept as its decimal text
// (an optional "-" and digits without leading zeros).
struct BigInt {
    QString digits;
    friend bool operator==(const BigInt &, const BigInt &) = default;
};

class Value {
public:
    enum class Type { Null, Bool, Int, BigInt, Float, String, Array, Object };

    Value() noexcept = default;                       // null
    Value(std::nullptr_t) noexcept {}                 // null
    Value(bool b) noexcept : _v(b) {}                 // true / false
    Value(int i) noexcept : _v(std::int64_t{i}) {}    // whole number
    Value(long i) noexcept : _v(std::int64_t{i}) {}   // whole number
    Value(long long i) noexcept : _v(std::int64_t{i}) {}  // whole number
    Value(double d) noexcept : _v(d) {}               // floating-point number
    Value(BigInt b) : _v(std::move(b)) {}             // whole number beyond 64 bits
    Value(QString s) : _v(std::move(s)) {}            // text
    Value(const char16_t *s) : _v(QString::fromUtf16(s)) {}  // text
    Value(Array a) : _v(std::move(a)) {}              // list
    Value(Object o) : _v(std::move(o)) {}             // object
    // Pointers other than text would silently become true: not allowed.
    Value(const void *) = delete;
    Value(const char *) = delete;

    Type type() const noexcept { return static_cast<Type>(_v.index()); }
    bool is_null() const noexcept { return type() == Type::Null; }
    bool is_bool() const noexcept { return type() == Type::Bool; }
    // A whole number (64-bit or big).
    bool is_whole() const noexcept { return type() == Type::Int || type() == Type::BigInt; }
    bool is_int() const noexcept { return type() == Type::Int; }
    bool is_big_int() const noexcept { return type() == Type::BigInt; }
    bool is_float() const noexcept { return type() == Type::Float; }
    // Any number: whole or floating-point (never true/false).
    bool is_number() const noexcept { return is_whole() || is_float(); }
    bool is_string() const noexcept { return type() == Type::String; }
    bool is_array() const noexcept { return type() == Type::Array; }
    bool is_object() const noexcept { return type() == Type::Object; }

    // The held value; each requires the matching type (checked: a wrong type gives
    // false, 0, 0.0, an empty text, list or object).
    bool as_bool() const noexcept;
    std::int64_t as_int() const noexcept;
    double as_float() const noexcept;
    const BigInt &as_big_int() const noexcept;
    const QString &as_string() const noexcept;
    const Array &as_array() const noexcept;
    const Object &as_object() const noexcept;
    // Mutable access; turns the value into an empty list / object first when it is
    // of another type.
    Array &make_array();
    Object &make_object();

    // A number of any kind as a double (a big whole number may become an infinity);
    // no value for anything that is not a number.
    std::optional<double> to_double() const noexcept;

    // Equal type and value (1 and 1.0 differ; NaN equals NaN here, so a value read
    // back compares equal to the one written).
    friend bool operator==(const Value &a, const Value &b);

private:
    std::variant<std::monostate, bool, std::int64_t, BigInt, double, QString, Array, Object> _v;
};

// ---- Object members that need Value complete --------------------------------------

inline std::size_t Object::size() const noexcept
{
    return _members.size();
}

inline bool Object::empty() const noexcept
{
    return _members.empty();
}

inline const Member *Object::begin() const noexcept
{
    return _members.data();
}

inline const Member *Object::end() const noexcept
{
    return _members.data() + _members.size();
}

// ---- Reading -----------------------------------------------------------------------

// Parses a whole document of UTF-8 bytes. No value (unreadable) when the bytes start
// with a byte-order mark, are not valid UTF-8, or are not valid JSON: one value with
// only spaces, tabs, CR and LF around it; NaN, Infinity and -Infinity are numbers;
// control characters inside texts are refused; a repeated name keeps the place of
// its first occurrence and the value of its last; nesting deeper than 512 levels is
// refused.
std::optional<Value> parse(QByteArrayView utf8);

// ---- Writing -----------------------------------------------------------------------

// The line end of the system: CR LF on Windows, LF elsewhere.
#ifdef Q_OS_WIN
inline constexpr char SYSTEM_LINE_END[] = "\r\n";
#else
inline constexpr char SYSTEM_LINE_END[] = "\n";
#endif

// The settings-file form: indent of 2, one member or item per line, "," at the end
// of a line between them, ": " between name and value, empty lists and objects as
// "[]" and "{}", lines ended by `line_end`, no line end after the last line. ASCII
// only: every other character as a \u escape (surrogate pairs beyond U+FFFF).
QByteArray write_indented(const Value &value, QByteArrayView line_end = SYSTEM_LINE_END);
// The one-line form: members and items separated by ", ", ": " between name and
// value, no line end; otherwise the same rules as write_indented.
QByteArray write_one_line(const Value &value);
// One number as written in a file: whole numbers in decimal, floating-point numbers
// in their shortest round-trip form ("1.0", "1e+16"), NaN, Infinity, -Infinity;
// empty for a value that is not a number.
QByteArray number_text(const Value &number);
// A text as a JSON string literal, quotes included, ASCII only.
QByteArray string_literal(QStringView s);

}  // namespace json
