/*
 * Builds a whole mail message as bytes: headers folded to 78-byte lines, header values that are
 * not plain ASCII as UTF-8 base64 encoded-words, and bodies in base64 lines of 76 characters.
 * composeMail writes From, To, Subject, Date, Message-ID and MIME-Version. It then adds a plain
 * part, or a multipart/alternative of plain and html, and wraps that with any attachments in a
 * multipart/mixed. mailHeader chooses between folding at blanks and encoded-words, and fromHeader
 * reuses it for the display name.
 */
#include "sender/mailmessage.h"

#include <QRandomGenerator>

namespace {

constexpr qsizetype kLineLimit = 78;
// UTF-8 bytes in one encoded-word: 14 characters of Chinese, 56 of base64, so that the word with
// "=?UTF-8?B?", "?=" and the folding blank keeps its line within the limit.
constexpr qsizetype kWordBytes = 42;

// Control characters, DEL and anything above ASCII fail; an empty value passes.
bool isPlainAscii(const QString& value) {
    for (const QChar c : value)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

// The value's words, each within its line, joined by CRLF and a blank.
QByteArray foldAscii(const QByteArray& start, const QByteArray& value) {
    // Lines break only between words, so a single word longer than the limit keeps its line over
    // it. Each break is CRLF followed by the blank, so the next line continues the header.
    QByteArray out = start;
    qsizetype lineLength = out.size();
    const QList<QByteArray> words = value.split(' ');
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QByteArray& word = words[i];
        if (i > 0 && lineLength + 1 + word.size() > kLineLimit) {
            out += "\r\n";
            lineLength = 0;
        }
        // The first word gets the blank after the colon only when start is not empty.
        if (i > 0 || lineLength > 0) {
            out += ' ';
            ++lineLength;
        }
        out += word;
        lineLength += word.size();
    }
    return out;
}

// The first word goes on the header's own line: "Subject:" plus " " plus 68 bytes is 77. An empty
// value yields the bare name.
QByteArray encodedWords(const QByteArray& start, const QString& value) {
    QByteArray out = start;
    QByteArray chunk;
    bool first = true;
    auto flush = [&] {
        if (chunk.isEmpty())
            return;
        // Encoded-words on their own lines: the blank that folds between them is not shown.
        out += first ? " " : "\r\n ";
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
        first = false;
    };
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A character outside the BMP is a surrogate pair: kept whole in one word.
        const qsizetype length = (value[i].isHighSurrogate() && i + 1 < value.size()) ? 2 : 1;
        const QByteArray bytes = value.mid(i, length).toUtf8();
        // The chunk is flushed before the bytes that would overflow it, so no character is ever
        // split between two words.
        if (chunk.size() + bytes.size() > kWordBytes)
            flush();
        chunk += bytes;
        i += length - 1;
    }
    flush();
    return out;
}

QByteArray boundary() {
    // "=_" cannot occur in a base64 line, where '=' is only trailing padding and '_' is not in the
    // alphabet.
    return "=_moting_" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

QByteArray textPart(const QByteArray& subtype, const QString& text) {
    return "Content-Type: text/" + subtype +
           "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           base64Lines(text.toUtf8());
}

QByteArray multipart(const QByteArray& subtype, const std::vector<QByteArray>& parts) {
    const QByteArray mark = boundary();
    // MIME readers ignore the text before the first delimiter; the closing delimiter is the mark
    // followed by "--".
    QByteArray out = "Content-Type: multipart/" + subtype + ";\r\n boundary=\"" + mark +
                     "\"\r\n\r\nThis is a message in MIME format.\r\n";
    for (const QByteArray& part : parts)
        out += "\r\n--" + mark + "\r\n" + part;
    out += "\r\n--" + mark + "--\r\n";
    return out;
}

// A display name in words of its own; the address itself stays as it is.
QByteArray fromHeader(const QString& from) {
    const QString address = mailAddress(from);
    // The name is everything before the last '<'; without a '<' only the address is written.
    const QString name = from.left(from.lastIndexOf(QLatin1Char('<'))).trimmed();
    if (name.isEmpty() || !from.contains(QLatin1Char('<')))
        return "From: " + address.toLatin1() + "\r\n";
    QByteArray line = mailHeader("From", name);
    // mailHeader ends in CRLF: it is dropped so that the address goes on a continuation line of
    // the same header.
    line.chop(2);
    return line + "\r\n <" + address.toLatin1() + ">\r\n";
}

} // namespace

QByteArray base64Lines(const QByteArray& data) {
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    // Empty data gives an empty result, not a blank line.
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        out += encoded.mid(at, 76) + "\r\n";
    return out;
}

QByteArray mailHeader(const QByteArray& name, const QString& value) {
    const QByteArray start = name + ':';
    QString oneLine = value;
    // Line breaks become blanks, so a value can never begin a header of its own.
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
    // ASCII holding "=?" would be read as an encoded-word, so it is encoded too.
    if (isPlainAscii(oneLine) && !oneLine.contains(QLatin1String("=?")))
        return foldAscii(start, oneLine.toLatin1()) + "\r\n";
    return encodedWords(start, oneLine) + "\r\n";
}

QString mailAddress(const QString& mailbox) {
    const qsizetype open = mailbox.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = mailbox.lastIndexOf(QLatin1Char('>'));
    if (open >= 0 && close > open)
        return mailbox.mid(open + 1, close - open - 1).trimmed();
    return mailbox.trimmed();
}

QByteArray composeMail(const MailContent& content) {
    QByteArray head;
    head += fromHeader(content.from);
    head += foldAscii("To:", content.to.join(QStringLiteral(", ")).toLatin1()) + "\r\n";
    head += mailHeader("Subject", content.subject);
    head += "Date: " + content.date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    const QString domain = mailAddress(content.from).section(QLatin1Char('@'), 1);
    head += "Message-ID: <" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) +
            "." + QByteArray::number(content.date.toSecsSinceEpoch()) + "@" +
            (domain.isEmpty() ? QByteArray("moting-seo") : domain.toLatin1()) + ">\r\n";
    head += "MIME-Version: 1.0\r\n";
    QByteArray body = content.html.isEmpty()
                          ? textPart("plain", content.plain)
                          : multipart("alternative", {textPart("plain", content.plain),
                                                      textPart("html", content.html)});
    if (!content.attachments.empty()) {
        std::vector<QByteArray> parts{body};
        for (const MailAttachment& file : content.attachments)
            parts.push_back(
                // A long type goes on a line of its own.
                "Content-Type:" +
                QByteArray(file.contentType.size() + 15 > kLineLimit ? "\r\n " : " ") +
                file.contentType + ";\r\n name=\"" + file.fileName.toLatin1() +
                "\"\r\nContent-Disposition: attachment;\r\n filename=\"" +
                file.fileName.toLatin1() + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                base64Lines(file.data));
        body = multipart("mixed", parts);
    }
    return head + body;
}
