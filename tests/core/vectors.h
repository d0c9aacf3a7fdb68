// Reads the reference vectors that tests/core/rules_vectors.py writes
// (tests/core/vectors/*.tsv): one case per line, TAB-separated fields, the
// first naming the rule; escapes \\ \t \n \r \xHH \uHHHH \UHHHHHHHH, and \N for
// "no value".
#pragma once

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vectors {

struct Case {
    int line = 0;
    QString rule;
    std::vector<QByteArray> fields;  // raw, still escaped
};

// Every case of one vector file, in file order.
inline std::vector<Case> load(const char *file_name)
{
    std::vector<Case> cases;
    QFile f(testsupport::source_dir() + QStringLiteral("/tests/core/vectors/") + QString::fromLatin1(file_name));
    if (!f.open(QIODevice::ReadOnly))
        return cases;
    const QByteArray all = f.readAll();
    int line_no = 0;
    for (const QByteArray &line : all.split('\n')) {
        ++line_no;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> parts = line.split('\t');
        Case c;
        c.line = line_no;
        c.rule = QString::fromLatin1(parts.front());
        for (qsizetype i = 1; i < parts.size(); ++i)
            c.fields.push_back(parts[i]);
        cases.push_back(std::move(c));
    }
    return cases;
}

// The cases of one rule.
inline std::vector<Case> of_rule(const std::vector<Case> &all, const char *rule)
{
    std::vector<Case> out;
    for (const Case &c : all) {
        if (c.rule == QLatin1String(rule))
            out.push_back(c);
    }
    return out;
}

// The cases of one rule in one file; a rule without cases fails the test.
inline std::vector<Case> cases(const char *file_name, const char *rule)
{
    std::vector<Case> out = of_rule(load(file_name), rule);
    EXPECT_FALSE(out.empty()) << "no vectors for " << rule << " in " << file_name;
    return out;
}

inline bool is_none(const QByteArray &field)
{
    return field == "\\N";
}

inline std::uint32_t hex_value(const QByteArray &s, qsizetype pos, int digits)
{
    return s.mid(pos, digits).toUInt(nullptr, 16);
}

// A text field (UTF-16 units; lone surrogates kept).
inline QString text(const QByteArray &field)
{
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '\\') {
            out.append(QChar(char16_t(static_cast<unsigned char>(c))));
            continue;
        }
        const char e = field[++i];
        if (e == 't') {
            out.append(u'\t');
        } else if (e == 'n') {
            out.append(u'\n');
        } else if (e == 'r') {
            out.append(u'\r');
        } else if (e == 'u') {
            out.append(QChar(char16_t(hex_value(field, i + 1, 4))));
            i += 4;
        } else if (e == 'U') {
            const char32_t cp = hex_value(field, i + 1, 8);
            out.append(QString::fromUcs4(&cp, 1));
            i += 8;
        } else {
            out.append(QChar(char16_t(static_cast<unsigned char>(e))));
        }
    }
    return out;
}

inline std::optional<QString> opt_text(const QByteArray &field)
{
    if (is_none(field))
        return std::nullopt;
    return text(field);
}

// A byte field (or an ASCII text field).
inline QByteArray bytes(const QByteArray &field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '\\') {
            out.append(c);
            continue;
        }
        const char e = field[++i];
        if (e == 'x') {
            out.append(char(hex_value(field, i + 1, 2)));
            i += 2;
        } else if (e == 't') {
            out.append('\t');
        } else if (e == 'n') {
            out.append('\n');
        } else if (e == 'r') {
            out.append('\r');
        } else {
            out.append(e);
        }
    }
    return out;
}

// A double written as its 64 bits in hex ("nan" for any NaN).
inline double from_bits(const QByteArray &field)
{
    if (field == "nan")
        return std::numeric_limits<double>::quiet_NaN();
    const std::uint64_t u = field.toULongLong(nullptr, 16);
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// Same double, or both NaN; -0.0 and 0.0 differ.
inline bool same_double(double a, double b)
{
    if (a != a || b != b)
        return a != a && b != b;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A readable form of a text for failure messages.
inline std::string show(const QString &s)
{
    std::string out;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7f) {
            out.push_back(char(u));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(u));
            out += buf;
        }
    }
    return out;
}

}  // namespace vectors
