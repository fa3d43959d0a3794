/*
 * Routes every line the commands print to standard output and error as UTF-8. While a
 * CapturedOutput exists, the lines go into its strings instead; its constructor sets a global
 * atomic pointer and its destructor clears it, and the print functions check that pointer. Text
 * for people has control characters shown as \xHH, while CSV data is escaped only when it goes to
 * a terminal. alignedTable pads columns by the cells a terminal draws, counting wide characters as
 * two. printTable chooses between it and CSV lines.
 */
#include "cli/output.h"

#include "text/codepage.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

// Null when nothing is captured. It is atomic because status texts can be printed from worker
// threads while the command's thread runs.
std::atomic<CapturedOutput*> g_captured{nullptr};

} // namespace

CapturedOutput::CapturedOutput() {
    g_captured = this;
}

CapturedOutput::~CapturedOutput() {
    g_captured = nullptr;
}

QString CapturedOutput::out() const {
    std::lock_guard lock(m_mutex);
    return m_out;
}

QString CapturedOutput::err() const {
    std::lock_guard lock(m_mutex);
    return m_err;
}

QString withControlsShown(const QString& text) {
    auto isControl = [](char16_t c) {
        // Matches codes below 0x20 other than newline and tab, plus DEL and 0x80–0x9F. ESC (0x1B)
        // becomes \x1B, and 0x7 becomes \x07 through the two-digit padding.
        return (c < 0x20 && c != u'\n' && c != u'\t') || (c >= 0x7F && c <= 0x9F);
    };
    // Text with no control characters is returned as given, without building a copy.
    if (std::none_of(text.begin(), text.end(), [&](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString shown;
    // Leaves room for a few escapes, since each one adds three characters to the one it replaces.
    shown.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (isControl(c.unicode()))
            shown += QStringLiteral("\\x") +
                     QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

namespace {

void writeLine(std::FILE* stream, const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    // Flushed at once, so lines reach a pipe as they are printed and keep their order with
    // standard error, which is unbuffered.
    if (stream == stdout)
        std::fflush(stdout);
}

} // namespace

void printOut(const QString& line) {
    // A captured line is escaped the same way as terminal output, so tests see what a person
    // would.
    if (CapturedOutput* captured = g_captured) {
        std::lock_guard lock(captured->m_mutex);
        captured->m_out += withControlsShown(line) + QLatin1Char('\n');
        return;
    }
    writeLine(stdout, withControlsShown(line));
}

void printErr(const QString& line) {
    if (CapturedOutput* captured = g_captured) {
        std::lock_guard lock(captured->m_mutex);
        captured->m_err += withControlsShown(line) + QLatin1Char('\n');
        return;
    }
    writeLine(stderr, withControlsShown(line));
}

void printData(const QString& line) {
    if (CapturedOutput* captured = g_captured) {
        std::lock_guard lock(captured->m_mutex);
        // Escaped only if the capture was set to a terminal, matching the isatty check below.
        captured->m_out +=
            (captured->m_terminal ? withControlsShown(line) : line) + QLatin1Char('\n');
        return;
    }
    writeLine(stdout, isatty(fileno(stdout)) != 0 ? withControlsShown(line) : line);
}

void ConsoleStatus::SetStatusText(const Text& text) {
    // Without --verbose, status texts are dropped before any lock is taken.
    if (!m_verbose)
        return;
    // Workers call this from their own threads, and the lock keeps one status line from
    // interleaving with another.
    std::lock_guard lock(m_mutex);
    printErr(gbkToQString(text));
}

namespace {

int displayWidth(const QString& text) {
    int width = 0;
    // By characters: an emoji is two UTF-16 units and two cells, not four.
    for (const char32_t c : text.toUcs4())
        // East Asian wide characters take two cells; punctuation and arrows ("…", "↑2" of a
        // change) take one, as terminals outside a CJK locale draw them.
        width +=
            (c >= 0x1100 && QChar::script(c) != QChar::Script_Latin && (c < 0x2000 || c > 0x21FF))
                ? 2
                : 1;
    return width;
}

} // namespace

QString alignedTable(const QStringList& header, const QList<QStringList>& givenRows) {
    // Measured as they will be shown.
    QList<QStringList> rows;
    // Escaping first matters because "\x1B" takes four cells where the raw control takes one, so
    // widths are measured on the text as printed.
    for (const QStringList& row : givenRows) {
        rows << QStringList();
        for (const QString& cell : row)
            rows.back() << withControlsShown(cell);
    }
    QList<int> widths;
    for (const QString& title : header)
        widths << displayWidth(title);
    for (const QStringList& row : rows)
        for (qsizetype i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], displayWidth(row[i]));
    auto line = [&](const QStringList& cells) {
        QString out;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            out += cells[i];
            if (i + 1 < cells.size())
                out += QString(widths[i] - displayWidth(cells[i]) + 2, QLatin1Char(' '));
        }
        return out;
    };
    QString table = line(header);
    for (const QStringList& row : rows)
        table += QLatin1Char('\n') + line(row);
    return table;
}

void printTable(const QStringList& header, const QList<QStringList>& rows, bool csv) {
    if (!csv) {
        printOut(alignedTable(header, rows));
        return;
    }
    printData(csvLine(header));
    for (const QStringList& row : rows)
        printData(csvLine(row));
}
