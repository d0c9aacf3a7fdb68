/*
 * Checks how a screen's size in millimetres, its verdict as TV or monitor, and the interface
 * factor are derived, from raw EDID bytes up to the finished report line. EdidBuilder makes the
 * input blocks. They go straight to the byte readers, or reach the platform readers through
 * FakeDisplay (Windows calls and registry) or DrmTree (a folder laid out like Linux's connectors).
 * The tests mostly loop over tables whose labels are printed on failure. Two things outlive a
 * single test: the display given to set_windows_display, which has to be taken back, and the
 * process-wide check, which keeps its first answer. The last test needs the edid-decode program.
 */
#include "core/screensize.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <map>
#include <random>

using screensize::MmSize;
using screensize::ScreenInfo;
using screensize::WindowsDisplay;

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// the type it prints. QString is a global type, hence its place outside the anonymous namespace;
// moved in there, failed comparisons would no longer print the text through it.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace screensize {
// Stands in screensize because MmSize is declared there, which is where the lookup for PrintTo
// goes. ScreenInfo's printer below calls it directly for the size.
void PrintTo(const MmSize &size, std::ostream *out)
{
    *out << size.width << " x " << size.height << " mm";
}
// Prints the EDID by its length alone, for instance (600 x 340 mm, "EDID", 128 bytes), since raw
// bytes would be unreadable. Two infos that differ just in the content of EDIDs of equal length
// therefore look the same in a failure message although the comparison failed.
void PrintTo(const ScreenInfo &info, std::ostream *out)
{
    *out << "(";
    if (info.size)
        PrintTo(*info.size, out);
    else
        *out << "no size";
    *out << ", \"" << info.source.toStdString() << "\", "
         << (info.edid ? QString::number(info.edid->size()) + QStringLiteral(" bytes") : QStringLiteral("no EDID"))
                .toStdString()
         << ")";
}
}  // namespace screensize

namespace {

// Serves as input only. NaN is unequal to itself, so an expected value of NaN would fail an
// EXPECT_EQ even when the code under test returned it.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// EDIDs made to order

struct Timing {
    // The EDID keeps twelve bits for each side, so 0 to 4095 can be stored. EdidBuilder::timing
    // masks away what lies above: 4096 would end up as 0.
    int width_mm;
    int height_mm;
};

// Builds a 128-byte EDID base block by chained calls. Each setter writes straight into the bytes,
// so calls take effect in order and a later one wins over an earlier one on the same place. The
// checksum is left to bytes(), which works on a copy, so a builder can still be changed after a
// block was taken from it.
class EdidBuilder
{
public:
    // Starts from zeros, and the descriptor at index 0 stays that way: its pixel clock is 0, so it
    // is no timing until timing(0, ...) is called. Callers count descriptors from 0, so the
    // indexes 1 to 3 filled with dummies here are descriptors 2 to 4 in the comment below.
    EdidBuilder() : _bytes(128, '\0')
    {
        for (int i = 0; i < 8; ++i)
            _bytes[i] = char(screensize::EDID_HEADER[size_t(i)]);
        // Version 1, revision 3 in the next byte. The readers tested here ignore them, but
        // edid-decode gets blocks from this builder too.
        _bytes[18] = 1;
        _bytes[19] = 3;
        // A maker that is not taken for a receiver's. The receiver tests rely on this default:
        // with it in place, the name alone has to decide.
        maker("SAM");
        // Descriptors 2-4 are dummies unless asked for.
        for (int k = 1; k < 4; ++k)
            dummy(k);
    }

    // Packs three capitals into five bits each, with A as 1, high byte first. For "SAM" the
    // letters are 19, 1 and 13, giving 19 * 1024 + 1 * 32 + 13 = 19501, or 4C 2D. The code must
    // point to at least three characters, and they are not checked to be capitals.
    EdidBuilder &maker(const char *code)
    {
        const unsigned v = unsigned(code[0] - 64) << 10 | unsigned(code[1] - 64) << 5 | unsigned(code[2] - 64);
        _bytes[8] = char(v >> 8);
        _bytes[9] = char(v & 0xFF);
        return *this;
    }
    // Writes the two bytes as they are, for values that no three capitals can produce, such as
    // letters numbered 0 or 27 or a set top bit.
    EdidBuilder &maker_bytes(unsigned char high, unsigned char low)
    {
        _bytes[8] = char(high);
        _bytes[9] = char(low);
        return *this;
    }
    // Each side has a single byte, so 0 to 255 cm fit. The size reader turns to these two bytes
    // when the first descriptor yields no usable size.
    EdidBuilder &centimetres(int width, int height)
    {
        _bytes[21] = char(width);
        _bytes[22] = char(height);
        return *this;
    }
    // A 1920x1080 detailed timing in descriptor `k` with an image size.
    EdidBuilder &timing(int k, Timing size)
    {
        // The four descriptors of 18 bytes begin at byte 54. With `k` from 0 to 3 the last one
        // covers bytes 108 to 125, which keeps it clear of the checksum in byte 127. A larger `k`
        // would write past the descriptors.
        char *d = _bytes.data() + 54 + 18 * k;
        std::fill(d, d + 18, '\0');
        // In units of 10 kHz, so 148.5 MHz, stored low byte first as 02 3A. A clock other than
        // zero is what makes the descriptor a timing instead of a display descriptor.
        const int clock = 14850;
        d[0] = char(clock & 0xFF);
        d[1] = char(clock >> 8);
        // 1920 is 0x780: the low byte 80 goes here and the remaining 7 into the upper half of
        // d[4]. The height is split the same way, 1080 being 0x438, with 38 in d[5] and 4 in the
        // upper half of d[7].
        d[2] = char(1920 & 0xFF);
        d[3] = char(280);
        d[4] = char((1920 >> 8) << 4);
        d[5] = char(1080 & 0xFF);
        d[6] = char(45);
        d[7] = char((1080 >> 8) << 4);
        d[8] = 88;
        d[9] = 44;
        d[10] = char(4 << 4 | 5);
        // The low eight bits of both sides come first, then one byte with the upper four bits of
        // each, width in the upper half. 1209 x 680 is 0x4B9 x 0x2A8 and becomes B9 A8 42, the
        // bytes named in the first case of the EdidSize test.
        d[12] = char(size.width_mm & 0xFF);
        d[13] = char(size.height_mm & 0xFF);
        d[14] = char(((size.width_mm >> 8) & 0x0F) << 4 | ((size.height_mm >> 8) & 0x0F));
        return *this;
    }
    // A display descriptor with `tag` in descriptor `k`: 13 bytes of text,
    // ended by a line feed and filled with blanks when shorter.
    EdidBuilder &text_descriptor(int k, unsigned char tag, const QByteArray &text)
    {
        // Clearing the slot also zeroes its first two bytes, the place of a timing's pixel clock,
        // and that marks it as a display descriptor. The tag then goes to byte 3 and the text to
        // bytes 5 to 17.
        char *d = _bytes.data() + 54 + 18 * k;
        std::fill(d, d + 18, '\0');
        d[3] = char(tag);
        // Longer text is cut, so the copy below cannot run into the next descriptor. Text of
        // exactly 13 bytes fills the field and gets no line feed. "RX-V379" has 7 bytes, so a line
        // feed and five blanks follow it.
        QByteArray field = text.left(13);
        if (field.size() < 13)
            field += '\n';
        while (field.size() < 13)
            field += ' ';
        std::copy(field.begin(), field.end(), d + 5);
        return *this;
    }
    // 0xFC is the tag of a product name, the one kind of text that edid_name accepts. The serial
    // text, tag 0xFF, is built through text_descriptor directly.
    EdidBuilder &name(int k, const QByteArray &text) { return text_descriptor(k, 0xFC, text); }
    // Clears whatever the slot held. Used on index 0 it takes away the timing, which sends the
    // size reader to the centimetres.
    EdidBuilder &dummy(int k)
    {
        char *d = _bytes.data() + 54 + 18 * k;
        std::fill(d, d + 18, '\0');
        d[3] = char(0x10);
        return *this;
    }
    // Overwrites one byte of the block, so it has to follow the call whose bytes it changes:
    // timing() after set(54, ...) would restore the clock. Byte 127 cannot be set this way because
    // bytes() computes it anew.
    EdidBuilder &set(int index, unsigned char value)
    {
        _bytes[index] = char(value);
        return *this;
    }

