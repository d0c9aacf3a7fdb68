// The look: both style sheets (parsed, and applied to real widgets), the
// drawn icons and their cache, and the TV-size bar sheet.
#include "ui/theme.h"

#include "contrast_reading.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// ---- A small style-sheet reader ----------------------------------------------------

struct Rule
{
    // Selector text up to the opening brace with its whitespace collapsed. A comma list stays one
    // string, as in "#transportButton, #playButton"; single_selectors takes such a list apart.
    QString selector;
    std::vector<std::pair<QString, QString>> declarations;  // property, value in order

    // Gives the first declaration with exactly this name. A property set twice in one rule
    // therefore answers with its earlier value, and a property that is absent gives a null string,
    // which fails a comparison with any real value.
    QString value(const QString &property) const
    {
        for (const auto &[name, value] : declarations)
            if (name == property)
                return value;
        return {};
    }
};

// Walks the text from one brace pair to the next, taking what lies before "{" as the selector and
// what lies inside as the declarations. It knows no nesting and no comments: comment text in a
// sheet would end up in the next selector. Reading stops quietly at an opening brace that is not
// closed, so an unfinished last rule is left out.
std::vector<Rule> parse_sheet(const QString &sheet)
{
    std::vector<Rule> rules;
    qsizetype pos = 0;
    while (true) {
        const qsizetype open = sheet.indexOf(QLatin1Char('{'), pos);
        if (open < 0)
            break;
        const qsizetype close = sheet.indexOf(QLatin1Char('}'), open);
        if (close < 0)
            break;
        Rule rule;
        // The text starts just after the previous rule's closing brace, so line breaks between
        // rules are part of it until simplified() removes them. The tests can then compare
        // selectors as plain one-line strings.
        rule.selector = sheet.mid(pos, open - pos).simplified();
        const QString body = sheet.mid(open + 1, close - open - 1);
        for (const QString &piece : body.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const qsizetype colon = piece.indexOf(QLatin1Char(':'));
            // SkipEmptyParts drops pieces of zero length only. The line break or blank between the
            // last semicolon and the closing brace is still a piece, and without this check it
            // would become an empty declaration and upset the declaration counts.
            if (piece.trimmed().isEmpty())
                continue;
            // The split is at the first colon, so a value that has colons of its own stays whole.
            // Runs of blanks in the value become one, which lets a test expect a value such as
            // "6px 12px" whatever the spacing in the sheet.
            rule.declarations.emplace_back(piece.left(colon).simplified(), piece.mid(colon + 1).simplified());
        }
        rules.push_back(rule);
        pos = close + 1;
    }
    return rules;
}

// Compares the whole selector text, so a rule for "#timeLabel, #volumeValue, #dimLabel" is found
// by that full list and not by "#timeLabel" alone. The first match wins. The returned pointer
// points into the vector passed in, so the caller has to keep that vector alive and unchanged
// while using it; null means no such rule.
const Rule *find_rule(const std::vector<Rule> &rules, const QString &selector, qsizetype *index = nullptr)
{
    for (size_t i = 0; i < rules.size(); ++i) {
        if (rules[i].selector == selector) {
            if (index)
                *index = qsizetype(i);
            return &rules[i];
        }
    }
    return nullptr;
}

// Cuts the high-contrast rules off the full sheet by length alone. This relies on the full sheet
// starting with the complete normal sheet, which PlaceholdersAreFilledAndSheetsJoinDirectly
// checks.
QString high_contrast_part()
{
    return theme::stylesheet(true).mid(theme::base_stylesheet().size());
}

// The single selectors of a rule ("A, B" is two).
QStringList single_selectors(const Rule &rule)
{
    // Trimming matters because the parts become map keys: " QPushButton:hover" after a comma and
    // "QPushButton:hover" at the start of a rule must count as the same selector.
    QStringList out;
    for (const QString &part : rule.selector.split(QLatin1Char(',')))
        out << part.trimmed();
    return out;
}

// The states whose look must win over another state's on the same widget,
// as (earlier, later): a pressed, checked or selected widget is hovered too,
// a focused one may also be hovered, pressed, checked or selected, and a
// disabled one may still be under the pointer or be the selected menu row.
const std::pair<const char *, const char *> STATE_ORDER[] = {
    {"hover", "pressed"},   {"hover", "checked"}, {"hover", "selected"}, {"hover", "focus"},
    {"hover", "disabled"},  {"pressed", "focus"}, {"checked", "focus"},  {"selected", "focus"},
    {"selected", "disabled"},
};

// What a declaration sets, as far as two rules can fight over it: every
// border property sets the border, every background property the background.
QString aspect(const QString &property)
{
    // A radius is kept apart because it does not change the border's colour or width. So "border"
    // and "border-color" both give "border" and compete, while "border-radius" falls through to
    // the last line and competes only with itself.
    if (property.startsWith(QLatin1String("border")) && !property.contains(QLatin1String("radius")))
        return QStringLiteral("border");
    if (property.startsWith(QLatin1String("background")))
        return QStringLiteral("background");
    return property;
}

// Object names the widget tree, the dialogs and the custom widgets carry,
// and the one the sheets style for future use.
const char *const OBJECT_NAMES[] = {
    "leftPanel",     "videoSurface",   "audioArt",        "controlBar",    "statusLabel",    "dimLabel",
    "timeLabel",     "volumeValue",    "transportButton", "playButton",    "closeButton",    "rightPanel",
    "countPill",     "playlistTitle",  "kindButton",      "removeButton",  "sectionTitle",   "helpText",
    "settingsScroll", "settingsPage",  "welcomeTitle",    "welcomeTagline", "welcomeHint",   "welcomePrimary",
    "welcomeSecondary", "dialogMessage", "dialogButton",  "playlistView",  "dangerButton",
};

// True if at least one rule names the object, in whatever state or selector list the name appears.
bool selects(const std::vector<Rule> &rules, const QString &name)
{
    // The lookahead refuses a name that merely begins a longer one: "#playButton" is not found in
    // "#playButtonSmall". A colon, comma or blank may follow, so "#playButton:hover" does count.
    const QRegularExpression pattern(QStringLiteral("#%1(?![A-Za-z0-9_-])").arg(name));
    for (const Rule &rule : rules)
        if (pattern.match(rule.selector).hasMatch())
            return true;
    return false;
}

