// The guarded engine calls every other part goes through: values, property
// writes and reads, commands with texts or named arguments, and nodes as Qt values.
#include "engine/player.h"

#include "core/logsetup.h"
#include "core/numbers.h"
#include "core/text.h"

#include <QByteArray>
#include <QVariantList>
#include <QVariantMap>

#include <deque>

namespace player {

// ---- Values, property writes, reads and commands ---------------------------------------

PropValue PropValue::from_variant(const QVariant &value)
{
    // Only the listed type ids keep their kind. Anything else goes through toString(), so a
    // ULongLong 5 is held as the text "5" and an invalid variant as an empty text.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    default:
        return value.toString();
    }
}

// This is the form the engine is given wherever a value is sent as a string: true becomes "yes", 2
// becomes "2", and a text goes out unchanged.
QString PropValue::text() const
{
    return std::visit(
        [](const auto &v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>)
                return v ? QStringLiteral("yes") : QStringLiteral("no");
            else if constexpr (std::is_same_v<T, qint64>)
                return QString::number(v);
            else if constexpr (std::is_same_v<T, double>)
                return numbers::float_repr(v);
            else
                return v;
        },
        _v);
}

// Differs from text() for flags and strings, so the debug line in set_prop can tell the flag true
// from the text "yes".
QString PropValue::literal() const
{
    if (const bool *flag = std::get_if<bool>(&_v))
        return *flag ? QStringLiteral("true") : QStringLiteral("false");
    if (const QString *s = std::get_if<QString>(&_v))
        return text::quoted_literal(*s);
    return text();
}

namespace {

// Stands for a null handle as well as a library that did not load; callers cannot tell the two
// apart by it.
const QString NO_ENGINE = QStringLiteral("no engine");

QString error_text(const MpvLibrary *lib, int code)
{
    return QString::fromUtf8(lib->error_string(code));
}

// Owns the memory of a node tree built from Qt values until the call is made.
class NodeBuilder {
public:
    // The returned node owns nothing: its strings and lists point into this builder, which
    // therefore has to outlive the engine call. Nested values come back here through list().
    mpv_node build(const QVariant &value)
    {
        mpv_node node{};
        switch (value.typeId()) {
        case QMetaType::Bool:
            node.format = MPV_FORMAT_FLAG;
            node.u.flag = value.toBool() ? 1 : 0;
            return node;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
            node.format = MPV_FORMAT_INT64;
            node.u.int64 = value.toLongLong();
            return node;
        case QMetaType::Double:
        case QMetaType::Float:
            node.format = MPV_FORMAT_DOUBLE;
            node.u.double_ = value.toDouble();
            return node;
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
            return list(value.toList(), nullptr);
        case QMetaType::QVariantMap: {
            const QVariantMap map = value.toMap();
            // The two lists are filled in step, so keys[i] belongs to values[i]. QVariantMap
            // iterates in key order, which becomes the order of the members.
            QStringList keys;
            QVariantList values;
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                keys << it.key();
                values << it.value();
            }
            return list(values, &keys);
        }
        default:
            break;
        }
        // Every type without a case above is sent as text, so a ULongLong arrives as its digits
        // and an invalid variant as an empty string.
        node.format = MPV_FORMAT_STRING;
        node.u.string = text(value.toString());
        return node;
    }

    // Takes pairs rather than a QVariantMap, so the members keep the caller's order and repeated
    // keys are passed on as they are.
    mpv_node map(const std::vector<std::pair<QString, QVariant>> &members)
    {
        QStringList keys;
        QVariantList values;
        for (const auto &[key, value] : members) {
            keys << key;
            values << value;
        }
        return list(values, &keys);
    }

private:
    // The pointer refers to the bytes of the stored array and holds as long as the builder does,
    // since nothing is ever taken out of the deque.
    char *text(const QString &s)
    {
        _texts.push_back(s.toUtf8());
        return _texts.back().data();
    }

    // With `keys` the result is a map node, without it an array node. The count comes from
    // `values` alone, so `keys` must be just as long.
    mpv_node list(const QVariantList &values, const QStringList *keys)
    {
        std::vector<mpv_node> nodes;
        nodes.reserve(std::size_t(values.size()));
        // Children are built first and may add lists of their own, so an inner list is stored
        // before the one that contains it.
        for (const QVariant &v : values)
            nodes.push_back(build(v));
        std::vector<char *> names;
        if (keys) {
            for (const QString &key : *keys)
                names.push_back(text(key));
        }
        // Moving a vector hands over its buffer, and the data() pointers are taken only after the
        // move, from the stored vectors.
        _nodes.push_back(std::move(nodes));
        _names.push_back(std::move(names));
        mpv_node_list &list = _lists.emplace_back();
        list.num = int(values.size());
        list.values = _nodes.back().data();
        list.keys = keys ? _names.back().data() : nullptr;
        mpv_node node{};
        node.format = keys ? MPV_FORMAT_NODE_MAP : MPV_FORMAT_NODE_ARRAY;
        node.u.list = &list;
        return node;
    }

