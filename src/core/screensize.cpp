// EDID reading, the verdicts, the screen report and the automatic check.
// The screen readers are in screensize_readers.cpp.
#include "core/screensize.h"

#include "core/logic.h"
#include "core/numbers.h"
#include "core/text.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace screensize {

namespace {

// Byte `i` of `edid`, or no value past its end.
std::optional<unsigned> byte_at(QByteArrayView edid, qsizetype i)
{
    if (i < 0 || i >= edid.size())
        return std::nullopt;
    // A plain char may be signed: without this cast 0xF0 would widen to a huge unsigned number and
    // spoil the masks and shifts that callers apply.
    return unsigned(static_cast<unsigned char>(edid[i]));
}

bool has_header(QByteArrayView edid)
{
    // std::equal is given only the start of the second range, so a shorter input would be read
    // past its end.
    if (edid.size() < qsizetype(EDID_HEADER.size()))
        return false;
    return std::equal(EDID_HEADER.begin(), EDID_HEADER.end(), edid.begin(),
                      [](unsigned char want, char have) { return want == static_cast<unsigned char>(have); });
}

// The 18-byte descriptor `k` (0-3), shorter or empty where the input ends.
QByteArrayView descriptor(QByteArrayView edid, qsizetype k)
{
    // The four descriptors start at bytes 54, 72, 90 and 108.
    const qsizetype start = 54 + 18 * k;
    if (start >= edid.size())
        return {};
    return edid.sliced(start, std::min<qsizetype>(18, edid.size() - start));
}

const std::array<QRegularExpression, RECEIVER_MODEL_PATTERNS.size()> &model_patterns()
{
    // Compiled once, on the first call, and then shared by later calls.
    static const auto patterns = [] {
        std::array<QRegularExpression, RECEIVER_MODEL_PATTERNS.size()> compiled;
        for (size_t i = 0; i < compiled.size(); ++i)
            compiled[i] = QRegularExpression(QString::fromLatin1(RECEIVER_MODEL_PATTERNS[i]));
        return compiled;
    }();
    return patterns;
}

std::optional<double> diagonal(const MmSize &size)
{
    return logic::screen_diagonal_inches(size.width, size.height);
}

// A size with a believable diagonal, or one that gives only the picture's shape.
bool size_tells_something(const MmSize &size)
{
    return logic::is_shape_only_size(size.width, size.height) || diagonal(size).has_value();
}

// A millimetre figure as the report prints it: whole numbers as plain digits.
QString mm_text(double mm)
{
    // The isfinite test is needed because infinity equals its own trunc and would pass for a whole
    // number.
    if (std::isfinite(mm) && std::trunc(mm) == mm)
        return numbers::format_fixed(mm, 0);
    return numbers::float_repr(mm);
}

// A factor as a whole percentage, an exact half going to the even neighbour.
QString percent_text(double factor)
{
    return numbers::format_fixed(factor * 100.0, 0);
}

// C0 controls and DEL become U+FFFD: a monitor's name is outside input and the
// report is one line in the log.
QString without_controls(QString line)
{
    for (QChar &c : line) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QChar(text::REPLACEMENT_CHARACTER);
    }
    return line;
}

}  // namespace

// ---------------------------------------------------------------------------
// The EDID base block

std::optional<MmSize> edid_size_mm(QByteArrayView edid)
{
    // This length check is what lets `at` below dereference byte_at without testing it.
    if (edid.size() < EDID_BASE_BLOCK || !has_header(edid))
        return std::nullopt;
    const auto at = [&](qsizetype i) { return *byte_at(edid, i); };  // i < 128 here
    // These two bytes hold the pixel clock of a detailed timing. Both are zero when the descriptor
    // carries something else, such as the monitor's name, and its later bytes are then no size.
    if (at(54) != 0 || at(55) != 0) {
        // A detailed timing: the low 8 bits in bytes 12 and 13 of the
        // descriptor, the high 4 bits of both in byte 14.
        const unsigned width = at(66) | ((at(68) & 0xF0u) << 4);
        // For example, bytes 0xC4, 0x8E and 0x21 give a width of 0x2C4 = 708 mm and a height of
        // 0x18E = 398 mm.
        const unsigned height = at(67) | ((at(68) & 0x0Fu) << 8);
        if (width > 0 && height > 0)
            return MmSize{double(width), double(height)};
    }
    // The coarser size in whole centimetres, used when the timing gave none: 71 becomes 710 mm.
    // Both bytes must be set, since one alone is no width and height.
    if (at(21) != 0 && at(22) != 0)
        return MmSize{double(at(21) * 10), double(at(22) * 10)};
    return std::nullopt;
}