// ---- Sheets ------------------------------------------------------------------------

TEST(Sheets, TheNormalSheetOpensWithTheInterfaceFont)
{
    const std::vector<Rule> rules = parse_sheet(theme::base_stylesheet());
    // An assertion and not an expectation, because front() on an empty vector is undefined
    // behaviour.
    ASSERT_FALSE(rules.empty());
    EXPECT_EQ(rules.front().selector, QStringLiteral("QWidget"));
    EXPECT_EQ(rules.front().value(QStringLiteral("font-family")), QString::fromLatin1(theme::UI_FONT_FAMILY));
}

TEST(Sheets, TheHighContrastSheetSetsNoSizes)
{
    // Colours, borders, pictures and the face only: every size stays with the normal sheet.
    for (const Rule &rule : parse_sheet(high_contrast_part())) {
        for (const auto &[property, value] : rule.declarations) {
            SCOPED_TRACE((rule.selector + QStringLiteral(" / ") + property).toStdString());
            // The first three are looked for inside the name, which also catches font-size,
            // padding-left or border-top-left-radius. Width, height and margin must match exactly,
            // so border-width passes: a thicker border belongs to the contrast look.
            EXPECT_FALSE(property.contains(QStringLiteral("size")) || property.contains(QStringLiteral("padding"))
                         || property.contains(QStringLiteral("radius")) || property == QStringLiteral("width")
                         || property == QStringLiteral("height") || property == QStringLiteral("margin"));
        }
    }
}

// Works in two passes over each sheet. The first records, for each widget, state and aspect, the
// index of the last rule that sets it; the second looks up both sides of each STATE_ORDER pair and
// compares the indexes. The full sheet is parsed as one list, so a high-contrast rule is also
// weighed against the normal rules in front of it.
TEST(Sheets, ALaterStateWinsOverAnEarlierOneOnTheSameWidget)
{
    // Of two equally specific rules Qt applies the later: where a rule for a
    // widget in one state and a rule for the same widget in a state that
    // must win set the same thing, the winning state's rule comes last, in
    // the normal sheet and in the high-contrast sheet over it.
    for (const bool high_contrast : {false, true}) {
        SCOPED_TRACE(high_contrast ? "high contrast" : "normal");
        const std::vector<Rule> rules = parse_sheet(theme::stylesheet(high_contrast));
        // (widget, state, aspect) -> the last rule that sets it.
        std::map<std::tuple<QString, QString, QString>, size_t> last;
        for (size_t i = 0; i < rules.size(); ++i) {
            for (const QString &selector : single_selectors(rules[i])) {
                const qsizetype colon = selector.lastIndexOf(QLatin1Char(':'));
                // The last colon splits widget from state: "QSlider::handle:hover" gives the
                // widget "QSlider::handle" and the state "hover". In "QSlider::handle" itself the
                // last colon follows another one, so the selector names a part without a state.
                // With no colon at all the index is -1, and 0 would leave no widget name.
                if (colon <= 0 || selector.at(colon - 1) == QLatin1Char(':'))
                    continue;  // no state, or a part such as ::handle
                const QString widget = selector.left(colon);
                const QString state = selector.mid(colon + 1);
                for (const auto &[property, value] : rules[i].declarations)
                    last[{widget, state, aspect(property)}] = i;
            }
        }
        int pairs = 0;
        // Rules are visited in sheet order, so later indexes have overwritten earlier ones and
        // each entry now holds the last rule. Take a hover border last set in rule 5 and a focus
        // border last set in rule 9: 9 > 5 passes, the other way round fails.
        for (const auto &[key, earlier_rule] : last) {
            const auto &[widget, state, what] = key;
            for (const auto &[earlier, later] : STATE_ORDER) {
                if (state != QLatin1String(earlier))
                    continue;
                const auto winner = last.find({widget, QString::fromLatin1(later), what});
                // The later state leaves this aspect alone for the widget, so nothing competes and
                // the pair is not counted.
                if (winner == last.end())
                    continue;
                ++pairs;
                EXPECT_GT(winner->second, earlier_rule)
                    << (widget + QLatin1Char(':') + QLatin1String(later) + QStringLiteral(" must come after ") + widget
                        + QLatin1Char(':') + state + QStringLiteral(" for its ") + what)
                           .toStdString();
            }
        }
        // Guards against an empty success. If the selectors were written differently or the reader
        // broke, no pairs would be found and the loop above would pass without having compared
        // anything.
        EXPECT_GE(pairs, 10) << "states that share what they set";
    }
}

// Ties OBJECT_NAMES to both sheets. A name added to that list needs a rule in the normal sheet and
// one in the high-contrast sheet, or an entry in left_alone below.
TEST(Sheets, EveryObjectNameIsSelected)
{
    const std::vector<Rule> normal = parse_sheet(theme::base_stylesheet());
    const std::vector<Rule> contrast = parse_sheet(high_contrast_part());
    for (const char *name : OBJECT_NAMES)
        EXPECT_TRUE(selects(normal, QString::fromLatin1(name))) << name;
    // The high-contrast sheet leaves the video surface and the art to the
    // normal sheet, and restyles every other name.
    for (const char *name : OBJECT_NAMES) {
        const QString n = QString::fromLatin1(name);
        const bool left_alone = n == QLatin1String("videoSurface") || n == QLatin1String("audioArt");
        // An equality, so it checks both ways: the two names left alone must not turn up in the
        // high-contrast rules, and each of the others must.
        EXPECT_EQ(selects(contrast, n), !left_alone) << name;
    }
}