    // Deques, because push_back leaves references to existing elements valid. The list nodes point
    // straight at elements of _lists; a growing vector would move these and leave the parent nodes
    // dangling.
    std::deque<QByteArray> _texts;
    std::deque<std::vector<mpv_node>> _nodes;
    std::deque<std::vector<char *>> _names;
    std::deque<mpv_node_list> _lists;
};

// Reads one property in `format` into `out`; no value for an unavailable one.
template <typename T, typename Raw, typename Convert>
Read<T> read_property(mpv_handle *player, const QString &name, mpv_format format, Raw raw, Convert convert)
{
    const MpvLibrary *lib = mpv();
    if (!player || !lib)
        return {std::nullopt, NO_ENGINE};
    const int code = lib->get_property(player, name.toUtf8().constData(), format, &raw);
    // Unavailable is not a failure: the result then has neither value nor error, while other
    // negative codes carry the engine's error text.
    if (code == MPV_ERROR_PROPERTY_UNAVAILABLE)
        return {};
    if (code < 0)
        return {std::nullopt, error_text(lib, code)};
    return {convert(raw), std::nullopt};
}

}  // namespace

CallResult set_property(mpv_handle *player, const QString &name, const PropValue &value)
{
    const MpvLibrary *lib = mpv();
    if (!player || !lib)
        return {NO_ENGINE};
    // Each kind of value is sent in its own engine format, and only texts take the string call.
    // The engine reads through an untyped pointer, so each branch copies into a local of the exact
    // C type; a flag is an int there, not a bool.
    const QByteArray key = name.toUtf8();
    int code = 0;
    if (const bool *flag = std::get_if<bool>(&value.value())) {
        int v = *flag ? 1 : 0;
        code = lib->set_property(player, key.constData(), MPV_FORMAT_FLAG, &v);
    } else if (const qint64 *whole = std::get_if<qint64>(&value.value())) {
        int64_t v = *whole;
        code = lib->set_property(player, key.constData(), MPV_FORMAT_INT64, &v);
    } else if (const double *real = std::get_if<double>(&value.value())) {
        double v = *real;
        code = lib->set_property(player, key.constData(), MPV_FORMAT_DOUBLE, &v);
    } else {
        code = lib->set_property_string(player, key.constData(), value.text().toUtf8().constData());
    }
    if (code < 0)
        return {error_text(lib, code)};
    return {};
}

// Writes under the "options/" prefix, so "volume" goes to "options/volume", and always as text. A
// refusal is logged and returned as false; without an engine it is false with no log entry.
bool set_prop(mpv_handle *player, const QString &name, const PropValue &value)
{
    const MpvLibrary *lib = mpv();
    if (!player || !lib)
        return false;
    const QByteArray key = (QStringLiteral("options/") + name).toUtf8();
    const int code = lib->set_property_string(player, key.constData(), value.text().toUtf8().constData());
    if (code >= 0)
        return true;
    logsetup::write(logsetup::Level::Debug,
                    QStringLiteral("mpv property %1=%2 was refused").arg(name, value.literal()),
                    error_text(lib, code));
    return false;
}

Read<double> get_double(mpv_handle *player, const QString &name)
{
    // The engine writes through a pointer to the start value, so its type has to match the format:
    // a double here, int64_t for MPV_FORMAT_INT64 and int for MPV_FORMAT_FLAG.
    return read_property<double>(player, name, MPV_FORMAT_DOUBLE, 0.0, [](double v) { return v; });
}

Read<qint64> get_int(mpv_handle *player, const QString &name)
{
    return read_property<qint64>(player, name, MPV_FORMAT_INT64, int64_t{0}, [](int64_t v) { return qint64(v); });
}

Read<bool> get_flag(mpv_handle *player, const QString &name)
{
    return read_property<bool>(player, name, MPV_FORMAT_FLAG, 0, [](int v) { return v != 0; });
}

// Does not use read_property, because the engine allocates this string and it has to be given back
// with the library's own free, after the copy is made.
Read<QString> get_text(mpv_handle *player, const QString &name)
{
    const MpvLibrary *lib = mpv();
    if (!player || !lib)
        return {std::nullopt, NO_ENGINE};
    char *raw = nullptr;
    const int code = lib->get_property(player, name.toUtf8().constData(), MPV_FORMAT_STRING, &raw);
    if (code == MPV_ERROR_PROPERTY_UNAVAILABLE)
        return {};
    if (code < 0)
        return {std::nullopt, error_text(lib, code)};
    const QString value = QString::fromUtf8(raw ? raw : "");
    lib->free(raw);
    return {value, std::nullopt};
}

