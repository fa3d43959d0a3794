#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>

class IniFile;

// The user's SMTP server and the digest's addresses, from [Mail] of "Setting.ini".
struct MailSettings {
    QString server;       // smtp://host:port or smtps://host:port
    bool startTls = true; // smtp://: STARTTLS required; off, the server is spoken to in plain
    QString user;         // empty: no authentication
    QString password;
    QString from;
    QStringList to;
    bool always = false; // a digest after every batch, not only one that raised an alert
    QString caFile;      // empty: the system's authorities
    std::chrono::seconds timeout{60};
};

MailSettings readMailSettings(const IniFile& settings);
// The password of the server's user. The one place it is looked up: [Mail] Password, else, with a
// user set, the keyring's (mailSecretKey); empty when neither has one. Asks the keyring on the
// calling thread, which needs an event loop.
QString mailPassword(const IniFile& settings);
// What keeps settings from sending a message, in the user's words; empty when nothing does.
QString mailSettingsProblem(const MailSettings& settings);

// Sends message (composeMail's bytes) from settings.from to every address of settings.to.
// Certificates are always verified. Returns empty on success, else why it was not sent.
QString sendMail(const MailSettings& settings, const QByteArray& message);
