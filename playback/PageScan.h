#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Small scans over stream site pages, each linear in the page size: the
// pages are up to several MiB of outside text, read on the GUI thread.
namespace PageScan {

inline char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Case-insensitive search for an ASCII needle from from on; -1 when absent.
inline qsizetype indexOfNoCase(QByteArrayView text, QByteArrayView needle, qsizetype from)
{
    if (needle.isEmpty())
        return -1;
    const qsizetype last = text.size() - needle.size();
    // A needle that starts with no letter ("<title") is found by its first
    // byte, which is quick.
    const char first = needle[0];
    const bool jump = !(asciiLower(first) >= 'a' && asciiLower(first) <= 'z');
    for (qsizetype i = qMax<qsizetype>(from, 0); i <= last; ++i) {
        if (jump) {
            i = text.indexOf(first, i);
            if (i < 0 || i > last)
                return -1;
        }
        qsizetype n = 0;
        while (n < needle.size() && asciiLower(text[i + n]) == asciiLower(needle[n]))
            ++n;
        if (n == needle.size())
            return i;
    }
    return -1;
}

// Where needle lies in [from, to) of text, or -1. Searches that stop at the
// end of a tag keep a page of many tags linear.
inline qsizetype indexIn(QByteArrayView text, QByteArrayView needle, qsizetype from, qsizetype to)
{
    return text.first(qBound<qsizetype>(0, to, text.size())).indexOf(needle, from);
}

inline bool isQuote(QByteArrayView text, qsizetype at)
{
    return at >= 0 && at < text.size() && (text[at] == '"' || text[at] == '\'');
}

// Where the next quote of either kind is, or -1.
inline qsizetype nextQuote(QByteArrayView text, qsizetype from)
{
    for (qsizetype i = qMax<qsizetype>(from, 0); i < text.size(); ++i) {
        if (text[i] == '"' || text[i] == '\'')
            return i;
    }
    return -1;
}

// Where the tag whose name ends before from ends: its first '>', or the end
// of the text.
inline qsizetype tagEnd(const QByteArray& text, qsizetype from)
{
    const qsizetype end = text.indexOf('>', from);
    return end < 0 ? text.size() : end;
}

// A quoted attribute value: [begin, end) between its quotes.
struct Value
{
    qsizetype begin = -1;
    qsizetype end = -1;
    bool unclosed = false; // a value ran to the end of the text without a quote

    bool found() const { return begin >= 0; }
    QByteArray in(const QByteArray& text) const { return text.mid(begin, end - begin); }
};

// The value written after name (e.g. "src=") at at: from the quote right
// after name to the next quote of either kind, which may lie beyond the tag.
// Not found when no quote follows name.
inline Value valueAt(const QByteArray& text, qsizetype at, QByteArrayView name)
{
    Value value;
    const qsizetype open = at + name.size();
    if (!isQuote(text, open))
        return value;
    const qsizetype close = nextQuote(text, open + 1);
    if (close < 0) {
        value.unclosed = true;
        return value;
    }
    value.begin = open + 1;
    value.end = close;
    return value;
}

// The last value of name that starts in [from, to) and that accepted takes.
// Values found this way never overlap, so this is linear. When one is
// unclosed no later one can be closed: the result says unclosed then.
template<typename Accept>
Value lastValue(const QByteArray& text, QByteArrayView name, qsizetype from, qsizetype to, Accept accepted)
{
    Value last;
    for (qsizetype at = indexIn(text, name, from, to); at >= 0; at = indexIn(text, name, at + 1, to)) {
        const Value value = valueAt(text, at, name);
        if (value.unclosed) {
            last.unclosed = true;
            return last;
        }
        if (value.found() && accepted(QByteArrayView(text).sliced(value.begin, value.end - value.begin)))
            last = value;
    }
    return last;
}

} // namespace PageScan