QString edid_maker(QByteArrayView edid)
{
    const std::optional<unsigned> high = byte_at(edid, 8);
    const std::optional<unsigned> low = byte_at(edid, 9);
    if (!has_header(edid) || !high || !low)
        return {};
    // Two bytes, high one first, pack three 5-bit letters with 1 standing for A. For example, 0x04
    // and 0x43 make 0x0443, which splits into 1, 2, 3 and reads "ABC".
    const unsigned v = *high * 256 + *low;
    const unsigned letters[] = {(v >> 10) & 31u, (v >> 5) & 31u, v & 31u};
    QString code;
    for (const unsigned n : letters) {
        // Five bits can also hold 0 and 27 to 31, which are no letters. One such value rejects the
        // whole code, so the result is either three capitals or empty.
        if (n < 1 || n > 26)
            return {};
        code += QChar(char16_t(64 + n));
    }
    return code;
}

// Unlike edid_maker, this does not ask for the header, and a block that ends early is searched as
// far as it goes.
QString edid_name(QByteArrayView edid)
{
    for (qsizetype k = 0; k < 4; ++k) {
        const QByteArrayView piece = descriptor(edid, k);
        // Three zero bytes tell a text descriptor from a timing. The size test comes first because
        // a cut-off piece may not reach index 3.
        if (piece.size() < 4 || piece[0] != 0 || piece[1] != 0 || piece[2] != 0)
            continue;
        if (static_cast<unsigned char>(piece[3]) != 0xFC)
            continue;
        // The text begins at byte 5, after the tag and one more byte, which leaves room for 13
        // characters. A piece with nothing there gives an empty name.
        QByteArrayView name = piece.size() > 5 ? piece.sliced(5) : QByteArrayView();
        // The name ends at a line feed or, where a maker pads it with them, at a NUL.
        for (const char end : {'\n', '\0'}) {
            // Cutting at one end mark and then at the other leaves the text before whichever came
            // first.
            if (const qsizetype at = name.indexOf(end); at >= 0)
                name = name.first(at);
        }
        return text::stripped(text::decode_ascii_replacing(name));
    }
    return {};
}

bool is_av_receiver(QByteArrayView edid)
{
    // Without an EDID the name would be empty, and the patterns below must not be tried on that.
    if (edid.isEmpty())
        return false;
    const QString maker = edid_maker(edid);
    if (std::any_of(RECEIVER_MAKERS.begin(), RECEIVER_MAKERS.end(),
                    [&](const ReceiverMaker &m) { return maker == QLatin1StringView(m.code); }))
        return true;
    // The name holds ASCII and U+FFFD only: upper-casing is plain.
    const QString name = edid_name(edid).toUpper();
    // The words are found anywhere in the upper-cased name, so a word with lower-case letters in
    // the table would never match.
    if (std::any_of(RECEIVER_NAME_WORDS.begin(), RECEIVER_NAME_WORDS.end(),
                    [&](const char *word) { return name.contains(QLatin1StringView(word)); }))
        return true;
    const auto &patterns = model_patterns();
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const QRegularExpression &pattern) { return pattern.match(name).hasMatch(); });
}

