#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

// An e-mail built by hand to RFC 5322 and MIME (RFC 2045-2047): the user's SMTP server carries
// it as it is, so every line is ASCII, CRLF-ended and short.

struct MailAttachment {
    QString fileName;       // ASCII: no RFC 2231 parameter needed
    QByteArray contentType; // "application/vnd...."
    QByteArray data;
};

struct MailContent {
    QString from;
    QStringList to;
    QString subject;
    QString plain;
    QString html; // empty: a text/plain message alone
    std::vector<MailAttachment> attachments;
    QDateTime date = QDateTime::currentDateTime();
};

// The whole message: headers, then a text/plain part, or multipart/alternative (plain and
// HTML), inside multipart/mixed when there are attachments. Texts are UTF-8 in base64.
QByteArray composeMail(const MailContent& content);

// A header's line(s) "Name: value", folded: a value that is not plain ASCII becomes RFC 2047
// encoded-words (UTF-8, base64), each whole characters, each line within 78 characters.
QByteArray mailHeader(const QByteArray& name, const QString& value);

// Base64 in lines of 76 characters, each ended by CRLF.
QByteArray base64Lines(const QByteArray& data);

// The bare address of "Name <a@b>" or "a@b".
QString mailAddress(const QString& mailbox);