TEST(Sheets, PlaceholdersAreFilledAndSheetsJoinDirectly)
{
    const QString base = theme::base_stylesheet();
    const QString full = theme::stylesheet(true);
    EXPECT_EQ(theme::stylesheet(false), base);
    EXPECT_TRUE(full.startsWith(base));
    for (const QString &sheet : {base, full}) {
        EXPECT_FALSE(sheet.contains(QStringLiteral("{UI_FONT_FAMILY}")));
        EXPECT_FALSE(sheet.contains(QStringLiteral("{SEMIBOLD}")));
    }
    const QString semibold = QString::fromLatin1(theme::SEMIBOLD);
    // The counts in the finished sheets equal the placeholder counts in the raw texts below. So
    // each {SEMIBOLD} was filled once, and no rule spells the same text out by hand. Adding or
    // removing a semibold rule means changing both numbers.
    EXPECT_EQ(base.count(semibold), 4);
    EXPECT_EQ(high_contrast_part().count(semibold), 1);
    EXPECT_EQ(QString::fromLatin1(theme::BASE_QSS).count(QStringLiteral("{SEMIBOLD}")), 4);
    EXPECT_EQ(QString::fromLatin1(theme::HIGH_CONTRAST_QSS).count(QStringLiteral("{SEMIBOLD}")), 1);
    EXPECT_EQ(QString::fromLatin1(theme::BASE_QSS).count(QStringLiteral("{UI_FONT_FAMILY}")), 1);
    // A filled semibold rule reads as two declarations in front of the colour.
    const std::vector<Rule> rules = parse_sheet(base);
    const Rule *status = find_rule(rules, QStringLiteral("#statusLabel"));
    ASSERT_NE(status, nullptr);
    // The filled placeholder supplies the family and the weight, the rule itself the colour, which
    // makes three. The size is asserted first because the lines below index into the vector.
    ASSERT_EQ(status->declarations.size(), 3u);
    EXPECT_EQ(status->declarations[0].first, QStringLiteral("font-family"));
    EXPECT_EQ(status->declarations[1], std::make_pair(QStringLiteral("font-weight"), QStringLiteral("600")));
    EXPECT_EQ(status->declarations[2], std::make_pair(QStringLiteral("color"), QStringLiteral("#d5dde0")));
    // The high-contrast sheet ends the application sheet, untouched but for the face.
    QString contrast = QString::fromLatin1(theme::HIGH_CONTRAST_QSS);
    contrast.replace(QStringLiteral("{SEMIBOLD}"), semibold);
    EXPECT_TRUE(full.endsWith(contrast));
}

TEST(Sheets, ThemeColoursFollowTheSwitch)
{
    EXPECT_EQ(theme::accent(false), QStringLiteral("#19c8e6"));
    EXPECT_EQ(theme::accent(true), QStringLiteral("#ffff00"));
    EXPECT_EQ(theme::icon_color(false), QStringLiteral("#e6e6e6"));
    EXPECT_EQ(theme::icon_color(true), QStringLiteral("#ffffff"));
    // The switch also works with a plain integer: 0 gives the normal colour, and any nonzero
    // value, such as 7 below, counts as high contrast.
    EXPECT_EQ(theme::accent(0), theme::accent(false));
    EXPECT_EQ(theme::icon_color(7), theme::icon_color(true));
    EXPECT_STREQ(theme::ICON_ON_ACCENT, "#04222a");
}

// ---- Sheets applied to real widgets ------------------------------------------------

QtMessageHandler previous_handler = nullptr;
// Points at the running test's local list while messages are being collected, and is null
// otherwise. A test has to set it back to null before its list goes out of scope, or a later
// message would be appended to a dead object.
QStringList *sheet_complaints = nullptr;

// Message handler that copies style-related messages into the current list and hands every message
// on, so the normal test output keeps them too. The match is on the word "style" in any case,
// which also takes in "stylesheet".
void collect_sheet_complaints(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (sheet_complaints && message.contains(QStringLiteral("style"), Qt::CaseInsensitive))
        sheet_complaints->append(message);
    // Null until the first install has returned: the old handler is stored only after the new one
    // is already active, so a message arriving in between must not call through an empty pointer.
    if (previous_handler)
        previous_handler(type, context, message);
}

// Applies each sheet to the whole application, collects what Qt says about it, then draws a small
// bar off screen and reads the fills from single pixels. The buttons have no text or icon, so the
// pixel at the centre of each is pure fill.
TEST(Sheets, QtAcceptsBothSheetsAndTheBarAndButtonsTakeThem)
{
    for (const bool high_contrast : {false, true}) {
        SCOPED_TRACE(high_contrast ? "high contrast" : "normal");
        QStringList complaints;
        // The list is in place before the handler is installed, and both come before
        // setStyleSheet, so that complaints made while the sheet is being parsed are caught as
        // well.
        sheet_complaints = &complaints;
        previous_handler = qInstallMessageHandler(collect_sheet_complaints);
        qApp->setStyleSheet(theme::stylesheet(high_contrast));

        QFrame bar;
        bar.setObjectName(QStringLiteral("controlBar"));
        auto *layout = new QVBoxLayout(&bar);
        auto *play = new QPushButton(&bar);
        play->setObjectName(QStringLiteral("playButton"));
        play->setFixedSize(80, 40);
        auto *plain = new QPushButton(&bar);
        plain->setFixedSize(80, 40);
        layout->addWidget(play);
        layout->addWidget(plain);
        bar.resize(200, 140);
        bar.ensurePolished();
        // grab() renders the widget without showing it. The button geometry used below is in the
        // bar's own coordinates, which match the picture's pixels as long as the screen ratio is
        // 1.
        const QImage picture = bar.grab().toImage();

        // The old handler goes back first and the pointer is cleared next, before the results are
        // checked and before the list dies at the end of this pass.
        qInstallMessageHandler(previous_handler);
        sheet_complaints = nullptr;
        EXPECT_TRUE(complaints.isEmpty()) << complaints.join(QLatin1Char('\n')).toStdString();

        const QColor play_fill = picture.pixelColor(play->geometry().center());
        const QColor plain_fill = picture.pixelColor(plain->geometry().center());
        // In the 200 x 140 bar this point lies 10 px in from the right and bottom edges, beyond
        // the 80 px wide buttons, so it shows the bar's own background.
        const QColor bar_fill = picture.pixelColor(190, 130);
        // The play button is filled in the accent the window's active icons
        // take; plain buttons and the bar in a colour its icons stand out from.
        EXPECT_EQ(play_fill.name(), theme::accent(high_contrast));
        const QColor icon(theme::icon_color(high_contrast));
        EXPECT_GE(contrast_reading::contrast(plain_fill, icon), contrast_reading::TEXT) << plain_fill.name().toStdString();
        EXPECT_GE(contrast_reading::contrast(bar_fill, icon), contrast_reading::TEXT) << bar_fill.name().toStdString();
    }
    // The sheet belongs to the application object that the tests share. Left in place, it would
    // style the widgets of whatever test runs next.
    qApp->setStyleSheet(QString());
}

