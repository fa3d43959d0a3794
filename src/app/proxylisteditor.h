#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

// The proxy list of the settings dialog: lines added from the line edit, removed, and tested in
// the background. A password typed with "保存到系统钥匙串" ticked waits in its row until the
// dialog is confirmed, then goes to the keyring, and the row's line is written without it.
class ProxyListEditor : public QObject {
    Q_OBJECT

public:
    struct Controls {
        QTableWidget* list;
        QLineEdit* line;
        QCheckBox* toKeyring;
        QPushButton* add;
        QPushButton* remove;
        QPushButton* test;
    };

    ProxyListEditor(const Controls& controls, QWidget* dialog, QString checkUrl);
    ~ProxyListEditor() override;

    void load(const QStringList& lines);
    // The first row that is no proxy, selected, with why; -1 when every one is.
    int refuseBad(QString* why);
    // Stores the passwords waiting for the keyring. Where the keyring cannot take them the user
    // is asked whether to write them plainly instead; false when they would rather not (nothing
    // is lost: the passwords stay in their rows).
    bool storePasswords();
    QStringList lines() const;

    void addTyped();
    void removeSelected();
    void testSelected();

private:
    void addLine(const QString& line, const QString& keyringPassword);
    void showResult(const QString& name, const QString& text);

    Controls m_ui;
    QWidget* m_dialog;
    QString m_checkUrl;
};
