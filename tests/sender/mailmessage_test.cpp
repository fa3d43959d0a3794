#include "sender/mailmessage.h"

#include <gtest/gtest.h>

namespace {

// What a reader makes of a header: the encoded-words decoded and joined (the blanks that fold
// between two of them are not shown), a plain value unfolded.
QString decoded(const QByteArray& header) {
    QByteArray value = header.mid(header.indexOf(':') + 1);
    value.replace("\r\n", "");
    QByteArray utf8;
    bool words = false;
    for (const QByteArray& part : value.split(' ')) {
        if (part.startsWith("=?UTF-8?B?") && part.endsWith("?=")) {
            utf8 += QByteArray::fromBase64(part.mid(10, part.size() - 12));
            words = true;
        } else if (!part.isEmpty()) {
            utf8 += (utf8.isEmpty() || words ? "" : " ") + part;
        }
    }
    return QString::fromUtf8(utf8);
}

// Headers: plain ASCII as it is, anything else as encoded-words of whole characters; every
// line within 78 characters, ASCII, and no line break of the value's own.
TEST(MailMessage, HeadersFoldedAndEncoded) {
    const struct {
        const char* name;
        QString value;
        QString shown; // as decoded; empty: the value itself
        bool encoded;
    } cases[] = {
        {"short ASCII", QStringLiteral("Daily ranks"), {}, false},
        {"long ASCII", QStringLiteral("word ").repeated(30).trimmed(), {}, false},
        {"Chinese", QStringLiteral("排名变化：▲3 ▼2，跌出前10：1"), {}, true},
        {"long Chinese", QStringLiteral("排名变化：▲3 ▼2，跌出前10：1，").repeated(6), {}, true},
        {"characters outside the BMP kept whole", QStringLiteral("排名😀").repeated(20), {}, true},
        {"a line break of its own", QStringLiteral("a\r\nBcc: x@y.cn"),
         QStringLiteral("a Bcc: x@y.cn"), false},
        {"looks like an encoded-word", QStringLiteral("=?UTF-8?B?eA==?="), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray header = mailHeader("Subject", c.value);
        ASSERT_TRUE(header.endsWith("\r\n"));
        const QList<QByteArray> lines = header.chopped(2).split('\n');
        for (const QByteArray& line : lines) {
            EXPECT_LE(line.size(), 79) << line.toStdString();
            for (const char ch : line)
                EXPECT_GT(ch, 0);
        }
        // Only the first line starts a field; the rest are its folds.
        for (qsizetype i = 1; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].startsWith(' ')) << lines[i].toStdString();
        EXPECT_EQ(header.contains("=?UTF-8?B?"), c.encoded) << header.toStdString();
        EXPECT_EQ(decoded(header), c.shown.isEmpty() ? c.value : c.shown) << header.toStdString();
    }
}

// The message's frame: plain text alone, or the alternative inside mixed with the attachment.
TEST(MailMessage, PartsNestAsMimeSays) {
    MailContent content;
    content.from = QStringLiteral("墨汀 <seo@moting.test>");
    content.to = {QStringLiteral("a@moting.test"), QStringLiteral("b@moting.test")};
    content.subject = QStringLiteral("测试");
    content.plain = QStringLiteral("正文");
    const QByteArray plain = composeMail(content);
    EXPECT_TRUE(plain.contains("\r\nTo: a@moting.test, b@moting.test\r\n"));
    EXPECT_TRUE(plain.startsWith("From: =?UTF-8?B?"));
    EXPECT_TRUE(plain.contains("\r\n <seo@moting.test>\r\n"));
    EXPECT_TRUE(plain.contains("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"));
    EXPECT_TRUE(plain.contains(QStringLiteral("正文").toUtf8().toBase64()));

    content.html = QStringLiteral("<p>正文</p>");
    content.attachments.push_back({QStringLiteral("a.xlsx"), "application/octet-stream", "PK"});
    const QByteArray mixed = composeMail(content);
    const qsizetype outer = mixed.indexOf("multipart/mixed");
    const qsizetype inner = mixed.indexOf("multipart/alternative");
    const qsizetype attachment = mixed.indexOf("filename=\"a.xlsx\"");
    EXPECT_TRUE(outer > 0 && inner > outer && attachment > inner);
    EXPECT_EQ(mixed.count("Content-Type: text/"), 2);
    for (const QByteArray& line : mixed.split('\n'))
        EXPECT_TRUE(line.isEmpty() || line.endsWith('\r')) << line.toStdString();
}

} // namespace