// Measures the same box enabled and disabled, by contrast ratio against its fill and not by fixed
// colours, so a theme colour can change without breaking the test as long as the greying stays
// clear. The pictures are also saved for a look by eye.
TEST(Sheets, ADisabledDropDownIsGreyedInBothLooks)
{
    using contrast_reading::contrast;
    using contrast_reading::read_text;
    // Two columns of 260 px, enabled and disabled, by two rows of 50 px, normal and high contrast.
    // Each 240 x 36 box sits 10 px from its column's left edge and 7 px from its row's top.
    QImage sheet(2 * 260, 2 * 50, QImage::Format_ARGB32);
    sheet.fill(Qt::black);
    for (const bool high_contrast : {false, true}) {
        SCOPED_TRACE(high_contrast ? "high contrast" : "normal");
        qApp->setStyleSheet(theme::stylesheet(high_contrast));
        // Text, arrow and border against the box's fill, enabled then disabled.
        struct Seen {
            // Contrast ratios of one box; element 0 of the array is the enabled box and element 1
            // the disabled one.
            double text = 0;
            double arrow = 0;
            double border = 0;
        } seen[2];
        for (const bool enabled : {true, false}) {
            QFrame window;
            auto *layout = new QVBoxLayout(&window);
            auto *box = new QComboBox(&window);
            box->addItem(QStringLiteral("Through PipeWire (exclusive)"));
            box->setFixedSize(240, 36);
            box->setEnabled(enabled);
            layout->addWidget(box);
            window.ensurePolished();
            const QImage picture = box->grab().toImage();
            // The painter is a temporary, destroyed at the end of this statement. That ends the
            // painting, so the next pass can open a new painter on the same image.
            QPainter(&sheet).drawImage(enabled ? 10 : 270, high_contrast ? 57 : 7, picture);
            // Four pixels off each side keep the border and its corners out of the readings. For
            // the 240 x 36 picture that leaves 232 x 28.
            const QRect inside = picture.rect().adjusted(4, 4, -4, -4);
            const QColor fill = contrast_reading::most_common(picture, inside);
            Seen &s = seen[enabled ? 0 : 1];
            s.text = read_text(picture, QRect(inside.left(), inside.top(), inside.width() / 2, inside.height())).ratio;
            // The strip covers columns 215 to 234 of the 240, where the arrow is drawn. The text
            // is read from the left half alone, 116 px wide, so that the arrow cannot stand in for
            // faint text.
            s.arrow = read_text(picture, QRect(inside.right() - 20, inside.top(), 20, inside.height())).ratio;
            // The border on the left, halfway down, away from the rounded corners.
            s.border = contrast(picture.pixelColor(0, picture.height() / 2), fill);
        }
        EXPECT_GE(seen[0].text, contrast_reading::TEXT);
        EXPECT_GE(seen[0].arrow, contrast_reading::CONTROL);
        // Disabled, each part stands out clearly less.
        EXPECT_LT(seen[1].text * 1.5, seen[0].text);
        // The factor asks for a disabled ratio under two thirds of the enabled one: with 12
        // enabled, 8 * 1.5 = 12 still fails and 7.9 passes. The border has to drop too, but by no
        // set amount.
        EXPECT_LT(seen[1].arrow * 1.5, seen[0].arrow);
        EXPECT_LT(seen[1].border, seen[0].border);
    }
    qApp->setStyleSheet(QString());
    const QString folder = QStringLiteral(ORVO_BINARY_DIR "/test-artefacts");
    // Creates missing parent folders as well and succeeds if the folder is already there. Its
    // result needs no check of its own, as save() below fails without the folder.
    QDir().mkpath(folder);
    EXPECT_TRUE(sheet.save(folder + QStringLiteral("/disabled-drop-downs.png")));
}

// Shows each button in a window of its own, gives it keyboard focus and reads one border pixel. A
// rule for an object name or for the checked state that overrides the focus border turns up as a
// wrong colour here.
TEST(Sheets, EveryFocusedButtonShowsTheFocusMark)
{
    // Buttons under every object name a button carries, the filter button
    // as it starts ("All" is checked): the focused one must wear the theme's
    // focus border, whatever its own rules say.
    const struct {
        // Object name to set. The empty one stands for a plain button that the general QPushButton
        // rules alone can reach.
        const char *name;
        bool checked;
    } names[] = {{"", false},           {"dialogButton", false},   {"transportButton", false},
                 {"removeButton", false}, {"dangerButton", false},  {"playButton", false},
                 {"closeButton", false},  {"kindButton", false},    {"kindButton", true},
                 {"welcomePrimary", false}, {"welcomeSecondary", false}};
    // One 100 px column for each entry in names and one 60 px row for each look. The 90 x 44
    // buttons are drawn 5 px in and 8 px down within their cells.
    QImage sheet(int(std::size(names)) * 100, 2 * 60, QImage::Format_ARGB32);
    sheet.fill(Qt::black);
    for (const bool high_contrast : {false, true}) {
        SCOPED_TRACE(high_contrast ? "high contrast" : "normal");
        qApp->setStyleSheet(theme::stylesheet(high_contrast));
        const QString mark = QString::fromLatin1(high_contrast ? "#00ffff" : "#ffd54a");
        const int width = high_contrast ? 3 : 2;
        for (size_t i = 0; i < std::size(names); ++i) {
            SCOPED_TRACE(std::string(names[i].name) + (names[i].checked ? " (checked)" : ""));
            QFrame window;
            auto *layout = new QVBoxLayout(&window);
            auto *button = new QPushButton(QStringLiteral("Yes"), &window);
            button->setObjectName(QString::fromLatin1(names[i].name));
            // Has to come before setChecked(), because a button that is not checkable ignores
            // being checked.
            button->setCheckable(names[i].checked);
            button->setChecked(names[i].checked);
            button->setFixedSize(90, 44);
            layout->addWidget(button);
            window.show();
            QApplication::setActiveWindow(&window);
            // Focus counts only in the active window, hence the show and activation first.
            // Activation may arrive later through the event loop, so the next line keeps events
            // running for up to five seconds until the button reports focus.
            button->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(QTest::qWaitFor([&] { return button->hasFocus(); }, 5000));
            const QImage picture = button->grab().toImage();
            QPainter(&sheet).drawImage(int(i) * 100 + 5, (high_contrast ? 60 : 0) + 8, picture);
            // The border's inside edge on the left, halfway down, away from the rounded corners.
            const QColor edge = picture.pixelColor(width - 1, picture.height() / 2);
            // The pixel read is column 1 for the 2 px border and column 2 for the 3 px one, the
            // innermost column in each case. A border in the right colour but too thin would miss
            // it, so the width is checked along with the colour.
            EXPECT_EQ(edge.name().toStdString(), mark.toStdString());
        }
    }
    qApp->setStyleSheet(QString());
    const QString folder = QStringLiteral(ORVO_BINARY_DIR "/test-artefacts");
    QDir().mkpath(folder);
    EXPECT_TRUE(sheet.save(folder + QStringLiteral("/focus-marks.png")));
}

