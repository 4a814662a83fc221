// Whether a message a user sees speaks one language: Chinese, with the
// system's technical reason (strerror, the serial library's text) only in
// parentheses. Names are no language: paths, COM names, numbers and what
// is quoted (a settings string, a command to type) may stand anywhere.
#pragma once

#include <QRegularExpression>
#include <QString>

namespace onelanguage {

// Empty when the message holds; otherwise what is left of it that breaks the rule.
inline QString Check(const QString& message)
{
    QString rest = message;
    // Innermost groups first, so that a reason holding parentheses goes whole.
    static const QRegularExpression group(QStringLiteral(R"(（[^（）]*）|\([^()]*\))"));
    for (QString before; before != rest;) {
        before = rest;
        rest.replace(group, QStringLiteral(" "));
    }
    static const QRegularExpression names(QStringLiteral(
        R"(“[^”]*”|(?<![A-Za-z])/[^\s（）()“”，：；。、]*|\bCOM\d+\b|\blumeo\b|\bMiB\b|\d+)"));
    rest.replace(names, QStringLiteral(" "));
    static const QRegularExpression han(QStringLiteral(R"(\p{Han})"));
    static const QRegularExpression latin(QStringLiteral(R"([A-Za-z]{2,})"));
    if (!han.match(rest).hasMatch())
        return QStringLiteral("no Chinese outside parentheses: ") + message;
    const QRegularExpressionMatch m = latin.match(rest);
    if (m.hasMatch())
        return QStringLiteral("\"%1\" outside parentheses: %2").arg(m.captured(0), message);
    return {};
}

} // namespace onelanguage