    // Returns a copy with the checksum filled in, so that the 128 bytes add up to a multiple of
    // 256. The cast to unsigned char matters where char is signed: bytes from 0x80 up would
    // otherwise be added as negative numbers.
    QByteArray bytes() const
    {
        QByteArray out = _bytes;
        unsigned sum = 0;
        for (int i = 0; i < 127; ++i)
            sum += static_cast<unsigned char>(out[i]);
        // A sum of 300 leaves 44, so the checksum is 212 and the total 512. The outer remainder
        // covers a sum that already is a multiple of 256: it gives 0 where the subtraction alone
        // gives 256.
        out[127] = char((256 - sum % 256) % 256);
        return out;
    }
    // Left implicit so that a chain of calls can stand in a table or an argument where a
    // QByteArray is expected. Where no conversion takes place, as with
    // is_av_receiver(EdidBuilder()...bytes()), the tests name bytes() themselves.
    operator QByteArray() const { return bytes(); }

private:
    QByteArray _bytes;
};

// The examples that recur: a 55" TV by its timing, a 27" monitor by its centimetres.
QByteArray tv_edid()
{
    // The diagonal of 1209 x 680 mm is about 1387 mm, or 54.6 inches, well above the 32.5 inches
    // up to which a screen counts as a monitor.
    return EdidBuilder().timing(0, {1209, 680}).name(1, "SAMSUNG");
}
QByteArray monitor_edid()
{
    // With a dummy in the first place no timing can supply the size, so it comes from 60 x 34 cm
    // as 600 x 340 mm, about 27 inches.
    return EdidBuilder().dummy(0).centimetres(60, 34).name(1, "DELL U2719D");
}
QByteArray receiver_edid()
{
    // Recognisable twice, by the maker and by the name. Its 480 x 270 mm come to about 22 inches,
    // which would make a monitor if the size were believed, so a TV verdict can only come from
    // recognising the receiver.
    return EdidBuilder().maker("YMH").timing(0, {480, 270}).name(2, "RX-V379");
}

// Returns an optional so that the tables can list a size and std::nullopt in the same column and
// compare both with what the readers return.
std::optional<MmSize> mm(double w, double h)
{
    return MmSize{w, h};
}

// ---------------------------------------------------------------------------
// EDID base block

TEST(EdidSize, FromTheFirstDescriptorOrTheCentimetres)
{
    struct Case {
        const char *what;
        QByteArray edid;
        std::optional<MmSize> size;
    };
    const QByteArray tv = tv_edid();
    // One byte less than a base block: nothing but the checksum is gone, and still the size must
    // not be read.
    QByteArray short_block = tv.left(127);
    QByteArray wrong_header = tv;
    // The last of the eight header bytes, normally 0, so a comparison that stopped early would let
    // this block through.
    wrong_header[7] = char(0xFF);
    QByteArray with_extension = tv + QByteArray(128, '\x02');
    // A timing supplies the size only if both sides are above 0; 500 x 0 falls back to the
    // centimetres, and those too need both bytes. The case 0xFFF x 0xABC, 4095 x 2748 mm, fails if
    // either half of the shared byte is dropped or swapped. The two pixel clock cases show that a
    // single nonzero byte is enough to make a timing.
    const Case cases[] = {
        {"timing B9 A8 42", tv, mm(1209, 680)},
        {"timing with the high nibbles", EdidBuilder().timing(0, {0xFFF, 0xABC}), mm(4095, 2748)},
        {"timing without size, centimetres", EdidBuilder().timing(0, {0, 0}).centimetres(60, 34), mm(600, 340)},
        {"timing without size, one centimetre byte 0", EdidBuilder().timing(0, {0, 0}).centimetres(60, 0), std::nullopt},
        {"timing with only a width, centimetres", EdidBuilder().timing(0, {500, 0}).centimetres(60, 34), mm(600, 340)},
        // Only the first descriptor counts: a display descriptor there leads
        // straight to the centimetres, whatever the second one says.
        {"shape only, timing second", EdidBuilder().dummy(0).timing(1, {1209, 680}).centimetres(16, 9), mm(160, 90)},
        {"display descriptor, no centimetres", EdidBuilder().dummy(0).timing(1, {1209, 680}), std::nullopt},
        {"pixel clock low byte only", EdidBuilder().timing(0, {700, 390}).set(55, 0).set(54, 1), mm(700, 390)},
        {"pixel clock high byte only", EdidBuilder().timing(0, {700, 390}).set(54, 0).set(55, 1), mm(700, 390)},
        {"127 bytes", short_block, std::nullopt},
        {"wrong header", wrong_header, std::nullopt},
        {"extension blocks behind", with_extension, mm(1209, 680)},
        {"empty", QByteArray(), std::nullopt},
        {"text, not an EDID", QByteArray("Samsung television, 55 inches, honestly. ").repeated(4), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(screensize::edid_size_mm(c.edid), c.size) << c.what;
    // The checksum and the version are not looked at.
    QByteArray bad_sum = tv;
    // Raises the sum of the finished block by one. It has to be done on the copied bytes, since
    // the builder would compute a matching checksum again.
    bad_sum[127] = char(bad_sum[127] + 1);
    bad_sum[18] = 9;
    EXPECT_EQ(screensize::edid_size_mm(bad_sum), mm(1209, 680));
}

TEST(EdidMaker, ThreeLettersBehindTheHeader)
{
    // A bare header, from which blocks of 8, 9 and 10 bytes are made. Reading the maker takes just
    // the header and the two bytes behind it, so ten bytes are enough here, whereas the size needs
    // a whole block.
    const QByteArray header(reinterpret_cast<const char *>(screensize::EDID_HEADER.data()), 8);
    struct Case {
        const char *what;
        QByteArray edid;
        QString maker;
    };
    QByteArray wrong_header = EdidBuilder().maker("SAM");
    wrong_header[0] = 1;
    // The bytes split into three groups of five bits below bit 15. 6F 7B gives 27, 27, 27, one
    // past Z, and 00 00 gives 0, one before A; either way the answer is an empty text instead of a
    // wrong letter. AAA and ZZZ are the two ends of what is accepted.
    const Case cases[] = {
        {"4C 2D", EdidBuilder().maker_bytes(0x4C, 0x2D), "SAM"},
        {"65 A8", EdidBuilder().maker_bytes(0x65, 0xA8), "YMH"},
        {"bit 15 is not read", EdidBuilder().maker_bytes(0x4C | 0x80, 0x2D), "SAM"},
        {"00 00: letters 0", EdidBuilder().maker_bytes(0, 0), ""},
        {"a letter 27", EdidBuilder().maker_bytes(0x6F, 0x60 | 0x1B), ""},
        {"AAA", EdidBuilder().maker("AAA"), "AAA"},
        {"ZZZ", EdidBuilder().maker("ZZZ"), "ZZZ"},
        {"wrong header", wrong_header, ""},
        {"header and two bytes", header + QByteArray("\x65\xA8", 2), "YMH"},
        {"header and one byte", header + QByteArray("\x65", 1), ""},
        {"header only", header, ""},
        {"empty", QByteArray(), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(screensize::edid_maker(c.edid), c.maker) << c.what;
}

TEST(EdidName, FirstNameDescriptorInAnyPlace)
{
    struct Case {
        const char *what;
        QByteArray edid;
        QString name;
    };
    // A name descriptor cut short by the end of the input.
    QByteArray cut = EdidBuilder().dummy(0).name(1, "CUT SHORT");
    // The descriptor at index 1 begins at byte 72 and its text at byte 77, so three characters are
    // left. The name reader is expected to return what is there, "CUT", and not to demand the full
    // 13 bytes.
    cut.truncate(72 + 5 + 3);
    // Ends at byte 57, inside the first descriptor and before its tag; the next one ends right
    // behind the tag, with no text at all. Both must give an empty name without reading past the
    // end. The lengths are passed because a plain literal would stop at its first zero byte.
    QByteArray only_zeros = QByteArray(54, '\xAA') + QByteArray(3, '\0');
    QByteArray tag_only = QByteArray(54, '\xAA') + QByteArray("\0\0\0\xFC", 4);
    QByteArray no_header = EdidBuilder().name(3, "  Living Room");
    // Spoils the header on purpose: unlike the size and the maker, the name is read from a block
    // whose header does not match.
    no_header[0] = 'X';
    // The text ends at the first line feed or NUL, and white space around the rest is trimmed, so
    // "TV  " followed by NULs gives "TV". Bytes above ASCII become one U+FFFD each. Control
    // characters stay in the name, because replacing them is left to the report line.
    const Case cases[] = {
        {"third place, line feed and blanks", EdidBuilder().name(2, "RX-V379"), "RX-V379"},
        {"cut at the first line feed", EdidBuilder().name(1, "AB\nCD"), "AB"},
        {"thirteen characters, no line feed", EdidBuilder().name(1, "ABCDEFGHIJKLM"), "ABCDEFGHIJKLM"},
        {"white space around", EdidBuilder().name(3, "  Living Room"), "Living Room"},
        {"the first of two", EdidBuilder().name(1, "FIRST").name(3, "SECOND"), "FIRST"},
        {"serial text is no name", EdidBuilder().text_descriptor(1, 0xFF, "SERIAL123"), ""},
        {"a timing in every place", EdidBuilder().timing(0, {1, 1}).timing(1, {1, 1}).timing(2, {1, 1}).timing(3, {1, 1}), ""},
        {"high bytes become U+FFFD", EdidBuilder().name(1, "TV\xE9\xFF"), QString("TV") + QChar(0xFFFD) + QChar(0xFFFD)},
        {"control bytes are kept", EdidBuilder().name(1, QByteArray("A\x1b[31mB\x07", 8)), QString("A\x1b[31mB\x07")},
        {"empty name", EdidBuilder().name(1, ""), ""},
        {"padded with NULs", EdidBuilder().name(1, QByteArray("AVR5\0\0\0\0\0\0\0\0\0", 13)), "AVR5"},
        {"thirteen NULs", EdidBuilder().name(1, QByteArray(13, '\0')), ""},
        {"a NUL before the line feed", EdidBuilder().name(1, QByteArray("AB\0CD", 5)), "AB"},
        {"blanks before the NULs", EdidBuilder().name(1, QByteArray("TV  \0\0\0\0\0\0\0\0\0", 13)), "TV"},
        {"no header needed", no_header, "Living Room"},
        {"cut short", cut, "CUT"},
        {"ends after three zero bytes", only_zeros, ""},
        {"ends after the tag", tag_only, ""},
        {"empty", QByteArray(), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(screensize::edid_name(c.edid), c.name) << c.what;
}

TEST(Receiver, MakerCodesNameWordsAndModelPatterns)
{
    // Every maker code of the table, with a believable size and no name.
    for (const auto &maker : screensize::RECEIVER_MAKERS)
        EXPECT_TRUE(screensize::is_av_receiver(EdidBuilder().maker(maker.code).dummy(1).bytes())) << maker.code;
    // The maker stays the builder's default, so a true here can come from the name alone.
    struct Case {
        QByteArray name;
        bool receiver;
    };
    const Case cases[] = {
        // The words, anywhere in the capitals.
        {"yamaha", true}, {"DENON-AVR", true}, {"Marantz", true}, {"ONKYO", true}, {"pioneer", true},
        {"INTEGRA", true}, {"Harman/Kardon", true}, {"ARCAM", true}, {"ANTHEM", true}, {"av receiver", true},
        {"SONY BDHT", true}, {"htib", true}, {"XDENONX", true},
        // The model patterns, at the start only.
        {"RX-V379", true}, {"RX-A2080", true}, {"RX-S601", false}, {"RX-V", false}, {"XRX-V379", false},
        {"AVR-X1700H", true}, {"avr", true}, {"my avr", false},
        {"SR6015", true}, {"NR1711", true}, {"SR601", false}, {"SR 6015", false},
        {"TX-NR696", true}, {"TX-SR393", true}, {"TX-RZ50", true}, {"TX-L50", true}, {"TX-P5", false},
        {"VSX-935", true}, {"VSX935", true}, {"VSX--935", false},
        {"STR-DH790", true}, {"STR-A1", true}, {"STR-ABC1", false}, {"STR-1", false},
        // Screens.
        {"SAMSUNG", false}, {"LG TV SSCR2", false}, {"DELL U2719D", false}, {"", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(screensize::is_av_receiver(EdidBuilder().name(1, c.name).bytes()), c.receiver) << c.name.constData();
        // The name tests need no header.
        QByteArray no_header = EdidBuilder().name(1, c.name);
        // Breaks the second header byte, after which the maker code no longer counts. The same
        // answer as with the header shows that the name is judged separately.
        no_header[1] = 0;
        EXPECT_EQ(screensize::is_av_receiver(no_header), c.receiver) << c.name.constData() << " without header";
    }
    // The maker test needs the header.
    QByteArray denon = EdidBuilder().maker("DON").dummy(1);
    // Carries no name, so "DON" in the maker bytes is the sole reason for the answer. Once the
    // header is broken below, the same bytes must no longer count.
    EXPECT_TRUE(screensize::is_av_receiver(denon));
    denon[3] = 0;
    EXPECT_FALSE(screensize::is_av_receiver(denon));
    EXPECT_FALSE(screensize::is_av_receiver(QByteArray()));
    // Outside input of any length.
    for (int n = 0; n < 140; ++n)
        EXPECT_FALSE(screensize::is_av_receiver(QByteArray(n, '\0'))) << n << " zero bytes";
}

TEST(PickEdid, ReceiversFirstThenAnOverrideThatTellsSomething)
{
    const QByteArray base = monitor_edid();  // 600 x 340 mm
    const QByteArray believable = tv_edid();  // 1209 x 680 mm
    // 16 x 9 mm is no real size but the bare shape of the picture. It still tells something, so an
    // override with it is preferred to the base, unlike the three that follow.
    const QByteArray shape = EdidBuilder().timing(0, {16, 9});
    const QByteArray no_size = EdidBuilder().dummy(0);
    const QByteArray zero = EdidBuilder().timing(0, {0, 0});
    const QByteArray huge = EdidBuilder().timing(0, {4000, 2250});  // 181"
    const QByteArray receiver = receiver_edid();
    // Known by its maker only, with neither size nor name. It shows that being a receiver decides
    // before the question whether the EDID has a usable size.
    const QByteArray receiver_no_size = EdidBuilder().maker("PIO").dummy(0);
    struct Case {
        const char *what;
        QByteArray base;
        QByteArray override_edid;
        std::optional<QString> which;
        QByteArray chosen;
    };
    // An empty array stands for an EDID that was not found. The order shown is: a receiver on
    // either side, then an override with a believable size or a shape, then the base. An override
    // that would lose to a base is still taken when there is none, even if it is just two bytes
    // long.
    const Case cases[] = {
        {"base alone", base, {}, "EDID", base},
        {"believable override", base, believable, "EDID override", believable},
        {"shape-only override", base, shape, "EDID override", shape},
        {"override without size", base, no_size, "EDID", base},
        {"override of 0 x 0 mm", base, zero, "EDID", base},
        {"override of 181 inches", base, huge, "EDID", base},
        {"receiver's base, believable override", receiver, believable, "EDID", receiver},
        {"receiver's override, believable base", believable, receiver, "EDID override", receiver},
        {"receiver's override without size", believable, receiver_no_size, "EDID override", receiver_no_size},
        {"no base, override without size", {}, no_size, "EDID override", no_size},
        {"nothing", {}, {}, std::nullopt, {}},
        {"a short override still counts alone", {}, QByteArray("\x01\x02", 2), "EDID override", QByteArray("\x01\x02", 2)},
    };
    for (const Case &c : cases) {
        const std::optional<screensize::EdidChoice> choice = screensize::pick_edid(c.base, c.override_edid);
        // Has to be an ASSERT: `c.which` is dereferenced below whenever there is a choice, and
        // this line guarantees that both are present or absent together.
        ASSERT_EQ(choice.has_value(), c.which.has_value()) << c.what;
        if (choice) {
            EXPECT_EQ(choice->which, *c.which) << c.what;
            EXPECT_EQ(choice->edid, c.chosen) << c.what;
        }
    }
}

// ---------------------------------------------------------------------------
// Verdicts

TEST(Verdicts, FactorAndTvFromSizeAndEdid)
{
    struct Case {
        const char *what;
        std::optional<MmSize> size;
        QByteArray edid;
        double scale;
        // Three answers: true for a TV, false for a monitor, and no value when nothing is known.
        // The factor cannot tell the last two apart, since both give 1.0.
        std::optional<bool> tv;
    };
    // The limit is 32.5 inches and belongs to the monitors: 660.4 x 495.3 mm is 26 x 19.5 inches,
    // whose diagonal is exactly 32.5. The ultrawide has 34 inches and is a monitor all the same.
    // Sizes that are only a shape count as a TV, also after rounding: 159.6 x 90.4 becomes 160 x
    // 90.
    const Case cases[] = {
        {"27 inches", mm(600, 340), {}, 1.0, false},
        {"32.0 inches", mm(708, 398), {}, 1.0, false},
        {"exactly 32.5 inches", mm(660.4, 495.3), {}, 1.0, false},
        {"54.6 inches", mm(1209, 680), {}, 1.5, true},
        {"34 inch ultrawide", mm(797, 333), {}, 1.0, false},
        {"160 x 90", mm(160, 90), {}, 1.5, true},
        {"16 x 9", mm(16, 9), {}, 1.5, true},
        {"16 x 10", mm(16, 10), {}, 1.5, true},
        {"160 x 100", mm(160, 100), {}, 1.5, true},
        {"rounds to 160 x 90", mm(159.6, 90.4), {}, 1.5, true},
        {"0 x 0", mm(0, 0), {}, 1.0, std::nullopt},
        {"no size", std::nullopt, {}, 1.0, std::nullopt},
        {"181 inches", mm(4000, 2250), {}, 1.0, std::nullopt},
        {"NaN", mm(NaN, 680), {}, 1.0, std::nullopt},
        {"infinite", mm(INF, INF), {}, 1.0, std::nullopt},
        {"negative", mm(-1209, -680), {}, 1.0, std::nullopt},
        {"receiver reporting 22 inches", mm(480, 270), receiver_edid(), 1.5, true},
        {"receiver without size", std::nullopt, receiver_edid(), 1.5, true},
        {"a screen's EDID changes nothing", mm(600, 340), tv_edid(), 1.0, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(screensize::ui_scale_for_edid(c.size, c.edid), c.scale) << c.what;
        EXPECT_EQ(screensize::is_tv(c.size, c.edid), c.tv) << c.what;
        // ui_scale_for_screen takes two plain numbers and no EDID, so it can be compared only
        // where a size exists and no receiver has a say.
        if (c.size && c.edid.isEmpty()) {
            EXPECT_EQ(screensize::ui_scale_for_screen(c.size->width, c.size->height), c.scale) << c.what;
        }
    }
}

TEST(Verdicts, MadeUpWindowsSize)
{
    struct Case {
        std::optional<MmSize> size;
        std::optional<screensize::PxSize> pixels;
        double dpi;
        bool made_up;
    };
    // Windows makes up a size as pixels * 25.4 / dpi: 1920 and 1080 pixels at 96 dpi give 508 and
    // 285.75 mm. A reported size counts as made up when both sides lie within 2 mm of that. At 120
    // dpi the same pixels give 406.4 x 228.6 mm. A missing size or resolution, or a dpi of 0 or
    // NaN, never matches.
    const Case cases[] = {
        {mm(508, 286), screensize::PxSize{1920, 1080}, 96.0, true},
        {mm(510, 288), screensize::PxSize{1920, 1080}, 96.0, false},  // 288 is 2.25 mm from 285.75
        {mm(506, 284), screensize::PxSize{1920, 1080}, 96.0, true},   // both within 2 mm
        // Exactly 2 mm off on one side still matches; 2.1 mm does not.
        {mm(510, 285.75), screensize::PxSize{1920, 1080}, 96.0, true},
        {mm(508, 283.75), screensize::PxSize{1920, 1080}, 96.0, true},
        {mm(508, 287.75), screensize::PxSize{1920, 1080}, 96.0, true},
        {mm(510.1, 285.75), screensize::PxSize{1920, 1080}, 96.0, false},
        {mm(505.9, 285.75), screensize::PxSize{1920, 1080}, 96.0, false},
        {mm(508, 287.85), screensize::PxSize{1920, 1080}, 96.0, false},
        {mm(508, 283.65), screensize::PxSize{1920, 1080}, 96.0, false},
        // 720 px are 190.5 mm, from which 2.1 mm off computes a hair under 2.1.
        {mm(338.5, 192.6), screensize::PxSize{1280, 720}, 96.0, false},
        {mm(338.5, 188.4), screensize::PxSize{1280, 720}, 96.0, false},
        {mm(338.5, 192.5), screensize::PxSize{1280, 720}, 96.0, true},
        {mm(600, 340), screensize::PxSize{1920, 1080}, 96.0, false},
        {mm(677, 381), screensize::PxSize{2560, 1440}, 96.0, true},
        {mm(406, 229), screensize::PxSize{1920, 1080}, 120.0, true},
        {std::nullopt, screensize::PxSize{1920, 1080}, 96.0, false},
        {mm(508, 286), std::nullopt, 96.0, false},
        {mm(NaN, 286), screensize::PxSize{1920, 1080}, 96.0, false},
        {mm(508, 286), screensize::PxSize{1920, 1080}, 0.0, false},
        {mm(508, 286), screensize::PxSize{1920, 1080}, NaN, false},
    };
    for (const Case &c : cases) {
        // The -1 is merely what the message prints for a missing size; the function gets the
        // optional as it is.
        EXPECT_EQ(screensize::is_made_up_windows_size(c.size, c.pixels, c.dpi), c.made_up)
            << (c.size ? c.size->width : -1) << " x " << (c.size ? c.size->height : -1) << " mm";
    }
}

TEST(Verdicts, ExtraScaleOnTopOfTheSystemScale)
{
    struct Case {
        std::optional<double> wanted;
        std::optional<double> system;
        double extra;
    };
    // The extra factor is wanted / system, rounded to two decimals and never below 1: 1.5 / 1.4 =
    // 1.0714 gives 1.07, and 1.5 / 1.75 gives 1.0. A system scale under 1 counts as 1, so 0.5
    // leads to 1.5 and not to 3. A missing or non-finite value on either side gives 1.0.
    const Case cases[] = {
        {1.5, 1.0, 1.5}, {1.5, 1.25, 1.2}, {1.5, 1.2, 1.25}, {1.5, 1.4, 1.07}, {1.5, 1.5, 1.0},
        {1.5, 1.75, 1.0}, {1.5, 0.5, 1.5}, {1.5, 1.02, 1.47}, {1.0, 1.0, 1.0}, {1.0, 2.0, 1.0},
        {std::nullopt, 1.0, 1.0}, {1.5, std::nullopt, 1.0}, {NaN, 1.0, 1.0}, {INF, 1.0, 1.0}, {1.5, INF, 1.0},
        {1.5, NaN, 1.0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(screensize::extra_scale(c.wanted, c.system), c.extra)
            << c.wanted.value_or(-1) << " over " << c.system.value_or(-1);
    }
}

// ---------------------------------------------------------------------------
// Windows, through a display that plays monitors, devices, registry values
// and device caps

class FakeDisplay final : public WindowsDisplay
{
public:
    // Left, top, right and bottom on the desktop, then the device name. Without a value the main
    // monitor is not found; the two methods that take a device name may then not be called,
    // because they compare it with this one.
    std::optional<Monitor> monitor = Monitor{0, 0, 1920, 1080, "\\\\.\\DISPLAY1"};
    std::vector<Device> devices;
    // Keyed by the full path of the key and the name of the value. set_edid and set_override put
    // their entries here, and a test may also store one by hand, such as a value that is not
    // binary.
    std::map<std::pair<QString, QString>, RegistryValue> registry;
    std::optional<DeviceSize> caps;
    std::optional<int> scale_percent;

    std::vector<int> device_indexes;
    QStringList registry_reads;
    int caps_calls = 0;

    std::optional<Monitor> primary_monitor() override { return monitor; }

    // An index past the end returns no device. The index is logged before that check, so the log
    // also shows where the search stopped and whether it went too far.
    std::optional<Device> display_device(const QString &device, int index) override
    {
        EXPECT_EQ(device, monitor->device);
        device_indexes.push_back(index);
        if (index < 0 || size_t(index) >= devices.size())
            return std::nullopt;
        return devices[size_t(index)];
    }

    // A missing entry answers with a default RegistryValue, which the reader treats as no EDID.
    // The read is logged first, so the tests can count fruitless ones as well.
    RegistryValue machine_value(const QString &key, const QString &name) override
    {
        registry_reads << key + u'|' + name;
        const auto found = registry.find({key, name});
        return found == registry.end() ? RegistryValue{} : found->second;
    }

    std::optional<DeviceSize> device_size_mm(const QString &device) override
    {
        EXPECT_EQ(device, monitor->device);
        ++caps_calls;
        return caps;
    }

    std::optional<int> primary_scale_percent() override { return scale_percent; }

    void set_edid(const QString &model_instance, const QByteArray &edid)
    {
        registry[{key(model_instance), "EDID"}] = {RegistryValue::Kind::bytes, edid};
    }
    // The override lies in a subkey of its own, under the value name "0", and not beside the
    // "EDID" value.
    void set_override(const QString &model_instance, const QByteArray &edid)
    {
        registry[{key(model_instance) + "\\EDID_OVERRIDE", "0"}] = {RegistryValue::Kind::bytes, edid};
    }
    // The path must match the reader's to the letter, because the map is searched for the exact
    // text. `model_instance` is the model and the instance joined by a backslash, as in SAM_KEY.
    static QString key(const QString &model_instance)
    {
        return "SYSTEM\\CurrentControlSet\\Enum\\DISPLAY\\" + model_instance + "\\Device Parameters";
    }
};

// A device id is split at its "#" signs. The second and third parts, joined by a backslash, name
// the registry entry, which is why SAM_KEY can be read off SAM_ID. The second part alone, SAM7094,
// is what appears in the source text.
const QString SAM_ID = R"(\\?\DISPLAY#SAM7094#5&52cce&0&UID4355#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7})";
const QString SAM_KEY = R"(SAM7094\5&52cce&0&UID4355)";
const QString DEL_ID = R"(\\?\DISPLAY#DELA0A4#5&11aa&0&UID256#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7})";
const QString DEL_KEY = R"(DELA0A4\5&11aa&0&UID256)";

WindowsDisplay::Device device(const QString &id, const QString &text, bool active)
{
    return {id, text, active ? screensize::DISPLAY_DEVICE_ACTIVE : 0u};
}

TEST(WindowsScreen, EdidFromTheRegistryDecides)
{
    FakeDisplay display;
    display.devices = {device(SAM_ID, "Generic PnP Monitor", true)};
    display.set_edid(SAM_KEY, tv_edid());
    // Differs from the EDID's size so that a mix-up would show in the result. The count of caps
    // calls further down proves that it was never even asked for.
    display.caps = WindowsDisplay::DeviceSize{1600, 900};
    const ScreenInfo info = screensize::windows_screen_info(&display);
    EXPECT_EQ(info, (ScreenInfo{mm(1209, 680), R"(EDID SAM7094 ("SAMSUNG"))", tv_edid()}));
    // The monitor's EDID is there but no override key: both were asked for.
    EXPECT_EQ(display.registry_reads,
              QStringList({FakeDisplay::key(SAM_KEY) + "|EDID", FakeDisplay::key(SAM_KEY) + "\\EDID_OVERRIDE|0"}));
    EXPECT_EQ(display.caps_calls, 0);
    // Placed after the checks of the logs, since another reading of the same display may add to
    // them.
    EXPECT_EQ(screensize::windows_screen_mm(&display), mm(1209, 680));
}

TEST(WindowsScreen, ChoosesTheFirstActiveMonitorAmongEight)
{
    {
        // The first device is inactive, the second active: the second's id, text and entry.
        FakeDisplay display;
        // Three devices, of which the second and third are active. The expected indexes 0 and 1
        // show that the search ends at the first active one.
        display.devices = {device(SAM_ID, "Samsung", false), device(DEL_ID, "Dell monitor", true),
                           device(SAM_ID, "never looked at", true)};
        display.set_edid(SAM_KEY, tv_edid());
        display.set_edid(DEL_KEY, EdidBuilder().dummy(0).centimetres(60, 34).dummy(1));
        const ScreenInfo info = screensize::windows_screen_info(&display);
        EXPECT_EQ(info.source, R"(EDID DELA0A4 ("Dell monitor"))");  // no name in the EDID: the device text
        EXPECT_EQ(info.size, mm(600, 340));
        EXPECT_EQ(display.device_indexes, std::vector<int>({0, 1}));
    }
    {
        // None active among the first eight: the first; a ninth is never asked for.
        FakeDisplay display;
        display.devices = {device(SAM_ID, "Samsung", false)};
        // Makes nine devices in all, with the active one at index 8, just beyond the eight that
        // are looked at. The result must therefore come from index 0, the fallback when no active
        // one is found.
        for (int i = 1; i < 9; ++i)
            display.devices.push_back(device(DEL_ID, "Dell", i == 8));
        display.set_edid(SAM_KEY, tv_edid());
        display.set_edid(DEL_KEY, monitor_edid());
        EXPECT_EQ(screensize::windows_screen_info(&display).source, R"(EDID SAM7094 ("SAMSUNG"))");
        EXPECT_EQ(display.device_indexes, std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7}));
    }
    {
        // A device with an empty id leaves the id empty: the next one is taken.
        FakeDisplay display;
        // Both are inactive, so the first would normally be the fallback. With no id it cannot
        // lead to a registry entry, and the search goes on to the next.
        display.devices = {device("", "nothing", false), device(SAM_ID, "Samsung", false)};
        display.set_edid(SAM_KEY, tv_edid());
        EXPECT_EQ(screensize::windows_screen_info(&display).source, R"(EDID SAM7094 ("SAMSUNG"))");
    }
}

TEST(WindowsScreen, OverrideAndReceiverRules)
{
    {
        FakeDisplay display;
        display.devices = {device(SAM_ID, "Samsung", true)};
        display.set_edid(SAM_KEY, monitor_edid());
        display.set_override(SAM_KEY, tv_edid());
        const ScreenInfo info = screensize::windows_screen_info(&display);
        EXPECT_EQ(info, (ScreenInfo{mm(1209, 680), R"(EDID override SAM7094 ("SAMSUNG"))", tv_edid()}));
    }
    {
        // Windows may keep a receiver's EDID under the TV's entry: it decides.
        FakeDisplay display;
        display.devices = {device(SAM_ID, "Samsung", true)};
        display.set_edid(SAM_KEY, receiver_edid());
        const ScreenInfo info = screensize::windows_screen_info(&display);
        EXPECT_EQ(info.source, R"(EDID SAM7094 ("RX-V379"))");
        EXPECT_EQ(info.size, mm(480, 270));
        // The EDID has to go along with the size: 480 x 270 mm on its own is a monitor of about 22
        // inches with a factor of 1.0. The receiver's EDID turns that into 1.5.
        EXPECT_EQ(screensize::ui_scale_for_edid(info.size, screensize::edid_of(info)), 1.5);
    }
    {
        // The chosen EDID has no size: no size, and Windows' figure is not asked.
        FakeDisplay display;
        display.devices = {device(SAM_ID, "Samsung", true)};
        display.set_edid(SAM_KEY, EdidBuilder().dummy(0).name(1, "NOSIZE"));
        // A believable figure that would tempt a fallback. An EDID that was found but has no size
        // ends the question, so this must stay unused.
        display.caps = WindowsDisplay::DeviceSize{600, 340};
        EXPECT_EQ(screensize::windows_screen_info(&display),
                  (ScreenInfo{std::nullopt, R"(EDID SAM7094 ("NOSIZE"))", EdidBuilder().dummy(0).name(1, "NOSIZE")}));
        EXPECT_EQ(display.caps_calls, 0);
    }
}

TEST(WindowsScreen, WindowsOwnFigureOnlyWithoutAnyEdid)
{
    struct Case {
        const char *what;
        QString device_id;
        std::optional<WindowsDisplay::DeviceSize> caps;
        ScreenInfo info;
        int registry_reads;
    };
    // Two registry reads are expected wherever the id yields a key, one for the EDID and one for
    // the override, and none where the id has too few "#" signs or no device exists. A figure of 0
    // x 0 mm is passed on as a size, since judging it is left to the verdicts, while a made-up one
    // is dropped with its reason.
    const Case cases[] = {
        {"both values missing", SAM_ID, WindowsDisplay::DeviceSize{600, 340},
         {mm(600, 340), "Windows' size for the main monitor (no EDID found)", std::nullopt}, 2},
        {"made up from 1920 x 1080", SAM_ID, WindowsDisplay::DeviceSize{508, 286},
         {std::nullopt, "no EDID; Windows' 508 x 286 mm is only made up from the resolution", std::nullopt}, 2},
        {"0 x 0 mm", SAM_ID, WindowsDisplay::DeviceSize{0, 0},
         {mm(0, 0), "Windows' size for the main monitor (no EDID found)", std::nullopt}, 2},
        {"no device context", SAM_ID, std::nullopt, {std::nullopt, "no EDID, no size from Windows", std::nullopt}, 2},
        {"device id with one #", "DISPLAY#SAM7094", WindowsDisplay::DeviceSize{600, 340},
         {mm(600, 340), "Windows' size for the main monitor (no EDID found)", std::nullopt}, 0},
        {"no device at all", QString(), WindowsDisplay::DeviceSize{600, 340},
         {mm(600, 340), "Windows' size for the main monitor (no EDID found)", std::nullopt}, 0},
    };
    for (const Case &c : cases) {
        FakeDisplay display;
        if (!c.device_id.isEmpty())
            display.devices = {device(c.device_id, "Samsung", true)};
        display.caps = c.caps;
        EXPECT_EQ(screensize::windows_screen_info(&display), c.info) << c.what;
        EXPECT_EQ(display.registry_reads.size(), c.registry_reads) << c.what;
        EXPECT_EQ(display.caps_calls, 1) << c.what;
    }
    // A 2560 x 1440 monitor at a desktop position of its own: the extent counts.
    FakeDisplay display;
    // From -100 to 2460 are 2560 pixels and from -50 to 1390 are 1440, which at 96 dpi give 677.3
    // x 381 mm. Taking the right and bottom edges for the resolution would give about 651 mm of
    // width, and the made-up size would pass as real.
    display.monitor = WindowsDisplay::Monitor{-100, -50, 2460, 1390, "\\\\.\\DISPLAY2"};
    display.caps = WindowsDisplay::DeviceSize{677, 381};
    EXPECT_EQ(screensize::windows_screen_info(&display).source,
              "no EDID; Windows' 677 x 381 mm is only made up from the resolution");
}

TEST(WindowsScreen, FailuresAnswerWithTheirReason)
{
    {
        FakeDisplay display;
        // From here on a call for devices would compare its name with a monitor that does not
        // exist, so the reader has to give up before that. The empty index log below confirms it.
        display.monitor.reset();
        EXPECT_EQ(screensize::windows_screen_info(&display),
                  (ScreenInfo{std::nullopt, "main monitor not found", std::nullopt}));
        EXPECT_TRUE(display.device_indexes.empty());
    }
    {
        // An EDID stored as text ends the whole reading, although Windows'
        // figure might have served.
        FakeDisplay display;
        display.devices = {device(SAM_ID, "Samsung", true)};
        display.registry[{FakeDisplay::key(SAM_KEY), "EDID"}] = {WindowsDisplay::RegistryValue::Kind::not_bytes, {}};
        display.caps = WindowsDisplay::DeviceSize{600, 340};
        EXPECT_EQ(screensize::windows_screen_info(&display),
                  (ScreenInfo{std::nullopt, "could not read the screen size (RegistryValueNotBinary)", std::nullopt}));
        EXPECT_EQ(display.caps_calls, 0);
    }
    // Without the system's display calls.
    EXPECT_EQ(screensize::windows_screen_info(nullptr),
              (ScreenInfo{std::nullopt, "could not read the screen size (NoDisplayCalls)", std::nullopt}));
}

TEST(WindowsScreen, RegistryKeysOfTheMonitor)
{
    FakeDisplay display;
    EXPECT_EQ(screensize::_windows_registry_edid(display, "DISPLAY#SAM7094").kind,
              WindowsDisplay::RegistryValue::Kind::missing);
    EXPECT_TRUE(display.registry_reads.isEmpty());
    display.set_edid(SAM_KEY, tv_edid());
    const WindowsDisplay::RegistryValue value = screensize::_windows_registry_edid(display, SAM_ID);
    EXPECT_EQ(value.kind, WindowsDisplay::RegistryValue::Kind::bytes);
    EXPECT_EQ(value.data, tv_edid());
    // The answer is of no interest, only the key that was asked for: "a" is dropped, and B and C
    // become the two path parts.
    screensize::_windows_registry_edid_override(display, "a#B#C");
    EXPECT_EQ(display.registry_reads.last(),
              R"(SYSTEM\CurrentControlSet\Enum\DISPLAY\B\C\Device Parameters\EDID_OVERRIDE|0)");
}

TEST(WindowsScale, FromTheSystemNeverBelowOne)
{
    struct Case {
        std::optional<int> percent;
        double scale;
    };
    // The percentage divided by 100, with 1.0 as the lower limit, which catches 80 and 0. No
    // answer from the system counts as 100%.
    const Case cases[] = {{std::nullopt, 1.0}, {100, 1.0}, {125, 1.25}, {150, 1.5}, {175, 1.75}, {80, 1.0}, {0, 1.0}};
    for (const Case &c : cases) {
        FakeDisplay display;
        display.scale_percent = c.percent;
        EXPECT_EQ(screensize::windows_display_scale(&display), c.scale) << c.percent.value_or(-1);
    }
    EXPECT_EQ(screensize::windows_display_scale(nullptr), 1.0);

    // The platform name chooses; the display calls are the process's own.
    FakeDisplay display;
    display.scale_percent = 150;
    display.devices = {device(SAM_ID, "Samsung", true)};
    display.set_edid(SAM_KEY, tv_edid());
    // Hands the process a pointer to a local object, so it must be withdrawn before this test
    // returns, or later tests would read a destroyed display. Until then only EXPECT is used,
    // because a failed ASSERT would leave the function without reaching the reset.
    screensize::set_windows_display(&display);
    EXPECT_EQ(screensize::system_display_scale(QString("win32")), 1.5);
    EXPECT_EQ(screensize::system_display_scale(QString("linux")), 1.0);
    EXPECT_EQ(screensize::system_display_scale(QString("darwin")), 1.0);
    // Expects 1.0 although the display set above reports 150%, so the test presumes that it runs
    // on a system other than Windows.
    EXPECT_EQ(screensize::system_display_scale(), 1.0);  // this system
    EXPECT_EQ(screensize::screen_info(QString("win32")).source, R"(EDID SAM7094 ("SAMSUNG"))");
    screensize::set_windows_display(nullptr);
    EXPECT_EQ(screensize::system_display_scale(QString("win32")), 1.0);
}

// ---------------------------------------------------------------------------
// Linux DRM connectors

class DrmTree
{
public:
    // An EXPECT because an ASSERT returns from its function, which a constructor does not allow.
    DrmTree() { EXPECT_TRUE(_dir.isValid()); }

    QString path() const { return _dir.path(); }

    // Makes one connector folder. Without an EDID no such file is written, which is a different
    // case from an empty array, where the file exists with no bytes. A failed ASSERT in here ends
    // just this helper, and the calling test goes on with the failure recorded.
    void connector(const QString &name, const QByteArray &status, const std::optional<QByteArray> &edid)
    {
        ASSERT_TRUE(QDir(_dir.path()).mkpath(name));
        write(name + "/status", status);
        if (edid)
            write(name + "/edid", *edid);
    }
    // The folder must exist already, as opening a file does not create it. The file is closed when
    // `file` goes out of scope, so the bytes are on disk before the reader looks.
    void write(const QString &relative, const QByteArray &bytes)
    {
        QFile file(_dir.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

private:
    QTemporaryDir _dir;
};

TEST(LinuxScreen, TheOneConnectedScreenDecides)
{
    {
        // A laptop's panel connected, the HDMI output not.
        DrmTree drm;
        // This file and the plain card0 folder stand beside the connectors in such a tree and must
        // not be counted as screens.
        drm.write("version", "drm 1.1.0 20060810\n");
        ASSERT_TRUE(QDir(drm.path()).mkpath("card0"));
        drm.connector("card0-eDP-1", "connected\n", EdidBuilder().timing(0, {344, 194}));
        drm.connector("card0-HDMI-A-1", "disconnected\n", tv_edid());
        const ScreenInfo info = screensize::linux_screen_info(drm.path());
        EXPECT_EQ(info, (ScreenInfo{mm(344, 194), "EDID of eDP-1", QByteArray(EdidBuilder().timing(0, {344, 194}))}));
        EXPECT_EQ(screensize::linux_screen_mm(drm.path()), mm(344, 194));
    }
    {
        // The EDID names the screen; several "-" in the connector name.
        DrmTree drm;
        // White space around the status is ignored, so this one counts. The three below do not:
        // "unknown" is another word, "Connected" differs in its capital, and the last has a stray
        // byte attached. The connector's name is what follows the first "-", so its own hyphens
        // stay.
        drm.connector("card0-HDMI-A-1", "  connected \r\n", tv_edid());
        drm.connector("card1-DP-2", "unknown\n", monitor_edid());
        drm.connector("card1-DP-3", "Connected\n", monitor_edid());
        drm.connector("card1-DP-4", "connected\xff\n", monitor_edid());
        EXPECT_EQ(screensize::linux_screen_info(drm.path()),
                  (ScreenInfo{mm(1209, 680), R"(EDID of HDMI-A-1 ("SAMSUNG"))", tv_edid()}));
    }
    {
        DrmTree drm;
        drm.connector("card1-DP-2", "connected", monitor_edid());
        EXPECT_EQ(screensize::linux_screen_info(drm.path()).source, R"(EDID of DP-2 ("DELL U2719D"))");
    }
}

TEST(LinuxScreen, NoneOrSeveralScreensGiveNoSize)
{
    // The count goes in front of this text, and the same wording is used for 0 screens as for 2.
    const QString several = " screens connected: not known which one ORVO opens on";
    {
        DrmTree drm;
        drm.connector("card0-eDP-1", "connected\n", monitor_edid());
        drm.connector("card0-HDMI-A-1", "connected\n", tv_edid());
        EXPECT_EQ(screensize::linux_screen_info(drm.path()), (ScreenInfo{std::nullopt, "2" + several, std::nullopt}));
    }
    {
        DrmTree drm;
        drm.connector("card0-eDP-1", "disconnected\n", monitor_edid());
        EXPECT_EQ(screensize::linux_screen_info(drm.path()).source, "0" + several);
    }
    {
        // An empty EDID counts like any other: alone it gives no size ...
        DrmTree drm;
        drm.connector("card0-HDMI-A-1", "connected\n", QByteArray());
        // The EDID is expected to be present but empty, and that is not the same as the
        // std::nullopt of the cases where no single screen was chosen.
        EXPECT_EQ(screensize::linux_screen_info(drm.path()),
                  (ScreenInfo{std::nullopt, "EDID of HDMI-A-1", QByteArray()}));
        // ... beside a second screen it makes two.
        drm.connector("card0-eDP-1", "connected\n", monitor_edid());
        EXPECT_EQ(screensize::linux_screen_info(drm.path()).source, "2" + several);
    }
    {
        // A connector whose status or EDID cannot be read is passed over.
        DrmTree drm;
        // Six entries follow, and just the last is complete: the others lack an EDID file, lack a
        // status, have a folder in place of the status, are a file themselves, or have a folder in
        // place of the EDID. If one of them were counted, the source would speak of two screens
        // instead of naming VGA-1.
        drm.connector("card0-HDMI-A-1", "connected\n", std::nullopt);
        ASSERT_TRUE(QDir(drm.path()).mkpath("card0-DP-1"));
        drm.write("card0-DP-1/edid", tv_edid());
        ASSERT_TRUE(QDir(drm.path()).mkpath("card0-DP-2/status"));  // a folder where the file should be
        drm.write("card0-DP-2/edid", tv_edid());
        drm.write("card0-DP-3", "a file, not a folder");
        ASSERT_TRUE(QDir(drm.path()).mkpath("card0-eDP-1/edid"));
        drm.write("card0-eDP-1/status", "connected\n");
        drm.connector("card0-VGA-1", "connected\n", monitor_edid());
        EXPECT_EQ(screensize::linux_screen_info(drm.path()).source, R"(EDID of VGA-1 ("DELL U2719D"))");
    }
}

TEST(LinuxScreen, ReadsAtMost512BytesOfEdid)
{
    DrmTree drm;
    // 128 + 512 + 4 = 644 bytes, so the limit of 512 falls within the filler. The size lies in the
    // first 128 bytes and is not affected by the cut.
    const QByteArray long_edid = tv_edid() + QByteArray(128 * 4, '\x02') + "tail";
    drm.connector("card0-HDMI-A-1", "connected\n", long_edid);
    const ScreenInfo info = screensize::linux_screen_info(drm.path());
    ASSERT_TRUE(info.edid);
    EXPECT_EQ(*info.edid, long_edid.left(512));
    EXPECT_EQ(info.size, mm(1209, 680));
}

TEST(LinuxScreen, MissingFolderAndOtherSystems)
{
    // The text names the usual folder even when another path was passed in, so the same value
    // serves for a missing folder and for a path that is a file.
    const ScreenInfo none{std::nullopt, "no screen list (/sys/class/drm)", std::nullopt};
    EXPECT_EQ(screensize::linux_screen_info("/nonexistent/drm"), none);
    DrmTree drm;
    drm.write("file", "x");
    EXPECT_EQ(screensize::linux_screen_info(drm.path() + "/file"), none);
    EXPECT_EQ(screensize::screen_info(QString("darwin")), (ScreenInfo{std::nullopt, "not read on this system", std::nullopt}));
    EXPECT_EQ(screensize::screen_mm(QString("darwin")), std::nullopt);
    // A name that only begins with "linux" reads the connectors of this machine.
    EXPECT_EQ(screensize::screen_info(QString("linux2")), screensize::linux_screen_info());
    // Reads the real connectors of the machine twice and compares the results, so it presumes
    // Linux and that no screen is plugged in or out in between.
    EXPECT_EQ(screensize::screen_info(), screensize::linux_screen_info());
}

// ---------------------------------------------------------------------------
// The screen report

TEST(ScreenReport, ExactLines)
{
    const QByteArray receiver = EdidBuilder().maker("YMH").timing(0, {480, 270}).name(2, "RX-V379");
    struct Case {
        std::optional<MmSize> size;
        QString source;
        double scale;
        QByteArray edid;
        double system;
        QString line;
    };
    // The scale is passed in and only printed, whereas inches and verdict are worked out from size
    // and EDID. Whole inches are for display: 32.6 prints as 33" and is a TV, 32.5 prints as 32"
    // and is a monitor. The system's share is left out at 1.01 and appears from 1.02, where 1.5 /
    // 1.02 gives the 147%. A receiver without a readable name is shown by its maker code.
    const Case cases[] = {
        {mm(600, 340), "EDID", 1.0, {}, 1.0,
         R"(Screen: 600 x 340 mm = 27" -> monitor; from EDID. Interface size Automatic = 100%.)"},
        {mm(1209, 680), "EDID", 1.5, {}, 1.5,
         R"(Screen: 1209 x 680 mm = 55" -> TV; from EDID. Interface size Automatic = 150% (Windows already scales this screen to 150%, ORVO adds 100%).)"},
        {mm(1209, 680), "EDID", 1.5, {}, 1.25,
         R"(Screen: 1209 x 680 mm = 55" -> TV; from EDID. Interface size Automatic = 150% (Windows already scales this screen to 125%, ORVO adds 120%).)"},
        {std::nullopt, "no EDID, no size from Windows", 1.0, {}, 1.0,
         "Screen: no size; from no EDID, no size from Windows. Interface size Automatic = 100%."},
        {mm(160, 90), "EDID", 1.5, {}, 1.0,
         "Screen: 160 x 90 mm = only the shape (TVs and AV receivers report this) -> TV; from EDID. Interface size "
         "Automatic = 150%."},
        {mm(4000, 2250), "EDID", 1.0, {}, 1.0,
         "Screen: 4000 x 2250 mm (not believable); from EDID. Interface size Automatic = 100%."},
        {mm(797, 333), "EDID", 1.0, {}, 1.0,
         R"(Screen: 797 x 333 mm = 34" ultrawide -> monitor; from EDID. Interface size Automatic = 100%.)"},
        {mm(480, 270), "EDID", 1.5, receiver, 1.0,
         R"(Screen: 480 x 270 mm ignored = an AV receiver ("RX-V379"), the TV is behind it -> TV; from EDID. Interface size Automatic = 150%.)"},
        // Edge cases.
        {mm(1209, 680), "EDID", 1.5, {}, 1.01,
         R"(Screen: 1209 x 680 mm = 55" -> TV; from EDID. Interface size Automatic = 150%.)"},
        {mm(1209, 680), "EDID", 1.5, {}, 1.02,
         R"(Screen: 1209 x 680 mm = 55" -> TV; from EDID. Interface size Automatic = 150% (Windows already scales this screen to 102%, ORVO adds 147%).)"},
        {mm(660.4, 495.3), "EDID", 1.0, {}, 1.0,  // exactly 32.5": a tie, to the even 32
         R"(Screen: 660.4 x 495.3 mm = 32" -> monitor; from EDID. Interface size Automatic = 100%.)"},
        {mm(662.432, 496.824), "EDID", 1.5, {}, 1.0,  // 32.6"
         R"(Screen: 662.432 x 496.824 mm = 33" -> TV; from EDID. Interface size Automatic = 150%.)"},
        {std::nullopt, "EDID of HDMI-A-1", 1.5, EdidBuilder().maker("YMH").dummy(0).name(1, ""), 1.0,
         R"(Screen: no size = an AV receiver ("YMH"), the TV is behind it -> TV; from EDID of HDMI-A-1. Interface size Automatic = 150%.)"},
        // Names padded with NULs, as real receivers send them: the name, or the maker for a name of NULs only.
        {mm(480, 270), "EDID", 1.5,
         EdidBuilder().maker("ABC").timing(0, {480, 270}).name(1, QByteArray("AVR5\0\0\0\0\0\0\0\0\0", 13)), 1.0,
         R"(Screen: 480 x 270 mm ignored = an AV receiver ("AVR5"), the TV is behind it -> TV; from EDID. Interface size Automatic = 150%.)"},
        {std::nullopt, "EDID", 1.5, EdidBuilder().maker("YMH").dummy(0).name(1, QByteArray(13, '\0')), 1.0,
         R"(Screen: no size = an AV receiver ("YMH"), the TV is behind it -> TV; from EDID. Interface size Automatic = 150%.)"},
        {mm(0, 0), "EDID", 1.5, receiver, 1.0,
         R"(Screen: 0 x 0 mm ignored = an AV receiver ("RX-V379"), the TV is behind it -> TV; from EDID. Interface size Automatic = 150%.)"},
        {mm(708, 398), "EDID", 1.0, {}, 1.0,
         R"(Screen: 708 x 398 mm = 32" -> monitor; from EDID. Interface size Automatic = 100%.)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(screensize::describe_screen(c.size, c.source, c.scale, c.edid, c.system), c.line);
}

TEST(ScreenReport, ControlCharactersNeverReachTheLine)
{
    // A receiver named with an escape sequence and a line break, as a hostile
    // or broken device may send it; the same name in the reader's source text.
    const QByteArray name("DENON\x1b[2J\r\x7f", 11);
    const QByteArray edid = EdidBuilder().maker("SAM").timing(0, {480, 270}).name(1, name);
    // Confirms that the control characters are still in the name at this point, so their absence
    // from the line below must be the report's doing. The carriage return survives trimming
    // because another character follows it.
    ASSERT_EQ(screensize::edid_name(edid), QString::fromLatin1(name));  // the name keeps its own contract
    const QString source = "EDID of HDMI-A-1 (\"" + screensize::edid_name(edid) + "\")";
    const QString line = screensize::describe_screen(mm(480, 270), source, 1.5, edid);
    // One U+FFFD for each of the three control characters. The "[2J" stays, since without the
    // escape in front it is ordinary text.
    const QString replaced = QString("DENON") + QChar(0xFFFD) + "[2J" + QChar(0xFFFD) + QChar(0xFFFD);
    EXPECT_EQ(line, "Screen: 480 x 270 mm ignored = an AV receiver (\"" + replaced
                        + "\"), the TV is behind it -> TV; from EDID of HDMI-A-1 (\"" + replaced
                        + "\"). Interface size Automatic = 150%.");
    // Covers the whole line, not just the two places where the name is inserted.
    for (const QChar c : line)
        EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() != 0x7F) << int(c.unicode());
}

// ---------------------------------------------------------------------------
// The automatic check

struct CountingSources {
    ScreenInfo info;
    double system = 1.0;
    int screen_reads = 0;
    int scale_reads = 0;

    // Both functions hold a pointer to this object, so it has to outlive the check that receives
    // them and must not be moved. They return the values of the moment they are called, so a
    // second reading after a change to `info` would be noticed.
    screensize::ScreenSources sources()
    {
        return {[this] {
                    ++screen_reads;
                    return info;
                },
                [this] {
                    ++scale_reads;
                    return system;
                }};
    }
};

TEST(AutomaticCheck, ReadsTheScreenOncePerRun)
{
    CountingSources reads{{mm(1209, 680), R"(EDID of HDMI-A-1 ("SAMSUNG"))", tv_edid()}};
    screensize::AutomaticCheck check(reads.sources());
    EXPECT_EQ(check.resolve_ui_scale(std::nullopt), 1.5);
    EXPECT_EQ(check.resolve_ui_scale(std::nullopt), 1.5);
    EXPECT_EQ(check.detected_tv(), true);
    const QString report = check.screen_report();
    EXPECT_EQ(report, R"(Screen: 1209 x 680 mm = 55" -> TV; from EDID of HDMI-A-1 ("SAMSUNG"). Interface size Automatic = 150%.)");
    // A later change of screen changes nothing.
    reads.info = {mm(600, 340), "EDID", std::nullopt};
    // The sources now describe a 27 inch monitor, which would give 1.0. Getting 1.5 again shows
    // that the first reading is kept, and the counters below show that the sources were not asked
    // again.
    EXPECT_EQ(check.automatic_ui_scale(), 1.5);
    EXPECT_EQ(check.screen_report(), report);
    EXPECT_EQ(reads.screen_reads, 1);
    EXPECT_EQ(reads.scale_reads, 1);
}

TEST(AutomaticCheck, ChosenValuesNeedNoScreen)
{
    CountingSources reads{{mm(1209, 680), "EDID", std::nullopt}};
    screensize::AutomaticCheck check(reads.sources());
    EXPECT_EQ(check.resolve_ui_scale(1.25), 1.25);
    EXPECT_EQ(check.resolve_ui_scale(2.0), 2.0);
    EXPECT_EQ(check.resolve_ui_scale(0.5), 0.5);  // neither rounded nor limited
    // A chosen value that is not finite gives 1.0 and does not fall back to the automatic factor,
    // which would be 1.5 for this screen and would cost a reading.
    EXPECT_EQ(check.resolve_ui_scale(NaN), 1.0);
    EXPECT_EQ(check.resolve_ui_scale(INF), 1.0);
    EXPECT_EQ(reads.screen_reads, 0);
    // The window's TV mode asks first: the check runs then, and once.
    EXPECT_EQ(check.detected_tv(), true);
    EXPECT_EQ(check.automatic_ui_scale(), 1.5);
    EXPECT_EQ(reads.screen_reads, 1);
}

TEST(AutomaticCheck, ReportBeforeAnythingElse)
{
    CountingSources reads{{std::nullopt, "no screen list (/sys/class/drm)", std::nullopt}};
    screensize::AutomaticCheck check(reads.sources());
    EXPECT_EQ(check.screen_report(),
              "Screen: no size; from no screen list (/sys/class/drm). Interface size Automatic = 100%.");
    // Even when no size was found, the outcome is kept; the single screen read counted below
    // includes these two calls.
    EXPECT_EQ(check.screen_report(), check.screen_report());
    EXPECT_EQ(check.automatic_ui_scale(), 1.0);
    EXPECT_EQ(check.detected_tv(), std::nullopt);
    EXPECT_EQ(reads.screen_reads, 1);
}

TEST(AutomaticCheck, SystemScaleTakesItsShare)
{
    struct Case {
        ScreenInfo info;
        double system;
        double factor;
        std::optional<bool> tv;
        const char *report_end;
    };
    // `factor` is what remains for the program to add, while the report names the whole factor:
    // with 1.5 wanted and 1.25 from the system, 1.5 / 1.25 = 1.2 is returned and the line says
    // 150%. The verdict comes from size and EDID and does not change with the system scale.
    const Case cases[] = {
        // A TV at a Windows scale of 150%: Qt is told nothing, the verdict stays TV.
        {{mm(1209, 680), "EDID", std::nullopt}, 1.5, 1.0, true,
         "Automatic = 150% (Windows already scales this screen to 150%, ORVO adds 100%)."},
        {{mm(1209, 680), "EDID", std::nullopt}, 1.25, 1.2, true,
         "Automatic = 150% (Windows already scales this screen to 125%, ORVO adds 120%)."},
        {{mm(600, 340), "EDID", std::nullopt}, 1.5, 1.0, false,
         "Automatic = 100% (Windows already scales this screen to 150%, ORVO adds 100%)."},
        {{mm(4000, 2250), "EDID", std::nullopt}, 1.0, 1.0, std::nullopt, "Automatic = 100%."},
        {{std::nullopt, "EDID of HDMI-A-1", receiver_edid()}, 1.0, 1.5, true, "Automatic = 150%."},
    };
    for (const Case &c : cases) {
        CountingSources reads{c.info, c.system};
        screensize::AutomaticCheck check(reads.sources());
        EXPECT_EQ(check.automatic_ui_scale(), c.factor);
        EXPECT_EQ(check.detected_tv(), c.tv);
        EXPECT_TRUE(check.screen_report().endsWith(QLatin1String(c.report_end))) << check.screen_report().toStdString();
    }
}

TEST(AutomaticCheck, TheProcessCheckAnswersTheSameEveryTime)
{
    // Reads the machine the test runs on, so no fixed figures can be expected, only that the
    // answers keep their form, agree with each other and stay the same.
    const QString report = screensize::screen_report();
    EXPECT_TRUE(report.startsWith("Screen: ")) << report.toStdString();
    EXPECT_EQ(screensize::screen_report(), report);
    EXPECT_EQ(screensize::resolve_ui_scale(std::nullopt), screensize::automatic_ui_scale());
    EXPECT_GE(screensize::automatic_ui_scale(), 1.0);
    EXPECT_EQ(screensize::resolve_ui_scale(1.75), 1.75);
    // Compares addresses: both calls must return the same object, as the stored first answer would
    // otherwise not be shared.
    EXPECT_EQ(&screensize::process_check(), &screensize::process_check());
}

// ---------------------------------------------------------------------------
// The same EDIDs read by edid-decode

struct Decoded {
    QString maker;
    QString name;
    std::optional<MmSize> size;
};

// Runs the external decoder and picks its answers out of the printed text. A field that is not
// found stays empty, just as our readers answer for a missing one, so both sides can be compared
// directly. Failures are recorded with EXPECT because an ASSERT cannot be used in a function that
// returns a value.
Decoded decode_with_edid_decode(const QString &file)
{
    QProcess process;
    process.start("edid-decode", {file});
    EXPECT_TRUE(process.waitForFinished(30000)) << "edid-decode did not finish";
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    Decoded decoded;
    const QRegularExpression maker(R"(^\s*Manufacturer: (\S+)$)", QRegularExpression::MultilineOption);
    const QRegularExpression name(R"(^\s*Display Product Name: '(.*)'$)", QRegularExpression::MultilineOption);
    // Takes the size in millimetres from the parentheses at the end of the first timing's line;
    // the optional group skips whatever stands before it in there. The multiline option lets ^ and
    // $ match at each line of the output instead of only at its two ends.
    const QRegularExpression dtd(R"(^\s*DTD 1:.*\((?:.*, )?(\d+) mm x (\d+) mm\)$)", QRegularExpression::MultilineOption);
    const QRegularExpression cm(R"(^\s*Maximum image size: (\d+) cm x (\d+) cm$)", QRegularExpression::MultilineOption);
    if (const auto m = maker.match(out); m.hasMatch())
        decoded.maker = m.captured(1);
    if (const auto m = name.match(out); m.hasMatch())
        decoded.name = m.captured(1).trimmed();
    // Ours reads the timing's size first and falls back to the centimetres.
    const auto d = dtd.match(out);
    const auto c = cm.match(out);
    // The same rule as in edid_size_mm: both sides must be above 0, otherwise the centimetres
    // count, times ten.
    if (d.hasMatch() && d.captured(1).toInt() > 0 && d.captured(2).toInt() > 0)
        decoded.size = MmSize{d.captured(1).toDouble(), d.captured(2).toDouble()};
    else if (c.hasMatch())
        decoded.size = MmSize{c.captured(1).toDouble() * 10, c.captured(2).toDouble() * 10};
    // Shows that the program really decoded a block. Without this, a missing program would appear
    // only as a row of puzzling differences in the comparisons.
    EXPECT_TRUE(out.contains("Block 0, Base EDID:")) << out.toStdString();
    return decoded;
}

TEST(EdidDecode, AgreesOnMakerNameAndSize)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The fixed seed makes a run repeatable with the same build. Another compiler or standard
    // library may produce other blocks, since the distribution's results and the order in which
    // arguments are evaluated are not fixed by the language.
    std::mt19937 random(20240530);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const QByteArray letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const QByteArray name_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-";
    const char *makers[] = {"SAM", "GSM", "DEL", "YMH", "DON", "MJI", "ONK", "PIO", "SNY", "ACR"};
    std::vector<QByteArray> edids = {tv_edid(), monitor_edid(), receiver_edid(),
                                     EdidBuilder().maker("YMH").dummy(0).name(1, QByteArray(13, '\0'))};
    for (int i = 0; i < 40; ++i) {
        EdidBuilder edid;
        if (i % 3 == 0) {
            edid.maker(makers[pick(0, 9)]);
        } else {
            const char code[4] = {letters[pick(0, 25)], letters[pick(0, 25)], letters[pick(0, 25)], 0};
            edid.maker(code);
        }
        edid.centimetres(pick(1, 255), pick(1, 255));
        // Every fourth block has no timing, so its size comes from the centimetres, which are
        // never 0 here. In the others the width may be drawn as 0 when `i` is a multiple of 5, and
        // that tests the fallback for a timing without a size.
        if (i % 4 == 1)
            edid.dummy(0);
        else
            edid.timing(0, {pick(i % 5 == 0 ? 0 : 1, 4095), pick(1, 4095)});
        QByteArray name;
        for (int n = pick(1, 13); n > 0; --n)
            name += name_chars[pick(0, int(name_chars.size()) - 1)];
        if (i % 5 == 2)
            name = name.leftJustified(13, '\0');  // padded with NULs, as some makers do
        // Blocks such as 3 and 10 get no name, and both decoders must then report none. The place
        // is drawn from 1 to 3 because a name at index 0 would overwrite the timing chosen above.
        if (i % 7 != 3)
            edid.name(pick(1, 3), name);
        edids.push_back(edid);
    }
    int index = 0;
    for (const QByteArray &edid : edids) {
        const QString file = dir.filePath(QString("edid-%1.bin").arg(index++));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(edid);
        // The other program reads the file by its path, so the buffered bytes have to be written
        // out before it starts.
        out.close();
        const Decoded theirs = decode_with_edid_decode(file);
        EXPECT_EQ(screensize::edid_maker(edid), theirs.maker) << file.toStdString();
        EXPECT_EQ(screensize::edid_name(edid), theirs.name) << file.toStdString();
        EXPECT_EQ(screensize::edid_size_mm(edid), theirs.size) << file.toStdString();
    }
}

}  // namespace
