#include "printqstring.h"
#include "text/apperror.h"
#include "text/csvtext.h"

#include <gtest/gtest.h>

namespace {

// What CsvLine writes, ReadCsv reads back field for field.
TEST(Csv, ReadsWhatIsWritten) {
    const QList<QStringList> rows{
        {"网址", "关键词", "排名"},         {"a.com", "k,5", "1"}, {"o'b.com", "say \"hi\"", ""},
        {" spaced ", "two\r\nlines", "\t"}, {"", "", ""},
    };
    QString text = QChar(0xFEFF);
    for (const QStringList& row : rows)
        text += csvLine(row) + "\r\n";
    EXPECT_EQ(readCsv(text.toUtf8()), rows);
    // Without the byte-order mark, with bare line feeds, without a last line break.
    EXPECT_EQ(readCsv("a,b\nc,\"d\"\"\""), (QList<QStringList>{{"a", "b"}, {"c", "d\""}}));
    EXPECT_EQ(readCsv("\n\r\na\n\n"), QList<QStringList>{{"a"}});
    EXPECT_EQ(readCsv(""), QList<QStringList>());
}

// A cell a spreadsheet would run as a formula is written as text, with a ' before it; numbers
// stay numbers; reading takes the ' off again, so every cell comes back exactly.
TEST(Csv, FormulaCellsAreWrittenAsText) {
    const struct {
        QString cell;
        QString written; // the field as the line holds it
    } cases[] = {
        {"=HYPERLINK(\"http://x.example\",\"点击\")",
         "\"'=HYPERLINK(\"\"http://x.example\"\",\"\"点击\"\")\""},
        {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"=", "'="},
        {"-", "'-"},
        // What is already written with a ' gets one more, so that reading gives it back.
        {"'=1", "''=1"},
        {"''@x", "'''@x"},
        // Numbers the program writes stay numbers.
        {"-3", "-3"},
        {"-1.5", "-1.5"},
        {"3", "3"},
        // Nothing to guard: as it is.
        {"'quoted'", "'quoted'"},
        {"'", "'"},
        {"a=b", "a=b"},
        {" =1", " =1"},
        {"-3.", "'-3."},
        {"--3", "'--3"},
        {"-３", "'-３"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(csvLine({c.cell}), c.written) << c.cell.toStdString();
        EXPECT_EQ(readCsv((csvLine({c.cell, "x"}) + "\r\n").toUtf8()),
                  (QList<QStringList>{{c.cell, "x"}}))
            << c.cell.toStdString();
    }
}

TEST(Csv, MalformedTextIsNamed) {
    const struct {
        QByteArray csv;
        const char* said;
    } cases[] = {
        {"a,b\nc,\"d\"x\n", "The CSV text is malformed at line 2"},
        {"a,b\nc,d\"\n", "The CSV text is malformed at line 2"},
        {"a\nb\n\"never closed\n",
         "The CSV text is malformed: a quoted field that begins in record 3"},
        // Read on, such bytes would be stored as U+FFFD.
        {"a,\xB0\xA1\n", "The CSV text is not UTF-8: line 1 holds the byte \\xB0"}, // GBK
        {"a,b\n\"c\nd\xFF\",e\n", "The CSV text is not UTF-8: line 3 holds the byte \\xFF"},
        {"\xEF\xBB\xBFk,na\xEF\xBB\xBF\xED\xA0\x80\n",
         "The CSV text is not UTF-8: line 1 holds the byte \\xED"}, // U+D800
    };
    for (const auto& c : cases) {
        try {
            readCsv(c.csv);
            ADD_FAILURE() << c.csv.constData() << " was read";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.said)))
                << e.message().toStdString();
        }
    }
}

} // namespace