// ---- Icons -------------------------------------------------------------------------

// A pixel of at least half cover in the wanted colour (thin strokes at small
// sizes have no fully covered pixel).
bool has_colour(const QImage &image, const QColor &wanted)
{
    // This format stores colour without multiplying it by alpha. A half-covered edge pixel
    // therefore still reads as the full stroke colour; in a premultiplied format it would read
    // darker and not match.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            const QRgb p = pixels.pixel(x, y);
            // The slack of 2 in each channel absorbs rounding when a partly covered pixel is
            // turned back from premultiplied colour.
            if (qAlpha(p) >= 128 && std::abs(qRed(p) - wanted.red()) <= 2 && std::abs(qGreen(p) - wanted.green()) <= 2
                && std::abs(qBlue(p) - wanted.blue()) <= 2)
                return true;
        }
    }
    return false;
}

// Looks at alpha alone, since the colour of a transparent pixel means nothing. An image without
// pixels also counts as transparent, so a test that relies on this should check the sizes as well.
bool fully_transparent(const QImage &image)
{
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            if (qAlpha(pixels.pixel(x, y)) != 0)
                return false;
    return true;
}

// The pixmaps an icon holds, smallest first.
std::vector<QPixmap> pixmaps_of(const QIcon &icon)
{
    std::vector<QPixmap> result;
    // With ratio 1.0 the size asked for is in real pixels, the unit availableSizes() reports, so
    // each pixmap comes back at its own size.
    for (const QSize &size : icon.availableSizes())
        result.push_back(icon.pixmap(size, 1.0));
    return result;
}

// Runs over the theme's own list of kinds, so a kind added there is tested without a change here.
// It shows that something is drawn in the right colour; the shape is left to
// DrawingsFollowTheGrid.
TEST(Icons, EveryKindDrawsInItsColourAtOneAndTwoTimes)
{
    // The red, green and blue values all differ, so a drawing with channels swapped would not
    // match.
    const QColor colour(QStringLiteral("#d04a7c"));
    for (const char *kind : theme::ICON_KINDS) {
        for (const double ratio : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(kind) + " at " + std::to_string(ratio));
            const QIcon icon = theme::draw_icon(QString::fromLatin1(kind), colour.name(), 20, ratio);
            const QList<QSize> sizes = icon.availableSizes();
            ASSERT_EQ(sizes.size(), 2);
            for (const QSize &size : sizes) {
                const int side = size.width();
                EXPECT_TRUE(side == int(20 * ratio) || side == int(40 * ratio)) << side;
                // Reported sizes are in device pixels, while this call takes a logical size and a
                // ratio. At ratio 2 the 80 px pixmap is asked for as 40 and multiplied back to 80;
                // passing 80 would ask for 160.
                const QPixmap pixmap = icon.pixmap(size / ratio, ratio);
                EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), ratio);
                const QImage image = pixmap.toImage();
                EXPECT_FALSE(fully_transparent(image));
                EXPECT_TRUE(has_colour(image, colour));
            }
        }
    }
}

// A kind that is not known still gives an icon with both of its sizes, 24 and 48, and no ink. A
// button that uses it keeps its layout and shows an empty space.
TEST(Icons, UnknownKindIsTransparentAtTheRequestedSizes)
{
    const QIcon icon = theme::make_icon(QStringLiteral("trumpet"), QStringLiteral("#ff0000"), 24);
    const QList<QSize> sizes = icon.availableSizes();
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_EQ(sizes[0], QSize(24, 24));
    EXPECT_EQ(sizes[1], QSize(48, 48));
    for (const QPixmap &pixmap : pixmaps_of(icon))
        EXPECT_TRUE(fully_transparent(pixmap.toImage()));
}

