/*
 * Checks which texts count as a version number: three dot-separated runs of ASCII digits with
 * nothing before, between or after them. The same rule is reached through a string view, through
 * an optional text and through the pattern VERSION_RE, and the tests compare these ways so that
 * they can't drift apart. The program's own version has to satisfy the rule as well.
 */
#include "core/orvo.h"
#include "core/versioning.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

TEST(Versioning, VersionTexts)
{
    struct Case {
        const char16_t *text;
        bool valid;
    };
    const Case cases[] = {
        {u"8.6.2", true},     {u"10.0.15", true},   {u"08.6.2", true},   {u"0.0.0", true},
        {u"8.6", false},      {u"8.6.2.1", false},  {u"8..2", false},    {u"v8.6.2", false},
        {u"8.6.2-beta", false}, {u" 8.6.2", false}, {u"8.6.2 ", false},  {u"8.6.2\n", false},
        {u"", false},         {u".8.6.2", false},   {u"8.6.2.", false},  {u"+8.6.2", false},
        {u"\uFF18.6.2", false},             // full-width digit
        {u"\u0668.\u0666.\u0662", false},   // Arabic-Indic digits
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(versioning::is_valid_version(QStringView(text)), c.valid) << text.toStdString();
    }
}

TEST(Versioning, MissingValueIsNotAVersion)
{
    EXPECT_FALSE(versioning::is_valid_version(std::optional<QString>()));
    EXPECT_TRUE(versioning::is_valid_version(std::optional<QString>(QStringLiteral("1.2.3"))));
}

TEST(Versioning, OwnVersionAndPatternAgree)
{
    EXPECT_TRUE(versioning::is_valid_version(QStringView(QString::fromLatin1(orvo::VERSION))));
    // The group keeps an alternation in VERSION_RE inside the anchors. \z matches at the very end
    // only, where $ would also match before a final newline and let "8.6.2\n" through.
    const QRegularExpression re(QStringLiteral("\\A(?:%1)\\z").arg(QLatin1String(versioning::VERSION_RE)));
    for (const char *text : {"8.6.2", "08.6.2", "8.6", "8.6.2\n", "a8.6.2"})
        EXPECT_EQ(re.match(QString::fromLatin1(text)).hasMatch(),
                  versioning::is_valid_version(QStringView(QString::fromLatin1(text))))
            << text;
    EXPECT_STREQ(orvo::APP_TITLE, "Orvo Media Player");
    EXPECT_STREQ(orvo::APP_SHORT, "ORVO");
}