std::optional<EdidChoice> pick_edid(QByteArrayView base, QByteArrayView override_edid)
{
    const auto choice = [](const char *which, QByteArrayView edid) {
        return EdidChoice{QString::fromLatin1(which), edid.toByteArray()};
    };
    // A receiver's EDID decides whatever size it sends: a TV is behind it.
    if (!override_edid.isEmpty() && is_av_receiver(override_edid))
        return choice(EDID_OVERRIDE_LABEL, override_edid);
    if (!base.isEmpty() && is_av_receiver(base))
        return choice(EDID_LABEL, base);
    // An override that is no receiver wins over the base only when its size is of use. Otherwise
    // the base is taken, and such an override comes back only if there is no base.
    if (!override_edid.isEmpty()) {
        const std::optional<MmSize> size = edid_size_mm(override_edid);
        if (size && size_tells_something(*size))
            return choice(EDID_OVERRIDE_LABEL, override_edid);
    }
    if (!base.isEmpty())
        return choice(EDID_LABEL, base);
    if (!override_edid.isEmpty())
        return choice(EDID_OVERRIDE_LABEL, override_edid);
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Verdicts and display scale

double ui_scale_for_screen(double width_mm, double height_mm)
{
    // Tested before the diagonal, because a size that gives only the shape has no real diagonal to
    // compare.
    if (logic::is_shape_only_size(width_mm, height_mm))
        return TV_UI_SCALE;
    const std::optional<double> diag = logic::screen_diagonal_inches(width_mm, height_mm);
    // An unknown diagonal, one exactly at the limit and an ultrawide screen of whatever size all
    // keep the normal scale.
    if (!diag || *diag <= logic::TV_MONITOR_MAX_INCHES || logic::is_ultrawide(width_mm, height_mm))
        return 1.0;
    return TV_UI_SCALE;
}

double ui_scale_for_edid(std::optional<MmSize> size, QByteArrayView edid)
{
    if (is_av_receiver(edid))
        return TV_UI_SCALE;
    if (size && size_tells_something(*size))
        return ui_scale_for_screen(size->width, size->height);
    return 1.0;
}

std::optional<bool> is_tv(std::optional<MmSize> size, QByteArrayView edid)
{
    if (is_av_receiver(edid) || (size && logic::is_shape_only_size(size->width, size->height)))
        return true;
    // Here an unknown size stays unknown, while ui_scale_for_edid turns the same case into 1.0.
    if (!size || !diagonal(*size))
        return std::nullopt;
    // The verdict is read off the scale so that the two cannot disagree. This holds only while
    // TV_UI_SCALE is above 1.0.
    return ui_scale_for_screen(size->width, size->height) > 1.0;
}

// Compares the reported size with the one that follows from pixels and dpi. For example, 1920 x
// 1080 at 96 dpi works out to 508 x 285.75 mm, so a reported 508 x 286 counts as made up.
bool is_made_up_windows_size(std::optional<MmSize> size_mm, std::optional<PxSize> size_px, double dpi)
{
    if (!size_mm || !size_px || !std::isfinite(dpi) || dpi <= 0)
        return false;
    // NaN fails both comparisons.
    return std::fabs(size_mm->width - size_px->width * 25.4 / dpi) <= 2.0
        && std::fabs(size_mm->height - size_px->height * 25.4 / dpi) <= 2.0;
}

double extra_scale(std::optional<double> wanted, std::optional<double> system_scale)
{
    if (!wanted || !system_scale || !std::isfinite(*wanted) || !std::isfinite(*system_scale))
        return 1.0;
    // The system's share is divided out so that it is not applied twice: 1.5 wanted on a system at
    // 1.25 leaves 1.2. With the system at 2.0 the quotient is 0.75, which is raised to 1.0, so the
    // interface is never shrunk.
    return std::max(1.0, numbers::round_half_even(*wanted / std::max(1.0, *system_scale), 2));
}

QByteArrayView edid_of(const ScreenInfo &info)
{
    // The result is a view into `info`, which must outlive it.
    return info.edid ? QByteArrayView(*info.edid) : QByteArrayView();
}

// ---------------------------------------------------------------------------
// The screen report

QString describe_screen(std::optional<MmSize> size, const QString &source, double scale, QByteArrayView edid,
                        double system_scale)
{
    // The cases are tried in the same order as in is_tv and ui_scale_for_screen. A change to the
    // verdicts there has to be made here too, or the report will contradict them.
    QString screen;
    const QString sizes = size ? mm_text(size->width) + QStringLiteral(" x ") + mm_text(size->height) : QString();
    if (is_av_receiver(edid)) {
        QString name = edid_name(edid);
        // A receiver known by its maker code may carry no name.
        if (name.isEmpty())
            name = edid_maker(edid);
        screen = (size ? sizes + QStringLiteral(" mm ignored") : QStringLiteral("no size"))
            + QStringLiteral(" = an AV receiver (\"") + name + QStringLiteral("\"), the TV is behind it -> TV");
    } else if (!size) {
        screen = QStringLiteral("no size");
    } else if (logic::is_shape_only_size(size->width, size->height)) {
        screen = sizes + QStringLiteral(" mm = only the shape (TVs and AV receivers report this) -> TV");
    } else if (const std::optional<double> diag = diagonal(*size); !diag) {
        screen = sizes + QStringLiteral(" mm (not believable)");
    } else {
        // The printed diagonal is rounded but the test below uses the exact one, so two screens
        // shown with the same inches can get different verdicts.
        screen = sizes + QStringLiteral(" mm = ") + numbers::format_fixed(*diag, 0) + u'"';
        if (logic::is_ultrawide(size->width, size->height))
            screen += QStringLiteral(" ultrawide -> monitor");
        else if (*diag > logic::TV_MONITOR_MAX_INCHES)
            screen += QStringLiteral(" -> TV");
        else
            screen += QStringLiteral(" -> monitor");
    }
    QString line = QStringLiteral("Screen: ") + screen + QStringLiteral("; from ") + source
        + QStringLiteral(". Interface size Automatic = ") + percent_text(scale) + u'%';
    // `scale` is the whole factor wanted, not what is left to add. With 1.5 wanted and a system
    // scale of 1.25 the line shows 150, 125 and 120 percent.
    if (system_scale > 1.01) {
        line += QStringLiteral(" (Windows already scales this screen to ") + percent_text(system_scale)
            + QStringLiteral("%, ORVO adds ") + percent_text(extra_scale(scale, system_scale)) + QStringLiteral("%)");
    }
    line += u'.';
    // Cleaned last, so that the text of `source` is covered as well as the monitor's name.
    return without_controls(line);
}

// ---------------------------------------------------------------------------
// The automatic check

AutomaticCheck::AutomaticCheck(ScreenSources sources) : _sources(std::move(sources)) {}

const AutomaticCheck::Result &AutomaticCheck::check()
{
    // The screen is read on the first call only, and later changes to it are not noticed by this
    // object. `_cache` is set last, so if a source throws, the next call tries again.
    if (!_cache) {
        // `info` has to stay alive through this block because `edid` points into it.
        const ScreenInfo info = _sources.screen_info ? _sources.screen_info() : ScreenInfo{};
        const QByteArrayView edid = edid_of(info);
        const double wanted = ui_scale_for_edid(info.size, edid);
        const double system = _sources.system_display_scale ? _sources.system_display_scale() : 1.0;
        Result result;
        result.factor = extra_scale(wanted, system);
        result.tv = is_tv(info.size, edid);
        // The report gets `wanted`, not result.factor: describe_screen takes the system scale out
        // itself, and would otherwise do so twice.
        result.report = describe_screen(info.size, info.source, wanted, edid, system);
        _cache = std::move(result);
    }
    return *_cache;
}

double AutomaticCheck::automatic_ui_scale()
{
    return check().factor;
}

std::optional<bool> AutomaticCheck::detected_tv()
{
    return check().tv;
}

QString AutomaticCheck::screen_report()
{
    return check().report;
}

double AutomaticCheck::resolve_ui_scale(std::optional<double> ui_scale)
{
    // Only a missing value leads to check(). A finite one is returned as it is, without a range
    // limit, and NaN or infinity becomes 1.0.
    if (!ui_scale)
        return automatic_ui_scale();
    return std::isfinite(*ui_scale) ? *ui_scale : 1.0;
}

AutomaticCheck &process_check()
{
    // Made on first use and shared by the free functions below, so they all answer from the same
    // single reading.
    static AutomaticCheck check(system_sources());
    return check;
}

double automatic_ui_scale()
{
    return process_check().automatic_ui_scale();
}

std::optional<bool> detected_tv()
{
    return process_check().detected_tv();
}

QString screen_report()
{
    return process_check().screen_report();
}

double resolve_ui_scale(std::optional<double> ui_scale)
{
    return process_check().resolve_ui_scale(ui_scale);
}

}  // namespace screensize