TEST(Icons, FractionalRatioCutsSizesTowardZero)
{
    const QIcon icon = theme::draw_icon(QStringLiteral("next"), QStringLiteral("#ffffff"), 18, 1.25);
    const QList<QSize> sizes = icon.availableSizes();
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_EQ(sizes[0], QSize(22, 22));
    // Each size is cut from its own product: 18 * 1.25 = 22.5 gives 22, and 36 * 1.25 is exactly
    // 45. Doubling the size already cut would give 44.
    EXPECT_EQ(sizes[1], QSize(45, 45));
    EXPECT_DOUBLE_EQ(icon.pixmap(QSize(18, 18), 1.25).devicePixelRatio(), 1.25);
    // A ratio that cannot be a ratio counts as 1.
    for (const double bad : {0.0, -2.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        const QList<QSize> plain = theme::draw_icon(QStringLiteral("next"), QStringLiteral("#ffffff"), 18, bad)
                                       .availableSizes();
        // All four ratios have to behave like 1. Zero, a negative number or NaN would otherwise
        // yield unusable pixmap sizes, and infinity has no integer size at all.
        ASSERT_EQ(plain.size(), 2);
        EXPECT_EQ(plain[0], QSize(18, 18));
    }
}

TEST(Icons, CacheDrawsEachKeyOnce)
{
    // The offscreen screen has ratio 1: the pixmaps are px and 2 x px wide.
    ASSERT_DOUBLE_EQ(theme::primary_screen_ratio(), 1.0);
    // The cache is shared by the whole process and earlier tests may have filled it, so the checks
    // count from here and not from zero. The colours used below must not be requested at these
    // sizes by another test, or the increments would be wrong.
    const int before = theme::icon_cache_size();
    const QIcon first = theme::make_icon(QStringLiteral("loop"), QStringLiteral("#abcdef"), 18);
    const QIcon second = theme::make_icon(QStringLiteral("loop"), QStringLiteral("#abcdef"), 18);
    EXPECT_EQ(theme::icon_cache_size(), before + 1);
    // Equal cache keys mean that both icons share the same data, so the second call returned the
    // stored icon and did not draw an equal copy.
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
    EXPECT_EQ(first.availableSizes(), (QList<QSize>{QSize(18, 18), QSize(36, 36)}));
    // The key is the text as passed: capitals make a second icon.
    const QIcon upper = theme::make_icon(QStringLiteral("loop"), QStringLiteral("#ABCDEF"), 18);
    EXPECT_NE(upper.cacheKey(), first.cacheKey());
    EXPECT_EQ(theme::icon_cache_size(), before + 2);
    // Size is part of the key too: the same kind and colour at 19 px add a third entry.
    theme::make_icon(QStringLiteral("loop"), QStringLiteral("#abcdef"), 19);
    EXPECT_EQ(theme::icon_cache_size(), before + 3);
    // Defaults: the normal icon colour at 20 px.
    EXPECT_EQ(theme::make_icon(QStringLiteral("help")).cacheKey(),
              theme::make_icon(QStringLiteral("help"), QStringLiteral("#e6e6e6"), 20).cacheKey());
}

// Where each drawing puts its ink: points in grid units, inked or clear.
struct InkCase
{
    const char *kind;
    // Across, then down, from the top left corner. The 96 px canvas at 4 pixels a unit makes the
    // grid 24 units on a side.
    double x;
    double y;
    bool inked;
};

// Each kind has at least one inked and one clear point, so neither an empty nor a solid drawing
// can pass. When a drawing changes, its points have to be moved to match.
const InkCase INK[] = {
    {"play", 11, 12, true},          {"play", 4, 12, false},         {"play", 19, 6, false},
    {"pause", 8.5, 12, true},        {"pause", 12, 12, false},       {"pause", 15.5, 12, true},
    {"prev", 6, 12, true},           {"prev", 15, 12, true},         {"prev", 8.2, 12, false},
    {"next", 18, 12, true},          {"next", 9, 12, true},          {"next", 15.8, 8, false},
    {"fullscreen", 4, 4, true},      {"fullscreen", 12, 12, false},  {"fullscreen", 20, 20, true},
    {"exitfullscreen", 9, 9, true},  {"exitfullscreen", 4, 4, false}, {"exitfullscreen", 15, 15, true},
    {"close", 12, 12, true},         {"close", 12, 6, false},
    {"playlist", 12, 6, true},       {"playlist", 18, 18, false},    {"playlist", 8, 18, true},
    {"search", 10, 4, true},         {"search", 10, 10, false},      {"search", 18, 18, true},
    {"volume", 10, 12, true},        {"volume", 19, 12, true},     {"volume", 15.5, 12, false},
    {"subtitles", 3, 12, true},      {"subtitles", 12, 11, false},   {"subtitles", 8, 11, true},
    {"clock", 12, 10, true},         {"clock", 8, 14, false},        {"clock", 3.5, 12, true},
    {"contrast", 8, 12, true},       {"contrast", 16, 12, false},    {"contrast", 20.5, 12, true},
    {"loop", 4, 9, true},            {"loop", 12, 12, false},        {"loop", 20, 15, true},
    {"settings", 12, 2.5, true},     {"settings", 12, 12, false},    {"settings", 12, 8.5, true},
    {"help", 12, 17.1, true},        {"help", 12, 13.4, true},       {"help", 7, 15, false},
};

TEST(Icons, DrawingsFollowTheGrid)
{
    for (const InkCase &c : INK) {
        SCOPED_TRACE(std::string(c.kind) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        // At 48 px and ratio 2 the pixmap is the 96-pixel canvas itself: 4 pixels a unit.
        const QImage canvas =
            theme::draw_icon(QString::fromLatin1(c.kind), QStringLiteral("#ffffff"), 48, 2.0).pixmap(QSize(48, 48), 2.0).toImage();
        ASSERT_EQ(canvas.width(), 96);
        // Converts units to a pixel by cutting: 8.2 * 4 = 32.8 reads column 32. The limit of 95
        // keeps a point on the far edge, 24 * 4 = 96, inside the image.
        const int alpha = qAlpha(canvas.pixel(std::min(95, int(c.x * 4)), std::min(95, int(c.y * 4))));
        // An inked point may be slightly softened by antialiasing, so 200 of 255 is enough. A
        // clear point must have no ink at all, which also catches the soft edge of a stroke that
        // has come too close.
        if (c.inked)
            EXPECT_GE(alpha, 200);
        else
            EXPECT_EQ(alpha, 0);
    }
}

TEST(Icons, StrokeIsTwoPointTwoUnitsWide)
{
    // Measures the stroke on a straight horizontal line, where a cut down one column gives the
    // true width.
    const QImage canvas =
        theme::draw_icon(QStringLiteral("playlist"), QStringLiteral("#ffffff"), 48, 2.0).pixmap(QSize(48, 48), 2.0).toImage();
    // The first line runs along y = 6 units (24 px); 8.8 px of ink across it.
    int inked = 0;
    // Column 48 is the middle of the canvas, and stopping at row 40 (10 units) leaves out ink
    // further down. Centred on 24, 8.8 px reach from 19.6 to 28.4: rows 20 to 27 are full, and
    // rows 19 and 28 are 0.4 covered, under the half that counts, which gives 8. The limit of 9
    // leaves room for a small shift.
    for (int y = 0; y < 40; ++y)
        inked += qAlpha(canvas.pixel(48, y)) >= 128 ? 1 : 0;
    EXPECT_GE(inked, 8);
    EXPECT_LE(inked, 9);
}

TEST(Icons, CacheIsEmptiedWhenTheApplicationGoes)
{
    // One test body plays two parts. The parent has no such variable and starts this same program
    // again with it set; the child takes this branch. A separate process is needed because the
    // application object has to be destroyed, which the remaining tests could not survive.
    if (qEnvironmentVariableIsSet("ORVO_ICON_CACHE_CHILD")) {
        // Child run: report the cache size from a clean-up that runs after the
        // icon module's own, while the application object is destroyed.
        qAddPostRoutine([] { std::printf("icons left: %d\n", theme::icon_cache_size()), std::fflush(stdout); });
        // The icons are drawn after the report routine is registered. Qt runs these routines last
        // added first, so a clean-up registered once icons are in use comes before the report, and
        // the report sees its result.
        theme::make_icon(QStringLiteral("play"));
        theme::make_icon(QStringLiteral("pause"));
        ASSERT_EQ(theme::icon_cache_size(), 2);
        // Without this return the child would go on to start a child of its own, and so on without
        // end.
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Added to a copy of the system environment, so the child keeps the library paths and other
    // settings it needs to start. The offscreen platform set next lets it run without a display.
    env.insert(QStringLiteral("ORVO_ICON_CACHE_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    // The filter limits the child to this one test. Others would add icons and break its check for
    // exactly 2.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=Icons.CacheIsEmptiedWhenTheApplicationGoes")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    // The exit code tells whether the child's own assertion held. The printed line is checked
    // separately, because it appears only if the application object really was destroyed before
    // the process ended.
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("icons left: 0"))) << output.toStdString();
}

// ---- Screenshot for review -----------------------------------------------------------

// One theme's panel: every kind on a button in the icon colour, then in the
// accent colour, then the play button's icon on the accent.
QImage icon_panel(bool high_contrast)
{
    // Set for the whole application and left in place on return, so the caller has to clear it
    // after the last panel.
    qApp->setStyleSheet(theme::stylesheet(high_contrast));
    QFrame panel;
    panel.setObjectName(QStringLiteral("controlBar"));
    auto *grid = new QGridLayout(&panel);
    int column = 0;
    for (const char *kind : theme::ICON_KINDS) {
        const QString name = QString::fromLatin1(kind);
        auto *normal = new QPushButton(&panel);
        normal->setIcon(theme::make_icon(name, theme::icon_color(high_contrast), 24));
        normal->setIconSize(QSize(24, 24));
        auto *active = new QPushButton(&panel);
        active->setIcon(theme::make_icon(name, theme::accent(high_contrast), 24));
        active->setIconSize(QSize(24, 24));
        auto *on_accent = new QPushButton(&panel);
        // The name makes the sheet fill this button with the accent colour, which is why its icon
        // needs a dark colour instead of the usual icon colour.
        on_accent->setObjectName(QStringLiteral("playButton"));
        on_accent->setIcon(theme::make_icon(name, high_contrast ? QStringLiteral("#000000")
                                                                : QString::fromLatin1(theme::ICON_ON_ACCENT), 24));
        on_accent->setIconSize(QSize(24, 24));
        auto *label = new QLabel(name, &panel);
        label->setObjectName(QStringLiteral("dimLabel"));
        label->setAlignment(Qt::AlignCenter);
        grid->addWidget(normal, 0, column);
        grid->addWidget(active, 1, column);
        grid->addWidget(on_accent, 2, column);
        grid->addWidget(label, 3, column);
        ++column;
    }
    // The panel is not shown, so nothing has sized it yet. This takes the size from the grid,
    // without which the picture could cut off columns.
    panel.adjustSize();
    return panel.grab().toImage();
}

TEST(Screenshot, AllIconsOnBothThemes)
{
    const QImage normal = icon_panel(false);
    const QImage contrast = icon_panel(true);
    // Both panels are finished pictures by now, so the sheet can go before the first assertion,
    // which might leave the test early.
    qApp->setStyleSheet(QString());
    ASSERT_FALSE(normal.isNull());
    ASSERT_FALSE(contrast.isNull());
    // The panels are stacked, so the height is the sum and the width the larger of the two. Black
    // shows beside the narrower one.
    QImage sheet(std::max(normal.width(), contrast.width()), normal.height() + contrast.height(),
                 QImage::Format_ARGB32);
    sheet.fill(Qt::black);
    QPainter painter(&sheet);
    painter.drawImage(0, 0, normal);
    painter.drawImage(0, normal.height(), contrast);
    // Painting has to be finished before the image is saved.
    painter.end();

    const QString folder = QStringLiteral(ORVO_BINARY_DIR "/test-artefacts");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/icons.png");
    ASSERT_TRUE(sheet.save(path));
    std::printf("icon sheet: %s\n", qPrintable(path));
    // Both themes' icon and accent colours reached the picture.
    EXPECT_TRUE(has_colour(normal, QColor(QString::fromLatin1(theme::ICON))));
    EXPECT_TRUE(has_colour(normal, QColor(QString::fromLatin1(theme::ACCENT))));
    EXPECT_TRUE(has_colour(contrast, QColor(QString::fromLatin1(theme::ICON_HC))));
    EXPECT_TRUE(has_colour(contrast, QColor(QString::fromLatin1(theme::ACCENT_HC))));
}

// ---- TV-size bar sheet -------------------------------------------------------------

TEST(TvSheet, NormalSizesGiveNoSheet)
{
    // Besides small factors, values that make no sense (NaN, infinity, negative, or as large as
    // 1000) also count as normal size, so a bad factor leaves the bar as it is and does not blow
    // it up.
    for (const double f : {0.5, 1.0, 1.05, std::nan(""), std::numeric_limits<double>::infinity(), -3.0, 1000.0})
        EXPECT_TRUE(theme::tv_bar_stylesheet(f).isEmpty()) << f;
    // Together with the 1.05 above, this pins the threshold: 1.05 still gives nothing, and 1.06
    // gives a sheet.
    EXPECT_FALSE(theme::tv_bar_stylesheet(1.06).isEmpty());
}

// One expected declaration in the sheet for factor f. The selector has to be the rule's complete
// text, comma list included, because find_rule compares it whole.
struct TvCase
{
    double f;
    const char *selector;
    const char *property;
    const char *value;
};

// The rows for one selector fit a single base size times the factor. The status label fits 14 px:
// 17.5 goes to 18 at 1.25, then 21 at 1.5 and 28 at 2.0. The slider handle's margin follows from
// two rounded sizes: at 1.5 the handle is 24 and the groove 9, and half of 15, cut to 7, gives
// -7px. At 1.06 it is 17 and 6, so -5px.
const TvCase TV[] = {
    {1.06, "#timeLabel, #volumeValue, #dimLabel", "font-size", "14px"},
    {1.06, "QSlider::groove:horizontal", "height", "6px"},
    {1.06, "QSlider::handle:horizontal", "width", "17px"},
    {1.06, "QSlider::handle:horizontal", "margin", "-5px 0"},
    {1.06, "QSlider::handle:horizontal", "border-radius", "8px"},
    // Exact halves go to the even neighbour.
    {1.25, "#statusLabel", "font-size", "18px"},
    {1.25, "#playlistTitle", "font-size", "22px"},
    {1.25, "QSlider::groove:horizontal", "height", "8px"},
    {1.25, "QSlider::handle:horizontal", "width", "20px"},
    {1.5, "#timeLabel, #volumeValue, #dimLabel", "font-size", "20px"},
    {1.5, "#statusLabel", "font-size", "21px"},
    {1.5, "QPushButton, QComboBox, QCheckBox, QLineEdit", "font-size", "21px"},
    {1.5, "QLineEdit", "padding", "6px 12px"},
    {1.5, "QSlider:horizontal", "min-height", "28px"},
    {1.5, "#transportButton, #playButton", "font-size", "22px"},
    {1.5, "#transportButton, #playButton", "padding", "14px 24px"},
    {1.5, "#playlistView", "font-size", "21px"},
    {1.5, "#playlistTitle", "font-size", "27px"},
    {1.5, "#countPill", "padding", "8px 21px"},
    // An odd groove or handle is halved downwards.
    {1.5, "QSlider::groove:horizontal", "height", "9px"},
    {1.5, "QSlider::groove:horizontal", "border-radius", "4px"},
    {1.5, "QSlider::sub-page:horizontal", "border-radius", "4px"},
    {1.5, "QSlider::handle:horizontal", "height", "24px"},
    {1.5, "QSlider::handle:horizontal", "margin", "-7px 0"},
    {1.5, "QSlider::handle:horizontal", "border-radius", "12px"},
    {1.5, "QCheckBox::indicator", "width", "24px"},
    {2.0, "#timeLabel, #volumeValue, #dimLabel", "font-size", "26px"},
    {2.0, "#statusLabel", "font-size", "28px"},
    {2.0, "QLineEdit", "padding", "8px 16px"},
    {2.0, "QSlider:horizontal", "min-height", "36px"},
    {2.0, "#transportButton, #playButton", "font-size", "30px"},
    {2.0, "#transportButton, #playButton", "padding", "18px 32px"},
    {2.0, "#playlistTitle", "font-size", "36px"},
    {2.0, "#countPill", "font-size", "28px"},
    {2.0, "#countPill", "border-radius", "26px"},
    {2.0, "#countPill", "padding", "10px 28px"},
    {2.0, "QSlider::groove:horizontal", "height", "12px"},
    {2.0, "QSlider::groove:horizontal", "border-radius", "6px"},
    {2.0, "QSlider::handle:horizontal", "width", "32px"},
    {2.0, "QSlider::handle:horizontal", "height", "32px"},
    {2.0, "QSlider::handle:horizontal", "margin", "-10px 0"},
    {2.0, "QSlider::handle:horizontal", "border-radius", "16px"},
    {2.0, "QCheckBox::indicator", "height", "32px"},
};

TEST(TvSheet, TermsScaleWithTheFactor)
{
    for (const TvCase &c : TV) {
        SCOPED_TRACE(std::to_string(c.f) + " " + c.selector + " / " + c.property);
        const std::vector<Rule> rules = parse_sheet(theme::tv_bar_stylesheet(c.f));
        const Rule *rule = find_rule(rules, QString::fromLatin1(c.selector));
        // Stops before the pointer is used if a selector was renamed or regrouped in the sheet.
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(rule->value(QString::fromLatin1(c.property)).toStdString(), c.value);
    }
}

// Checks the form of the sheet and then its effect: a real button inside a styled frame has to end
// up with the expected font size.
TEST(TvSheet, SizesOnlyOneRuleALine)
{
    // The factor with the Next button's font size it gives.
    const std::pair<double, int> factors[] = {{1.06, 16}, {1.25, 19}, {1.5, 22}, {2.0, 30}};
    for (const auto &[f, transport_px] : factors) {
        const QString sheet = theme::tv_bar_stylesheet(f);
        const std::vector<Rule> rules = parse_sheet(sheet);
        // Adding a rule to the bar sheet changes this count and the line count below, so both have
        // to be updated together.
        EXPECT_EQ(rules.size(), 13u) << f;
        // Thirteen rules on fourteen lines: the handle rule breaks after its margin.
        EXPECT_EQ(sheet.count(QLatin1Char('\n')), 14) << f;
        for (const Rule &rule : rules) {
            for (const auto &[property, value] : rule.declarations) {
                // With no colours in it, this sheet can lie over either look without changing it.
                // A "#" in a value would be a hex colour; selectors, where "#" marks an object
                // name, are not looked at here.
                EXPECT_FALSE(property.contains(QStringLiteral("color")) || property.contains(QStringLiteral("background"))
                             || value.contains(QLatin1Char('#')))
                    << property.toStdString();
            }
        }
        // Qt takes it as a widget's own sheet without complaint.
        QStringList complaints;
        sheet_complaints = &complaints;
        previous_handler = qInstallMessageHandler(collect_sheet_complaints);
        QFrame host;
        // A widget's own sheet also applies to its children, so the button created next takes its
        // font from here through its object name.
        host.setStyleSheet(sheet);
        auto *button = new QPushButton(QStringLiteral("Next"), &host);
        button->setObjectName(QStringLiteral("transportButton"));
        host.ensurePolished();
        // Nothing is shown in this test, so polishing is forced; without it the font from the
        // sheet might not have been applied when it is read below.
        button->ensurePolished();
        qInstallMessageHandler(previous_handler);
        sheet_complaints = nullptr;
        EXPECT_TRUE(complaints.isEmpty()) << complaints.join(QLatin1Char('\n')).toStdString();
        // The expected sizes fit 15 px times the factor: 15.9 goes to 16, 18.75 to 19, the exact
        // half 22.5 to the even 22, and 2.0 gives 30.
        EXPECT_EQ(button->font().pixelSize(), transport_px);
    }
}

}  // namespace
