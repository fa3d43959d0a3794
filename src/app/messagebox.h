#pragma once

#include <QList>
#include <QString>
#include <optional>

class QWidget;

// The program's message boxes, titled with the application title. Tests switch on the test
// mode: boxes are then answered at once, without showing, and what they said is kept.
namespace MessageBox {

enum class Kind { Error, Information, Warning, Question, Password };
enum class Answer { Ok, Cancel };

struct Shown {
    Kind kind;
    QString text;
    // The check box's text under a question that has one.
    QString check;
};

void error(QWidget* parent, const QString& text);
void information(QWidget* parent, const QString& text);
void warning(QWidget* parent, const QString& text);
// "OK" / "Cancel"
Answer confirm(QWidget* parent, const QString& text);
// "OK" / "Cancel" with a check box under the text, unticked at first; checked gets whether it
// was ticked, false on Cancel.
Answer confirm(QWidget* parent, const QString& text, const QString& checkText, bool& checked);

// A password typed into a masked field under the text, with a check box under it, unticked at
// first; none on Cancel. checked gets whether the box was ticked.
std::optional<QString> password(QWidget* parent, const QString& text, const QString& checkText,
                                bool& checked);

// The file a user chooses to save to; empty when the choice is cancelled. selectedFilter, when
// given, holds the filter shown first and receives the one chosen (tests leave it as it is).
QString saveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                     const QString& filter, QString* selectedFilter = nullptr);

// The file a user chooses to read; empty when the choice is cancelled.
QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                     const QString& filter);

void setTestMode(bool on, Answer answer = Answer::Ok);
// In test mode, what the next saveFileName or openFileName answers.
void setNextFileName(const QString& path);
// In test mode, whether the next check box is ticked before it is answered; once, then unticked.
void setNextCheck(bool ticked);
// In test mode, what the next password question answers: the text, or Cancel when none is
// given.
void setNextPassword(const std::optional<QString>& password);
QList<Shown> takeShown();

} // namespace MessageBox
