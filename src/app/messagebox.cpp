/*
 * Routes every message box, confirmation, password prompt and file dialog of the program through
 * one place. In test mode, a static TestMode answers in place of any window: each text is recorded
 * in shown, questions get the preset answer, and the next check, file name and password are
 * consumed once each. setTestMode resets all of this state, and takeShown hands over the record
 * and empties it.
 */
#include "app/messagebox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {

// answer is used only for questions. nextFileName, nextCheck and nextPassword each apply to the
// next call that reads them and are then cleared.
struct TestMode {
    bool on = false;
    MessageBox::Answer answer = MessageBox::Answer::Ok;
    QList<MessageBox::Shown> shown;
    QString nextFileName;
    bool nextCheck = false;
    std::optional<QString> nextPassword;
};

TestMode& testMode() {
    // A function-local static, built on first use and shared by every call.
    static TestMode mode;
    return mode;
}

// checked: the state of a check box shown under the text when checkText is not empty.
MessageBox::Answer show(QWidget* parent, MessageBox::Kind kind, const QString& text,
                        const QString& checkText = {}, bool* checked = nullptr) {
    TestMode& mode = testMode();
    if (mode.on) {
        mode.shown.append({kind, text, checkText});
        // Exchanging with false consumes the tick, so it applies to this box only.
        const bool ticked = std::exchange(mode.nextCheck, false);
        const MessageBox::Answer answer =
            kind == MessageBox::Kind::Question ? mode.answer : MessageBox::Answer::Ok;
        if (checked)
            *checked = ticked && answer == MessageBox::Answer::Ok;
        return answer;
    }
    QMessageBox box(parent);
    box.setWindowTitle(QApplication::applicationName());
    // Texts carry sites, keywords and paths from files: never read as markup (an image tag
    // would load what it names).
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    QCheckBox* check = nullptr;
    if (!checkText.isEmpty()) {
        check = new QCheckBox(checkText, &box);
        check->setObjectName(QStringLiteral("MessageCheckBox"));
        box.setCheckBox(check);
    }
    switch (kind) {
    case MessageBox::Kind::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MessageBox::Kind::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageBox::Kind::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageBox::Kind::Password:
    case MessageBox::Kind::Question:
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        // Cancel is the default, so pressing Enter does not confirm.
        box.setDefaultButton(QMessageBox::Cancel);
        const bool ok = box.exec() == QMessageBox::Ok;
        if (checked)
            *checked = ok && check && check->isChecked();
        return ok ? MessageBox::Answer::Ok : MessageBox::Answer::Cancel;
    }
    // Error, information and warning boxes have only the Ok button, so their result is ignored and
    // Ok is returned.
    box.exec();
    return MessageBox::Answer::Ok;
}

} // namespace

namespace MessageBox {

void error(QWidget* parent, const QString& text) {
    show(parent, Kind::Error, text);
}

void information(QWidget* parent, const QString& text) {
    show(parent, Kind::Information, text);
}

void warning(QWidget* parent, const QString& text) {
    show(parent, Kind::Warning, text);
}

Answer confirm(QWidget* parent, const QString& text) {
    return show(parent, Kind::Question, text);
}

Answer confirm(QWidget* parent, const QString& text, const QString& checkText, bool& checked) {
    return show(parent, Kind::Question, text, checkText, &checked);
}

std::optional<QString> password(QWidget* parent, const QString& text, const QString& checkText,
                                bool& checked) {
    TestMode& mode = testMode();
    if (mode.on) {
        mode.shown.append({Kind::Password, text, checkText});
        const bool ticked = std::exchange(mode.nextCheck, false);
        // A preset of nullopt acts as Cancel, which also forces checked to false.
        std::optional<QString> answer = std::exchange(mode.nextPassword, std::nullopt);
        checked = ticked && answer.has_value();
        return answer;
    }
    QDialog dialog(parent);
    dialog.setWindowTitle(QApplication::applicationName());
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(text, &dialog);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    auto* field = new QLineEdit(&dialog);
    field->setObjectName(QStringLiteral("PasswordField"));
    field->setEchoMode(QLineEdit::Password);
    layout->addWidget(field);
    auto* check = new QCheckBox(checkText, &dialog);
    check->setObjectName(QStringLiteral("MessageCheckBox"));
    layout->addWidget(check);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // On Cancel the tick is discarded. Accepting with an empty field returns an empty string, not
    // nullopt.
    if (dialog.exec() != QDialog::Accepted) {
        checked = false;
        return std::nullopt;
    }
    checked = check->isChecked();
    return field->text();
}

QString saveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                     const QString& filter, QString* selectedFilter) {
    TestMode& mode = testMode();
    if (mode.on)
        return std::exchange(mode.nextFileName, {});
    return QFileDialog::getSaveFileName(parent, caption, suggested, filter, selectedFilter);
}

QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                     const QString& filter) {
    TestMode& mode = testMode();
    if (mode.on)
        return std::exchange(mode.nextFileName, {});
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

void setNextFileName(const QString& path) {
    testMode().nextFileName = path;
}

void setNextCheck(bool ticked) {
    testMode().nextCheck = ticked;
}

void setNextPassword(const std::optional<QString>& password) {
    testMode().nextPassword = password;
}

void setTestMode(bool on, Answer answer) {
    // Clears the record and every pending one-shot value, as well as setting on and the answer.
    testMode() = TestMode{on, answer, {}, {}, false, std::nullopt};
}

QList<Shown> takeShown() {
    // The record is emptied, so each call returns only what was shown since the previous one.
    return std::exchange(testMode().shown, {});
}

} // namespace MessageBox