Read<QVariant> get_node(mpv_handle *player, const QString &name)
{
    const MpvLibrary *lib = mpv();
    if (!player || !lib)
        return {std::nullopt, NO_ENGINE};
    mpv_node node{};
    const int code = lib->get_property(player, name.toUtf8().constData(), MPV_FORMAT_NODE, &node);
    if (code == MPV_ERROR_PROPERTY_UNAVAILABLE)
        return {};
    if (code < 0)
        return {std::nullopt, error_text(lib, code)};
    // The conversion copies the whole tree, so the engine's memory can be released right after it
    // and the variant stays usable.
    QVariant value = node_to_variant(node);
    lib->free_node_contents(&node);
    // A node of a format that node_to_variant does not convert counts as no value, just like an
    // unavailable property.
    if (!value.isValid())
        return {};
    return {std::move(value), std::nullopt};
}

CallResult command(mpv_handle *player, const QStringList &args)
{
    const MpvLibrary *lib = mpv();
    if (!player || !lib)
        return {NO_ENGINE};
    // argv only borrows these bytes, so the arrays have to live until the command has returned.
    std::vector<QByteArray> texts;
    texts.reserve(std::size_t(args.size()));
    std::vector<const char *> argv;
    for (const QString &arg : args) {
        texts.push_back(arg.toUtf8());
        argv.push_back(texts.back().constData());
    }
    // No count is passed; the null marks the end. The arguments "seek" and "10" become {"seek",
    // "10", nullptr}.
    argv.push_back(nullptr);
    const int code = lib->command(player, argv.data());
    if (code < 0)
        return {error_text(lib, code)};
    return {};
}

// Keeps only the error, so a command that succeeds without an answer is a success here.
CallResult command_named(mpv_handle *player, const QString &name, const NamedArgs &args)
{
    return {command_named_answer(player, name, args).error};
}

Read<QVariant> command_named_answer(mpv_handle *player, const QString &name, const NamedArgs &args)
{
    const MpvLibrary *lib = mpv();
    if (!player || !lib)
        return {std::nullopt, NO_ENGINE};
    // The command's own name travels as a member called "name", placed ahead of the arguments:
    // "loadfile" with a url becomes {name: "loadfile", url: ...}.
    NamedArgs members{{QStringLiteral("name"), name}};
    members.insert(members.end(), args.begin(), args.end());
    // Has to stay in scope until command_node returns, as `cmd` points into it.
    NodeBuilder builder;
    mpv_node cmd = builder.map(members);
    mpv_node result{};
    const int code = lib->command_node(player, &cmd, &result);
    if (code < 0)
        return {std::nullopt, error_text(lib, code)};
    QVariant answer = node_to_variant(result);
    lib->free_node_contents(&result);
    if (!answer.isValid())
        return {};
    return {std::move(answer), std::nullopt};
}

// Gives 0 when there is no answer, the answer is not a map, or the id is absent or of another
// type.
qint64 loaded_entry(const std::optional<QVariant> &answer)
{
    if (!answer || answer->typeId() != QMetaType::QVariantMap)
        return 0;
    const QVariant id = answer->toMap().value(QStringLiteral("playlist_entry_id"));
    // The exact type test works because node_to_variant stores each engine integer as a qlonglong.
    return id.typeId() == QMetaType::LongLong ? id.toLongLong() : 0;
}

// Makes a deep copy, recursing into arrays and maps. It frees nothing; the caller releases the
// node afterwards.
QVariant node_to_variant(const mpv_node &node)
{
    switch (node.format) {
    case MPV_FORMAT_STRING:
    case MPV_FORMAT_OSD_STRING:
        return QString::fromUtf8(node.u.string ? node.u.string : "");
    case MPV_FORMAT_FLAG:
        return node.u.flag != 0;
    case MPV_FORMAT_INT64:
        // The type is spelled out because int64_t is long on 64-bit Linux, which would give the
        // variant the type Long and make loaded_entry turn the id down.
        return QVariant::fromValue<qlonglong>(node.u.int64);
    case MPV_FORMAT_DOUBLE:
        return node.u.double_;
    case MPV_FORMAT_NODE_ARRAY: {
        QVariantList list;
        const mpv_node_list *items = node.u.list;
        // A null list gives an empty but valid list, which callers still see as a value.
        for (int i = 0; items && i < items->num; ++i)
            list.append(node_to_variant(items->values[i]));
        return list;
    }
    case MPV_FORMAT_NODE_MAP: {
        // The engine's member order is lost, as the map sorts by key, and for a repeated key the
        // last value stays.
        QVariantMap map;
        const mpv_node_list *items = node.u.list;
        for (int i = 0; items && i < items->num; ++i)
            map.insert(QString::fromUtf8(items->keys[i]), node_to_variant(items->values[i]));
        return map;
    }
    // An invalid variant, which get_node and command_named_answer turn into a result without a
    // value.
    default:
        return {};
    }
}

}  // namespace player
